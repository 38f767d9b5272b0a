"""A board program as a Python object: the serial line on pipes, the control
commands on a Unix socket (--control), standard error collected.

Waits are for content (the prompt, an answer); the timeout only ends a hang.
"""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time

PROMPT = "CMD> "
BOARDS = ("sim", "mps2-an386", "k60f")

# Each board: its program and image (build directory, path in it) as ./run.sh
# builds them, and the command that builds them.
_LAYOUT = {
    "sim": (("build", "sim/hostboard/orvanel-sim"), None, "./run.sh"),
    "mps2-an386": (("build", "sim/qemu/orvanel-qemu"),
                   ("build-arm", "Platform/mps2-an386/orvanel-mps2.elf"),
                   "./run.sh --board mps2-an386"),
    "k60f": (("build-vk60f", "sim/vk60f/orvanel-vk60f"),
             ("build-k60f", "Platform/k60f/orvanel-k60f.elf"),
             "./run.sh --board k60f"),
}

# A control line no board knows: its answer (every board answers an unknown
# command with one line naming it) marks the end of the answer before it.
_SYNC = "orvanel-client-sync-"
_HALT = re.compile(r"^orvanel-sim: (hard fault \(|the board stopped: )", re.M)
_HALT_END = re.compile(r"^orvanel-sim: (type reset or quit|reset or quit through the control"
                       r" interface|no control interface)[^\n]*\n", re.M)
_FIELD = re.compile(r"^  (\w+) +0x([0-9A-Fa-f]{8})", re.M)


class BoardError(Exception):
    """The board could not be started or did not answer."""


class BoardExited(BoardError):
    """The board program ended; `status` is its exit status, `messages` its
    standard error."""

    def __init__(self, status, messages):
        super().__init__(f"the board program ended (status {status}):\n{messages}")
        self.status = status
        self.messages = messages


class BoardHalted(BoardError):
    """The board halted after a fault: `report` is the front end's report,
    `values` the captured values by name (stacked_pc, _CFSR, ...)."""

    def __init__(self, report):
        super().__init__(report)
        self.report = report
        self.values = {m.group(1): int(m.group(2), 16) for m in _FIELD.finditer(report)}


def repository_root():
    """The top of the tree this package belongs to (tools/python/orvanel)."""
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))


def find_program(board, root=None):
    """(program, image) of `board` where ./run.sh builds them (image None for
    the simulated board, whose firmware is the program)."""
    if board not in _LAYOUT:
        raise ValueError(f"unknown board {board!r}: one of {', '.join(BOARDS)}")
    root = root or repository_root()
    program, image, build = _LAYOUT[board]
    found = []
    for part in (program, image):
        if part is None:
            found.append(None)
            continue
        path = os.path.join(root, *part)
        if not os.path.exists(path):
            raise BoardError(f"{path} is not built: run {build} first (in {root})")
        found.append(path)
    return found[0], found[1]


class Board:
    """One board program, started by the constructor, ended by close() (or at
    the end of a with block).

        with Board("k60f", card="card.img") as board:
            board.command("FAT1 dir")     # output up to the next prompt
            board.control("card remove")  # the control command's answer

    board: "sim" (the simulated board), "mps2-an386" (QEMU's board) or "k60f"
    (the virtual K60F); card: an image file (a missing one is made and
    formatted), or None for an empty slot. program and image replace the
    built ones; options are further command-line options; timeout (seconds)
    bounds every wait.
    """

    def __init__(self, board="sim", card=None, *, program=None, image=None, options=(),
                 root=None, timeout=60.0):
        if board not in _LAYOUT:
            raise ValueError(f"unknown board {board!r}: one of {', '.join(BOARDS)}")
        if program is None:
            program, found_image = find_program(board, root)
            image = image or found_image
        self.board = board
        self.timeout = timeout
        self._dir = tempfile.mkdtemp(prefix="orvanel-client-")
        self._socket_path = os.path.join(self._dir, "control")
        args = [program, "--control", self._socket_path]
        args += ["--card", os.fspath(card)] if card is not None else ["--no-card"]
        if image is not None:
            args += ["--image", os.fspath(image)]
        args += list(options)
        self._cv = threading.Condition()
        self._out = ""
        self._out_pos = 0
        self._err = ""
        self._err_pos = 0
        self._closed = {"out": False, "err": False}
        self._sync = 0
        self._control_lock = threading.Lock()
        self._sock = None
        self._answers = ""
        # The last fault report while the board is halted (until a reset).
        self.halted = None
        self._proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE)
        self._threads = [threading.Thread(target=self._pump, args=(self._proc.stdout, "out"),
                                          daemon=True),
                         threading.Thread(target=self._pump, args=(self._proc.stderr, "err"),
                                          daemon=True)]
        for t in self._threads:
            t.start()
        try:
            self._connect()
            self.startup = self._read_prompt()
        except BaseException:
            self.close()
            raise

    # --- context manager ---

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # --- the serial line ---

    def command(self, line):
        """Types `line` and Enter on the serial line; returns what the board
        printed up to its next prompt (the prompt "CMD> " left out), as it
        printed it ("\\r\\n" line ends). Raises BoardHalted when the board halts
        on the way or is halted (then nothing is typed), BoardExited when it
        ends."""
        if "\r" in line or "\n" in line:
            raise ValueError("one line, without its line end")
        if self.halted is not None:
            raise BoardHalted(self.halted)
        self.send(line + "\r")
        return self._read_prompt()

    def send(self, text):
        """Types `text` on the serial line as it is (no line end added)."""
        try:
            self._proc.stdin.write(text.encode("latin-1"))
            self._proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            self._proc.wait(self.timeout)
            raise BoardExited(self._proc.returncode, self.messages()) from None

    def read_prompt(self):
        """The serial output from here up to the next prompt (left out)."""
        return self._read_prompt()

    # --- the control interface ---

    def control(self, line):
        """Sends one control command; returns its answer (all of its lines,
        with their line ends). After `reset` it also waits for the start-up
        text up to the first prompt (in .startup); after `quit` the board has
        ended."""
        if "\r" in line or "\n" in line:
            raise ValueError("one line, without its line end")
        words = line.split()
        first = words[0] if words else ""
        with self._control_lock:
            if first == "quit":
                self._sock.sendall(b"quit\n")
                answer = self._read_answer(lambda a: a.find("\n") + 1 or None)
                self._proc.wait(self.timeout)
                return answer
            if first == "reset" and len(words) == 1:
                with self._cv:
                    self._out_pos = len(self._out)
                self._sock.sendall(b"reset\n")
                answer = self._read_answer(lambda a: a.find("\n") + 1 or None)
                self.halted = None
                self.startup = self._read_prompt(after_reset=True)
                return answer
            self._sync += 1
            sync = f"{_SYNC}{self._sync}"
            self._sock.sendall(f"{line}\n{sync}\n".encode("latin-1"))
            marker = re.compile(r"^[^\n]*'" + re.escape(sync) + r"'[^\n]*\n", re.M)

            def end(a):
                m = marker.search(a)
                return (m.start(), m.end()) if m else None
            return self._read_answer(end)

    # --- the board's messages ---

    def messages(self):
        """Everything the board program wrote on standard error so far (its
        messages, control answers, fault report)."""
        with self._cv:
            return self._without_sync(self._err)

    def wait_halted(self):
        """Waits until the board halts after a fault; raises BoardHalted then
        (with the report). Use with pytest.raises or try/except."""
        if self.halted is not None:
            raise BoardHalted(self.halted)
        with self._cv:
            start = self._err_pos
        self._wait(lambda: self._halt_report(start) is not None, "the board to halt")
        raise BoardHalted(self._halt_report(start))

    @property
    def returncode(self):
        return self._proc.poll()

    def close(self):
        """Ends the board (quit, then a signal if it does not) and removes
        the control socket's folder. Safe to call twice."""
        if self._proc.poll() is None:
            try:
                if self._sock is not None:
                    self._sock.sendall(b"quit\n")
                else:
                    self._proc.terminate()
                self._proc.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self._proc.kill()
                self._proc.wait()
        try:
            self._proc.stdin.close()
        except OSError:
            pass
        for t in self._threads:
            t.join(5)
        if self._sock is not None:
            self._sock.close()
            self._sock = None
        shutil.rmtree(self._dir, ignore_errors=True)

    # --- inside ---

    def _pump(self, stream, which):
        fd = stream.fileno()
        while True:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            with self._cv:
                if not data:
                    self._closed[which] = True
                    self._cv.notify_all()
                    return
                text = data.decode("latin-1")
                if which == "out":
                    self._out += text
                else:
                    self._err += text
                self._cv.notify_all()

    def _wait(self, ready, what):
        """Waits (holding no lock) until ready() is true, under the condition;
        raises BoardExited when the program ended first, BoardError on a hang."""
        deadline = time.monotonic() + self.timeout
        with self._cv:
            while True:
                if ready():
                    return
                if self._closed["out"] and self._closed["err"] and self._proc.poll() is not None:
                    if ready():
                        return
                    raise BoardExited(self._proc.returncode, self._without_sync(self._err))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise BoardError(f"no answer within {self.timeout} s while waiting for {what};"
                                     f" the board's messages:\n{self._without_sync(self._err)}")
                self._cv.wait(min(left, 0.5))

    def _halt_report(self, start):
        m = _HALT.search(self._err, start)
        if not m:
            return None
        end = _HALT_END.search(self._err, m.start())
        if not end:
            return None
        self._err_pos = end.end()
        self.halted = self._err[m.start():end.end()]
        return self.halted

    def _read_prompt(self, after_reset=False):
        with self._cv:
            start_err = self._err_pos
        found = {}

        def ready():
            at = self._out.find(PROMPT, self._out_pos)
            if at >= 0:
                found["text"] = self._out[self._out_pos:at]
                self._out_pos = at + len(PROMPT)
                return True
            report = self._halt_report(start_err)
            if report is not None:
                found["halt"] = report
                return True
            return False
        self._wait(ready, "the prompt" if not after_reset else "the prompt after the reset")
        if "halt" in found:
            raise BoardHalted(found["halt"])
        return found["text"]

    def _connect(self):
        deadline = time.monotonic() + self.timeout
        while True:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.connect(self._socket_path)
                self._sock = sock
                return
            except OSError:
                sock.close()
            if self._proc.poll() is not None:
                for t in self._threads:
                    t.join(5)
                raise BoardExited(self._proc.returncode, self._err)
            if time.monotonic() > deadline:
                raise BoardError(f"the board's control socket {self._socket_path} did not open")
            time.sleep(0.02)

    def _read_answer(self, end):
        """Reads the control socket until end(answers) gives where the
        answer ends (an index, or (end of answer, end of its marker))."""
        deadline = time.monotonic() + self.timeout
        while True:
            at = end(self._answers)
            if at is not None:
                stop, skip = at if isinstance(at, tuple) else (at, at)
                answer = self._answers[:stop]
                self._answers = self._answers[skip:]
                return answer
            left = deadline - time.monotonic()
            if left <= 0:
                raise BoardError(f"no control answer within {self.timeout} s")
            self._sock.settimeout(min(left, 1.0))
            try:
                data = self._sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                self._proc.wait(self.timeout)
                raise BoardExited(self._proc.returncode, self.messages())
            self._answers += data.decode("latin-1")

    @staticmethod
    def _without_sync(text):
        return "".join(l for l in text.splitlines(True) if _SYNC not in l)
