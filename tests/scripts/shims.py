"""Stand-ins for the programs the top-level scripts call (cmake, dpkg-query,
apt-get, openocd, ...), first on PATH: each records its arguments and the
variables the scripts pass on, one call a line, and answers as told."""

import os
import shlex
import stat
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


class Shims:
    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="orvanel-shims-")
        self.dir = self._dir.name
        self.log = os.path.join(self.dir, "calls.log")
        open(self.log, "w").close()

    def add(self, name, script="exit 1"):
        """A program NAME that logs its call, then runs the shell SCRIPT."""
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n")
            f.write('printf "%%s" %s >>%s\n' % (shlex.quote(name), shlex.quote(self.log)))
            f.write('for a in "$@"; do printf " %%s" "$a" >>%s; done\n' % shlex.quote(self.log))
            f.write('printf " [help=%%s iface=%%s]\\n" "$ORVANEL_HELP_COMMAND" '
                    '"$ORVANEL_OPENOCD_INTERFACE" >>%s\n' % shlex.quote(self.log))
            f.write(script + "\n")
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        return path

    def calls(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def env(self, **extra):
        env = dict(os.environ)
        for name in ("ORVANEL_OPENOCD_INTERFACE", "ORVANEL_OPENOCD_BOARD", "ORVANEL_HELP_COMMAND"):
            env.pop(name, None)
        env["PATH"] = self.dir + os.pathsep + env["PATH"]
        env.update(extra)
        return env

    def close(self):
        self._dir.cleanup()


def build_tools(shims, installed=True):
    """cmake and the package tools: every package installed (or none), and a
    cmake that stops the script at its first call."""
    status = "install ok installed" if installed else "unknown ok not-installed"
    shims.add("dpkg-query", "printf '%%s' '%s'" % status)
    shims.add("apt-get")
    shims.add("cmake")
    shims.add("make")
