"""Helpers for the tests on the emulated Cortex-M4F board: run an image under
QEMU (mps2-an386) either alone or under gdb-multiarch through QEMU's gdb stub,
and collect the serial console and the values read by gdb."""

import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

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
        # gdb starts the emulator through a shell in a session of its own:
        # the shell is replaced (exec; dash, unlike bash, keeps itself as the
        # parent otherwise) and the emulator is tied to gdb's life, so a
        # time-out that kills gdb ends it too.
        qemu = " ".join(["exec", "setpriv", "--pdeathsig", "KILL", "--"] + qemu_args(
            image(name), "file:" + serial, ["-S", "-gdb", "stdio"] + list(extra), icount))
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
        p = subprocess.Popen([GDB, "-q", "-nx", "-batch", "-x", cmds, image(name)],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            out, _ = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            p.stdout.close()  # may stay open in a child of gdb's
            raise
        log = out.decode(errors="replace")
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


# ---- the board's runner (orvanel-qemu, a program of the host build) ----

RUNNER = os.environ.get("ORVANEL_QEMU", "")
FIRMWARE = os.environ.get("ORVANEL_MPS2_IMAGE", "")


def elf_sections(data):
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x2E)
    return [struct.unpack_from("<IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]


def elf_symbol(path, name):
    """Address of a symbol of a 32-bit ELF image."""
    with open(path, "rb") as f:
        data = f.read()
    sections = elf_sections(data)
    for _, sh_type, _, _, off, size, link, _, _, entsize in sections:
        if sh_type != 2:  # SHT_SYMTAB
            continue
        stroff = sections[link][4]
        for i in range(size // entsize):
            n, value, _ = struct.unpack_from("<III", data, off + i * entsize)
            if data[stroff + n:data.index(b"\0", stroff + n)] == name.encode():
                return value
    raise KeyError(name)


def patched_image(name, symbol, value, folder):
    """A copy of an image in folder with the initial value of a 32-bit
    variable in its initialised data changed."""
    src = image(name)
    addr = elf_symbol(src, symbol)
    with open(src, "rb") as f:
        data = bytearray(f.read())
    for _, sh_type, _, sh_addr, off, size, _, _, _, _ in elf_sections(data):
        if sh_type == 1 and sh_addr <= addr < sh_addr + size:  # PROGBITS
            struct.pack_into("<I", data, off + addr - sh_addr, value)
            break
    else:
        raise KeyError(f"{symbol} is not initialised data")
    path = os.path.join(folder, name + ".elf")
    with open(path, "wb") as f:
        f.write(data)
    return path


class Output:
    """Collects what a stream carries, in a thread."""

    def __init__(self, stream):
        self.data = b""
        self.cond = threading.Condition()
        self.closed = False
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        while True:
            try:
                chunk = os.read(stream.fileno() if hasattr(stream, "fileno") else stream, 4096)
            except (OSError, ValueError):  # ValueError: the stream was closed
                chunk = b""
            with self.cond:
                if not chunk:
                    self.closed = True
                    self.cond.notify_all()
                    return
                self.data += chunk
                self.cond.notify_all()

    def wait_for(self, text, timeout=60, count=1):
        """True once text has arrived (count times)."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while self.data.count(text) < count:
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    return False
                self.cond.wait(left)
            return True

    def text(self):
        with self.cond:
            return self.data.decode(errors="replace")


class RunnerProcess:
    """The runner with pipes for the serial line and standard error."""

    def __init__(self, args, env=None, **popen):
        self.proc = subprocess.Popen([RUNNER] + list(args), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, **popen)
        self.out = Output(self.proc.stdout)
        self.err = Output(self.proc.stderr)

    def wait(self, timeout=60):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            f.close()
