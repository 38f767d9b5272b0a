"""What the linker put into the images: the vector table's SVCall, PendSV
and SysTick entries are the kernel port's handlers (never default ones), an
image without the kernel has default handlers there, every image with the
kernel has the board's tick timer, and the debugger's kernel record is in the
firmware image."""

import os
import re
import subprocess
import unittest

NM = os.environ.get("ARM_NM", "arm-none-eabi-nm")
OBJDUMP = os.environ.get("ARM_OBJDUMP", "arm-none-eabi-objdump")
IMAGES = os.environ.get("ARM_TEST_IMAGES", "")
FIRMWARE = os.environ.get("ARM_FIRMWARE_IMAGE", "")

SVCALL, PENDSV, SYSTICK = 11, 14, 15


def symbols(elf):
    out = subprocess.run([NM, "-S", elf], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4:
            table[parts[3]] = (int(parts[0], 16), int(parts[1], 16))
        elif len(parts) == 3:
            table[parts[2]] = (int(parts[0], 16), 0)
    return table


def read(elf, addr, size):
    out = subprocess.run([OBJDUMP, "-s", "--start-address=%#x" % addr,
                          "--stop-address=%#x" % (addr + size), elf],
                         check=True, capture_output=True, text=True).stdout
    data = b""
    for line in out.splitlines():
        m = re.match(r"^ ([0-9a-f]+) ((?:[0-9a-f]{2,8} ){1,4})", line)
        if m:
            data += bytes.fromhex(m.group(2).replace(" ", ""))
    return data[:size]


def vector(elf, syms, n):
    base = syms["__vect_table"][0]
    return int.from_bytes(read(elf, base + 4 * n, 4), "little")


class VectorTable(unittest.TestCase):
    def check_entries(self, elf, names):
        syms = symbols(elf)
        for n, name in zip((SVCALL, PENDSV, SYSTICK), names):
            with self.subTest(image=os.path.basename(elf), vector=n):
                self.assertIn(name, syms)
                self.assertEqual(vector(elf, syms, n), syms[name][0] | 1)

    def test_firmware_and_kernel_images_enter_the_port(self):
        for elf in (FIRMWARE, os.path.join(IMAGES, "arm_kernel.elf")):
            self.check_entries(elf, ("vPortSVCHandler", "xPortPendSVHandler",
                                     "xPortSysTickHandler"))
            syms = symbols(elf)
            for default in ("Cpu_ivINT_SVCall", "Cpu_ivINT_PendableSrvReq", "Cpu_ivINT_SysTick"):
                self.assertNotIn(default, syms)

    def test_kernel_images_set_up_the_boards_tick(self):
        # The board's strong vPortSetupTimerInterrupt, not a weak one: the
        # kernel test image carries a weak stand-in such as a kernel port may
        # have, and calls nothing else of the tick timer.
        for elf in (FIRMWARE, os.path.join(IMAGES, "arm_kernel.elf"),
                    os.path.join(IMAGES, "arm_fault.elf")):
            with self.subTest(image=os.path.basename(elf)):
                out = subprocess.run([NM, elf], check=True, capture_output=True,
                                     text=True).stdout
                kinds = {p[2]: p[1] for p in (l.split() for l in out.splitlines()) if len(p) == 3}
                self.assertEqual(kinds.get("vPortSetupTimerInterrupt"), "T")

    def test_image_without_the_kernel_has_default_handlers(self):
        self.check_entries(os.path.join(IMAGES, "arm_smoke.elf"),
                           ("Cpu_ivINT_SVCall", "Cpu_ivINT_PendableSrvReq", "Cpu_ivINT_SysTick"))


class DebugRecord(unittest.TestCase):
    def test_kernel_record_is_in_the_firmware_image(self):
        syms = symbols(FIRMWARE)
        self.assertIn("FreeRTOSDebugConfig", syms)
        addr, size = syms["FreeRTOSDebugConfig"]
        self.assertEqual(size, 16)
        # record version 1.1, kernel 10.0.1, heap scheme 2
        self.assertEqual(read(FIRMWARE, addr, 6), bytes([1, 1, 10, 0, 1, 2]))


if __name__ == "__main__":
    unittest.main()
