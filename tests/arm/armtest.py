"""Helpers for the tests on the emulated Cortex-M4F board: run an image under
QEMU (mps2-an386) either alone or under gdb-multiarch through QEMU's gdb stub,
and collect the serial console and the values read by gdb."""

import os
import re
import subprocess
import tempfile

QEMU = os.environ.get("QEMU_SYSTEM_ARM", "qemu-system-arm")
GDB = os.environ.get("GDB_MULTIARCH", "gdb-multiarch")
IMAGES = os.environ.get("ARM_TEST_IMAGES", os.path.dirname(os.path.abspath(__file__)))

# Instruction counting: every instruction takes 2^3 ns of emulated time, so
# timing is deterministic and the core runs at about the K60F's 120 MHz.
ICOUNT = ["-icount", "shift=3,sleep=off"]


def image(name):
    path = os.path.join(IMAGES, name + ".elf")
    if not os.path.exists(path):
        raise FileNotFoundError(path)
    return path


def qemu_args(elf, serial, extra=(), icount=True):
    args = [QEMU, "-M", "mps2-an386", "-display", "none", "-monitor", "none",
            "-serial", serial, "-semihosting-config", "enable=on,target=native",
            "-kernel", elf]
    if icount:
        args += ICOUNT
    return args + list(extra)


class Run:
    """Result of one run: console bytes, exit code, gdb values."""

    def __init__(self, console, returncode, values, log):
        self.console = console
        self.returncode = returncode
        self.values = values
        self.log = log


def run(name, timeout=60, extra=(), stdin=b"", icount=True):
    """Runs an image alone; the console is QEMU's standard input and output."""
    args = qemu_args(image(name), "stdio", extra, icount)
    p = subprocess.run(args, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=timeout)
    return Run(p.stdout, p.returncode, {}, p.stderr.decode(errors="replace"))


_VALUE = re.compile(r"^@(\w+)=(.*)$")


def run_gdb(name, script, timeout=60, icount=True, extra=()):
    """Runs an image under gdb. The script is gdb commands run after the
    connection; a line `@NAME=text` in gdb's output becomes values[NAME].
    Helper commands: `hf1_break` sets a breakpoint on the capture's
    breakpoint instruction and sets $hf1_bkpt to its address."""
    with tempfile.TemporaryDirectory() as tmp:
        serial = os.path.join(tmp, "console")
        qemu = " ".join(qemu_args(image(name), "file:" + serial, ["-S", "-gdb", "stdio"] + list(extra), icount))
        prologue = f"""
set pagination off
set confirm off
python
import gdb
class Hf1Break(gdb.Command):
    def __init__(self):
        super().__init__("hf1_break", gdb.COMMAND_USER)
    def invoke(self, arg, from_tty):
        text = gdb.execute("disassemble HF1_HandlerC", to_string=True)
        line = [l for l in text.splitlines() if "bkpt" in l][0]
        addr = int(line.split()[0], 16)
        gdb.execute("break *0x%x" % addr)
        gdb.execute("set $hf1_bkpt = 0x%x" % addr)
Hf1Break()
end
target remote | {qemu}
"""
        cmds = os.path.join(tmp, "cmds.gdb")
        with open(cmds, "w") as f:
            f.write(prologue + script + "\nkill\n")
        p = subprocess.run([GDB, "-q", "-nx", "-batch", "-x", cmds, image(name)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        log = p.stdout.decode(errors="replace")
        values = {}
        for line in log.splitlines():
            m = _VALUE.match(line.strip())
            if m:
                values[m.group(1)] = m.group(2).strip()
        console = b""
        if os.path.exists(serial):
            with open(serial, "rb") as f:
                console = f.read()
        return Run(console, p.returncode, values, log)


def symbol_of(log_value):
    """'Cpu_ivINT_Timer0 + 10 in section .text' -> 'Cpu_ivINT_Timer0'."""
    return log_value.split(" ")[0] if log_value else ""
