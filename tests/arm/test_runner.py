"""The QEMU board's runner (orvanel-qemu): the fault report, reset from a
halt, the terminal, the Ctrl-] menu, its command line, the default card and
the card lock, the control socket, --gdb, and emulated time."""

import os
import pty
import re
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import uuid

import armtest
from test_fault import CAPTURED

PROMPT = b"CMD> "
HOST_SIM = os.environ.get("ORVANEL_HOST_SIM", "")
HALT = "orvanel-sim: hard fault (precise data bus error at 0x70000000): the board halted; " \
       "captured values:\n"


def needs_runner(test):
    return unittest.skipUnless(os.path.isfile(armtest.RUNNER or ""),
                               "no runner (ORVANEL_QEMU)")(test)


def needs_firmware(test):
    return needs_runner(unittest.skipUnless(os.path.isfile(armtest.FIRMWARE),
                                            "no firmware image")(test))


def symbol_range(elf, name):
    start = armtest.elf_symbol(elf, name) & ~1
    return start, start + 0x40


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fat16_card(folder):
    """A new 64 MiB FAT16 card image, made by mkfs.fat."""
    path = os.path.join(folder, "card.img")
    with open(path, "wb") as f:
        f.truncate(64 * 1024 * 1024)
    mkfs = "/usr/sbin/mkfs.fat" if os.path.exists("/usr/sbin/mkfs.fat") else "mkfs.fat"
    subprocess.run([mkfs, "-F", "16", path], check=True, stdout=subprocess.DEVNULL)
    return path


class Tmp(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="runner-test-")
        self.env = dict(os.environ, ORVANEL_CARD=os.path.join(self.dir, "default.img"))
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            p.stop()
        subprocess.run(["rm", "-rf", self.dir])

    def runner(self, *args, env=None):
        p = armtest.RunnerProcess(args, env=env or self.env)
        self.procs.append(p)
        return p

    def run_once(self, args, env=None):
        return subprocess.run([armtest.RUNNER] + args, capture_output=True, text=True,
                              env=env or self.env, stdin=subprocess.DEVNULL, timeout=60)


class FaultReport(Tmp):
    # scenario of the fault image, function holding stacked_pc
    CASES = [("before the scheduler", 1, "arm_fault_read_invalid"),
             ("in a task", 4, "arm_fault_read_invalid")]

    @needs_runner
    def test_captured_values_then_halted_until_reset_or_quit(self):
        for title, case, function in self.CASES:
            with self.subTest(title):
                elf = armtest.patched_image("arm_fault", "arm_fault_case", case, self.dir)
                fifo = os.path.join(self.dir, "ctl%d" % case)
                os.mkfifo(fifo)
                r = self.runner("--image", elf, "--no-card", "--control", fifo)
                self.assertTrue(r.err.wait_for(b"_BFAR"), r.err.text())
                err = r.err.text()
                self.assertIn(HALT, err)
                values = dict(re.findall(r"^  (\w+) +0x([0-9A-F]{8})(?:  .*)?$", err, re.M))
                self.assertEqual(list(values), CAPTURED)
                pc = int(values["stacked_pc"], 16)
                lo, hi = symbol_range(elf, function)
                self.assertTrue(lo <= pc < hi, hex(pc))
                # the faulting instruction by name
                self.assertRegex(err, r"(?m)^  stacked_pc +0x[0-9A-F]{8}  " + function)
                self.assertEqual(int(values["_BFAR"], 16), 0x70000000)
                self.assertTrue(int(values["_HFSR"], 16) & (1 << 30))
                # no emulator dump, and the board stays halted with the runner up
                self.assertNotIn("Lockup", err)
                self.assertEqual(r.out.text(), "fault image\r\n")
                with open(fifo, "w") as f:
                    f.write("leds\nfault\n")
                self.assertTrue(r.err.wait_for(b"the board is halted already"), r.err.text())
                self.assertIn("leds at tick ? (processor not answering): LED1 ", r.err.text())
                self.assertIsNone(r.proc.poll())
                # reset: the image runs from the start again, and faults again
                with open(fifo, "w") as f:
                    f.write("reset\n")
                self.assertTrue(r.err.wait_for(HALT.encode(), count=2), r.err.text())
                self.assertTrue(r.out.wait_for(b"fault image\r\nfault image\r\n"), r.out.text())
                with open(fifo, "w") as f:
                    f.write("quit\n")
                self.assertEqual(r.wait(), 0)


class OnTheTerminal(Tmp):
    """The runner on a pseudo-terminal: raw while it runs, the menu, and the
    terminal as it was after every way out."""

    def start(self, args):
        master, slave = pty.openpty()
        before = termios.tcgetattr(slave)
        p = subprocess.Popen([armtest.RUNNER] + args, stdin=slave, stdout=slave,
                             stderr=slave, env=self.env, start_new_session=True)
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        out = armtest.Output(master)
        return p, master, slave, before, out

    @needs_firmware
    def test_every_way_out_restores_the_terminal(self):
        firmware = armtest.FIRMWARE
        ways = [
            ("Ctrl-] q", firmware, lambda p, m: os.write(m, b"\x1dq"), 0),
            ("control quit", firmware, None, 0),
            ("SIGTERM", firmware, lambda p, m: p.send_signal(signal.SIGTERM), 128 + signal.SIGTERM),
            ("SIGHUP", firmware, lambda p, m: p.send_signal(signal.SIGHUP), 128 + signal.SIGHUP),
            # after a fault the terminal is its own again: typed lines are commands
            ("quit typed after a hard fault", "fault", lambda p, m: os.write(m, b"quit\r"), 0),
        ]
        for title, elf, leave, status in ways:
            with self.subTest(title):
                fault = elf == "fault"
                if fault:
                    elf = armtest.patched_image("arm_fault", "arm_fault_case", 4, self.dir)
                fifo = os.path.join(self.dir, "ctl-" + uuid.uuid4().hex[:6])
                os.mkfifo(fifo)
                p, master, slave, before, out = self.start(
                    ["--image", elf, "--no-card", "--control", fifo])
                self.assertTrue(out.wait_for(b"_BFAR" if fault else PROMPT), out.text())
                if fault:
                    self.assertTrue(out.wait_for(b"type reset or quit"), out.text())
                    self.assertEqual(termios.tcgetattr(slave), before)  # given back at the fault
                else:
                    raw = termios.tcgetattr(slave)
                    self.assertEqual(raw[3] & (termios.ICANON | termios.ECHO), 0)  # raw while it runs
                if leave is None:
                    with open(fifo, "w") as f:
                        f.write("quit\n")
                else:
                    leave(p, master)
                self.assertEqual(p.wait(timeout=30), status)
                self.assertEqual(termios.tcgetattr(slave), before)
                os.close(slave)
                os.close(master)

    @needs_firmware
    def test_menu_runs_control_commands(self):
        p, master, slave, before, out = self.start(["--image", armtest.FIRMWARE, "--no-card"])
        self.assertTrue(out.wait_for(PROMPT), out.text())
        os.write(master, b"\x1d")
        self.assertTrue(out.wait_for(b"[orvanel-sim] i: card insert"), out.text())
        os.write(master, b"l")
        self.assertTrue(out.wait_for(b"leds at tick "), out.text())
        os.write(master, b"\x1du")
        self.assertTrue(out.wait_for(b"uart: wire 0, received 0, sent "), out.text())
        os.write(master, b"\x1dx")
        self.assertTrue(out.wait_for(b"orvanel-sim: back to the board\r\n"), out.text())
        # the serial line still works, and Ctrl-] q ends the runner
        os.write(master, b"CLS1 help\r")
        self.assertTrue(out.wait_for(b"Group of CLS1 commands"), out.text())
        os.write(master, b"\x1dq")
        self.assertEqual(p.wait(timeout=30), 0)
        self.assertEqual(termios.tcgetattr(slave), before)


class CommandLine(Tmp):
    @needs_runner
    def test_version_and_help_on_standard_output(self):
        for arg, first in (("--version", "orvanel-qemu "), ("--help", "usage: orvanel-qemu")):
            with self.subTest(arg):
                r = self.run_once([arg])
                self.assertEqual(r.returncode, 0)
                self.assertTrue(r.stdout.startswith(first), r.stdout)
                self.assertEqual(r.stderr, "")

    @needs_runner
    def test_capabilities_name_what_the_board_lacks(self):
        r = self.run_once(["--capabilities"])
        self.assertEqual(r.returncode, 0)
        names = [line.split(":")[0] for line in r.stdout.splitlines()]
        self.assertEqual(names, ["uart-line-rate", "uart-overrun"], r.stdout)

    @needs_firmware
    def test_bad_control_path_or_image_is_refused_and_makes_no_card(self):
        regular = os.path.join(self.dir, "file")
        open(regular, "w").close()
        cases = [
            ("missing folder", ["--control", os.path.join(self.dir, "none", "ctl")], 2,
             f"orvanel-qemu: --control {self.dir}/none/ctl: No such file or directory\n"),
            ("regular file", ["--control", regular], 2,
             f"orvanel-qemu: --control {regular}: exists and is neither a FIFO nor a socket\n"),
            ("no image", ["--image", os.path.join(self.dir, "none.elf")], 1,
             "orvanel-qemu: no firmware image: cannot read "),
            ("not an image", ["--image", regular], 1,
             f"orvanel-qemu: no firmware image: {regular} is not a 32-bit ARM ELF image"),
        ]
        for title, args, status, message in cases:
            with self.subTest(title):
                r = self.run_once(["--image", armtest.FIRMWARE] + args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertTrue(r.stderr.startswith(message), r.stderr)
                self.assertFalse(os.path.exists(self.env["ORVANEL_CARD"]))

    @needs_firmware
    def test_default_image_from_the_environment(self):
        env = dict(self.env, ORVANEL_MPS2_IMAGE=armtest.FIRMWARE)
        r = self.runner("--no-card", env=env)
        self.assertTrue(r.out.wait_for(PROMPT), r.err.text())


class Leftovers(Tmp):
    @needs_firmware
    def test_a_killed_runner_leaves_no_folder_behind(self):
        tmp = os.path.join(self.dir, "tmp")
        os.mkdir(tmp)
        path = os.path.join(self.dir, "ctl.sock")
        r = self.runner("--image", armtest.FIRMWARE, "--no-card", "--control", path,
                        env=dict(self.env, TMPDIR=tmp))
        self.assertTrue(r.out.wait_for(PROMPT), r.err.text())
        r.proc.kill()
        r.proc.wait()
        self.assertEqual(os.listdir(tmp), [])


class DefaultCard(Tmp):
    @needs_firmware
    def test_found_where_the_simulated_board_finds_it(self):
        base = dict(os.environ)
        base.pop("ORVANEL_CARD", None)
        base.pop("XDG_DATA_HOME", None)
        cases = [
            ("ORVANEL_CARD", {"ORVANEL_CARD": os.path.join(self.dir, "c1.img")}, "c1.img"),
            ("XDG_DATA_HOME", {"XDG_DATA_HOME": os.path.join(self.dir, "data")},
             "data/orvanel/default-card.img"),
            ("HOME", {"HOME": os.path.join(self.dir, "home")},
             "home/.local/share/orvanel/default-card.img"),
        ]
        for title, env, where in cases:
            with self.subTest(title):
                r = self.runner("--image", armtest.FIRMWARE, env=dict(base, **env))
                self.assertTrue(r.out.wait_for(PROMPT), r.err.text())
                card = os.path.join(self.dir, where)
                self.assertIn(f"orvanel-sim: new card image {card}\n", r.err.text())
                self.assertEqual(os.path.getsize(card), 64 * 1024 * 1024)
                # the new card is formatted: the board mounts it
                r.proc.stdin.write(b"FAT1 dir\r")
                r.proc.stdin.flush()
                self.assertTrue(r.out.wait_for(b"0 File(s)"), r.out.text())
                r.stop()
        r = self.run_once(["--image", armtest.FIRMWARE], env=dict(base, HOME="relative"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("orvanel-sim: no place for the default card", r.stderr)


class ControlSocket(Tmp):
    @needs_firmware
    def test_socket_clients_get_the_answers_also_across_a_reset(self):
        path = os.path.join(self.dir, "ctl.sock")
        r = self.runner("--image", armtest.FIRMWARE, "--no-card", "--control", path)
        self.assertTrue(r.out.wait_for(PROMPT), r.err.text())
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as c:
            c.connect(path)
            c.settimeout(30)
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)

            def until(*texts):
                got = b""
                while not all(t in got for t in texts):
                    chunk = c.recv(256)
                    self.assertTrue(chunk, got)
                    got += chunk
                return got.decode()

            # a line over the limit is refused whole: its tail does not run
            c.sendall(b"leds\nbogus\n" + b"x" * 4096 + b"quit\n")
            lines = sorted(until(b"refused\n", b"(try help)\n", b"leds at tick").splitlines())
            self.assertEqual(len(lines), 3, lines)
            self.assertRegex(lines[0], r"^leds at tick \d+: LED1 ")
            self.assertEqual(lines[1:], ["orvanel-sim: control line longer than 4096 bytes refused",
                                         "orvanel-sim: unknown control command 'bogus' (try help)"])
            self.assertTrue(r.err.wait_for(b"leds at tick"))  # and on standard error as well
            # the client stays connected through a reset and gets its answers
            c.sendall(b"reset\n")
            self.assertEqual(until(b"reset\n"), "orvanel-sim: reset\n")
            self.assertTrue(r.out.wait_for(PROMPT, count=2), r.out.text())
            c.sendall(b"uart\n")
            self.assertRegex(until(b"\n"), r"^uart: wire \d+, received \d+, sent \d+, ")
            self.assertIsNone(r.proc.poll())
            c.sendall(b"quit\n")
            self.assertEqual(r.wait(), 0)
        self.assertFalse(os.path.exists(path))  # the socket goes with the runner


class CardLock(Tmp):
    """One card, one board: a second board on the same image refuses to start."""

    def card(self):
        return fat16_card(self.dir)

    def refused(self, program, args, card):
        r = subprocess.run([program] + args, capture_output=True, text=True, env=self.env,
                           stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(f"orvanel-sim: card image {card} is in use by another board\n", r.stderr)

    @needs_firmware
    def test_second_runner_on_the_image_refuses(self):
        card = self.card()
        first = self.runner("--image", armtest.FIRMWARE, "--card=" + card)
        self.assertTrue(first.out.wait_for(PROMPT), first.err.text())
        self.refused(armtest.RUNNER, ["--image", armtest.FIRMWARE, "--card", card], card)
        # the first board goes on with its card
        first.proc.stdin.write(b"FAT1 dir\r")
        first.proc.stdin.flush()
        self.assertTrue(first.out.wait_for(PROMPT, count=2), first.out.text())
        self.assertNotIn("Failed", first.out.text().split(PROMPT.decode())[1])
        self.assertIsNone(first.proc.poll())

    @needs_firmware
    @unittest.skipUnless(HOST_SIM, "no simulated board (ORVANEL_HOST_SIM)")
    def test_runner_and_simulated_board_exclude_each_other(self):
        card = self.card()
        first = self.runner("--image", armtest.FIRMWARE, "--card", card)
        self.assertTrue(first.out.wait_for(PROMPT), first.err.text())
        self.refused(HOST_SIM, ["--card", card], card)
        first.stop()
        sim = subprocess.Popen([HOST_SIM, "--card", card], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        try:
            out = armtest.Output(sim.stdout)
            self.assertTrue(out.wait_for(PROMPT))
            self.refused(armtest.RUNNER, ["--image", armtest.FIRMWARE, "--card", card], card)
        finally:
            sim.kill()
            sim.wait()
            for f in (sim.stdin, sim.stdout, sim.stderr):
                f.close()


class SdSlot(Tmp):
    """The sd faults act where the firmware serves the card's sectors: the
    transfer a fault hits fails, the next one works; the counters count."""

    READ_FAILED = "ERROR: disk_read failed: (1) R/W Error\r\n"
    DISK_FAILED = "ERROR: mkdir failed: (1) A hard error occurred in the low level disk I/O layer\r\n"

    @needs_firmware
    def test_a_fault_fails_the_transfer_it_hits(self):
        card = fat16_card(self.dir)
        fifo = os.path.join(self.dir, "ctl")
        os.mkfifo(fifo)
        r = self.runner("--image", armtest.FIRMWARE, "--card", card, "--control", fifo)
        self.assertTrue(r.out.wait_for(b"File System mounted"), r.out.text())
        ctl = open(fifo, "w")
        self.addCleanup(ctl.close)

        def control(line, answer):
            n = r.err.text().count(answer)
            ctl.write(line + "\n")
            ctl.flush()
            self.assertTrue(r.err.wait_for(answer.encode(), count=n + 1), r.err.text())
            return r.err.text().rsplit(answer, 1)[1].split("\n")[0]

        def cmd(line):
            n = r.out.text().count(PROMPT.decode())
            r.proc.stdin.write(line.encode() + b"\r")
            r.proc.stdin.flush()
            self.assertTrue(r.out.wait_for(PROMPT, count=n + 1), r.out.text())
            # the answer, without the slot's announcements before it
            answer = r.out.text().split(PROMPT.decode())[n]
            return re.sub(r"^(File System (un)?mounted\r\n)+", "", answer)

        def counters():
            return [int(v) for v in re.findall(r"\d+", control("sd counters", "orvanel-sim: sd commands"))]

        before = counters()
        first = cmd("FAT1 printsector 0")
        self.assertTrue(first.startswith("dumping disk sector: 0x00000000, sector size 512\r\n"),
                        first[:200])
        after = counters()
        self.assertGreater(after[0], before[0])          # commands
        self.assertEqual(after[1], before[1] + 1)        # one transfer
        self.assertEqual(after[2], before[2] + 1)        # one block read
        cases = [
            ("damaged block", "sd crc 0", "crc 0", "FAT1 printsector 0", self.READ_FAILED,
             "FAT1 printsector 0"),
            ("refused as out of range", "sd out-of-range 0", "out-of-range 0", "FAT1 printsector 0",
             self.READ_FAILED, "FAT1 printsector 0"),
            ("failed write", "sd write-error", "write-error", "FAT1 mkdir D1", self.DISK_FAILED,
             "FAT1 mkdir D2"),
        ]
        for title, fault, armed, failing, error, then in cases:
            with self.subTest(title):
                control(fault, "orvanel-sim: sd fault armed: " + armed)
                self.assertTrue(cmd(failing).startswith(error))
                self.assertNotIn("ERROR", cmd(then))
        # the card pulled while a block moves: the transfer fails, the slot
        # stays empty until the card goes back in
        self.assertEqual(control("sd remove-during-transfer", "orvanel-sim: sd card will"), " be pulled during a transfer")
        self.assertTrue(cmd("FAT1 printsector 0").startswith(self.READ_FAILED))
        self.assertEqual(control("card insert", "orvanel-sim: card"), " inserted")
        self.assertTrue(cmd("FAT1 printsector 0").startswith("dumping disk sector: 0x00000000"))


class Debugger(Tmp):
    @needs_firmware
    def test_gdb_port_holds_the_board_at_reset_until_the_debugger_lets_it_run(self):
        port = free_port()
        r = self.runner("--image", armtest.FIRMWARE, "--no-card", "--gdb", str(port))
        self.assertTrue(r.err.wait_for(b"the board is held at reset until a debugger attaches on "
                                       b"127.0.0.1:%d" % port), r.err.text())
        self.assertEqual(r.out.text(), "")  # nothing runs before the debugger comes
        g = subprocess.run([armtest.GDB, "-q", "-nx", "-batch",
                            "-ex", f"target remote 127.0.0.1:{port}",
                            "-ex", 'printf "@pc=%u\\n", $pc', "-ex", "detach", armtest.FIRMWARE],
                           capture_output=True, text=True, timeout=60)
        pc = int(re.search(r"@pc=(\d+)", g.stdout).group(1))
        self.assertEqual(pc, armtest.elf_symbol(armtest.FIRMWARE, "__thumb_startup") & ~1, g.stdout)
        self.assertTrue(r.out.wait_for(PROMPT), r.err.text())


class EmulatedTime(Tmp):
    @needs_firmware
    def test_kernel_tick_keeps_to_wall_time_while_idle(self):
        """The kernel tick (100 a second) against wall time over ten seconds
        of an idle board: never ahead by more than 1 % (a loaded host may
        hold the emulator back, never forward)."""
        fifo = os.path.join(self.dir, "ctl")
        os.mkfifo(fifo)
        r = self.runner("--image", armtest.FIRMWARE, "--no-card", "--control", fifo)
        self.assertTrue(r.out.wait_for(PROMPT), r.err.text())
        ctl = open(fifo, "w")
        self.addCleanup(ctl.close)

        def tick():
            n = r.err.text().count("leds at tick")
            t0 = time.monotonic()
            ctl.write("leds\n")
            ctl.flush()
            while r.err.text().count("leds at tick") == n:
                time.sleep(0.002)
            t1 = time.monotonic()
            ticks = int(re.findall(r"leds at tick (\d+)", r.err.text())[-1])
            return (t0 + t1) / 2, ticks

        a = tick()
        time.sleep(10)
        b = tick()
        ratio = (b[1] - a[1]) / 100.0 / (b[0] - a[0])
        print(f"\nemulated time / wall time, idle board: {ratio:.4f}", file=sys.stderr)
        self.assertLess(ratio, 1.01)


class GdbTimeOut(unittest.TestCase):
    def test_no_emulator_outlives_a_gdb_time_out(self):
        marker = "timeout-" + uuid.uuid4().hex
        with self.assertRaises(subprocess.TimeoutExpired):
            armtest.run_gdb("arm_smoke", "shell sleep 60\n", timeout=3, extra=["-name", marker])
        # The kill signal reaches the emulator (and the shell that gdb put
        # between them) asynchronously: wait for them to go, bounded, so a
        # loaded host does not fail the test while a real leak still does.
        def left():
            pids = []
            for pid in os.listdir("/proc"):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        if marker.encode() in f.read():
                            pids.append(pid)
                except OSError:
                    pass
            return pids

        deadline = time.monotonic() + 10
        while left() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(left(), [])


if __name__ == "__main__":
    unittest.main()
