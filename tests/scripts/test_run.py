"""./run.sh's command line, the K60F probe script's adapter check and the
set-up's hint for a user who is not root, with stand-ins for cmake, the
package tools and OpenOCD (nothing is built or installed).
ORVANEL_SIM (optional): the simulated board's program, for its usage error
under ./run.sh."""

import os
import subprocess
import tempfile
import unittest

from shims import ROOT, Shims, build_tools

RUN = os.path.join(ROOT, "run.sh")
BOARD_OPTIONS = ("--pty", "--echo", "--edit", "--control", "--card", "--card-type", "--no-card",
                 "--exit-at-eof", "--gdb", "--version", "--help", "--flash", "--debug",
                 "--interface")


class RunScript(unittest.TestCase):
    def setUp(self):
        self.shims = Shims()
        build_tools(self.shims)

    def tearDown(self):
        self.shims.close()

    def run_sh(self, *args, **env):
        return subprocess.run([RUN, *args], capture_output=True, text=True, timeout=60,
                              env=self.shims.env(**env))

    def test_help_answers_at_once_wherever_it_stands(self):
        for args in (["--help"], ["-h"], ["--no-card", "--help"],
                     ["--board", "k60f", "--flash", "--help"], ["--board", "--help"]):
            with self.subTest(args=args):
                r = self.run_sh(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith("usage: ./run.sh"), r.stdout)
                for word in BOARD_OPTIONS + ("host", "mps2-an386", "k60f",
                                             "ORVANEL_OPENOCD_INTERFACE"):
                    self.assertIn(word, r.stdout)
                self.assertEqual(self.shims.calls(), [], "help built or installed something")

    def test_usage_errors_name_its_help_and_run_nothing(self):
        cases = [
            (["--board"], "--board needs a board: host, mps2-an386, k60f"),
            (["--no-card", "--board"], "--board needs a board: host, mps2-an386, k60f"),
            (["--board", "--no-card"], "--board needs a board: host, mps2-an386, k60f"),
            (["--board", "nope"], "unknown board 'nope': host, mps2-an386, k60f"),
            (["--flash"], "--flash is for --board k60f"),
            (["--board", "mps2-an386", "--debug"], "--debug is for --board k60f"),
            (["--board", "k60f", "--flash", "--debug"], "--flash and --debug exclude each other"),
            (["--interface", "interface/jlink.cfg"], "--interface goes with --flash or --debug"),
            (["--board", "k60f", "--debug", "--no-card", "--interface", "interface/jlink.cfg"],
             "--debug takes no board options (--no-card)"),
            (["--board", "k60f", "--flash"], "--flash needs your debug adapter: give OpenOCD's"),
            (["--flash", "--board", "k60f", "--interface="], "--interface needs OpenOCD's"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.run_sh(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn("run.sh: " + message, r.stderr)
                self.assertIn("(./run.sh --help shows the options)", r.stderr)
                self.assertEqual(self.shims.calls(), [])

    def first_configure(self):
        calls = [c for c in self.shims.calls() if c.startswith("cmake ")]
        self.assertTrue(calls, self.shims.calls())
        return calls[0]

    def test_options_in_any_order_reach_the_board_they_name(self):
        cases = [
            ([], "--preset host -B build"),
            (["--no-card", "--board", "k60f"], "--preset k60f -B build-k60f"),
            (["--card", "x.img", "--board=mps2-an386", "--echo"], "--preset mps2-an386 -B build-arm"),
            (["--interface", "interface/jlink.cfg", "--flash", "--board", "k60f"],
             "--preset k60f -B build-k60f"),
        ]
        for args, configure in cases:
            with self.subTest(args=args):
                open(self.shims.log, "w").close()
                r = self.run_sh(*args)
                self.assertNotEqual(r.returncode, 2, r.stderr)  # no usage error
                self.assertIn(configure, self.first_configure())
                # the board program's usage errors name run.sh's help
                self.assertIn("[help=./run.sh --help", self.first_configure())

    def test_interface_from_the_option_or_the_environment(self):
        r = self.run_sh("--board", "k60f", "--debug", "--interface", "interface/cmsis-dap.cfg")
        self.assertNotEqual(r.returncode, 2, r.stderr)
        self.assertIn("iface=interface/cmsis-dap.cfg]", self.first_configure())
        open(self.shims.log, "w").close()
        r = self.run_sh("--board", "k60f", "--flash", ORVANEL_OPENOCD_INTERFACE="interface/jlink.cfg")
        self.assertNotEqual(r.returncode, 2, r.stderr)
        self.assertIn("iface=interface/jlink.cfg]", self.first_configure())

    @unittest.skipUnless(os.environ.get("ORVANEL_SIM"), "ORVANEL_SIM not given")
    def test_board_program_errors_name_the_help_of_what_started_it(self):
        sim = os.environ["ORVANEL_SIM"]
        for env, hint in (({}, "(orvanel-sim --help shows the options)"),
                          ({"ORVANEL_HELP_COMMAND": "./run.sh --help"},
                           "(./run.sh --help shows the options)")):
            with self.subTest(env=env):
                r = subprocess.run([sim, "--board", "k60f"], capture_output=True, text=True,
                                   timeout=30, env=self.shims.env(**env))
                self.assertEqual(r.returncode, 2)
                self.assertIn("orvanel-sim: unknown option --board\n" + hint, r.stderr)


class Probe(unittest.TestCase):
    """Platform/k60f/probe: OpenOCD runs only with a debug adapter named."""

    def setUp(self):
        self.shims = Shims()
        self.shims.add("openocd", "echo '** Verified OK **' >&2")
        self.image = os.path.join(self.shims.dir, "image.elf")
        open(self.image, "w").close()

    def tearDown(self):
        self.shims.close()

    def probe(self, **env):
        return subprocess.run([os.path.join(ROOT, "Platform", "k60f", "probe"), "--flash",
                               self.image], capture_output=True, text=True, timeout=60,
                              env=self.shims.env(**env))

    def test_no_adapter_is_said_before_openocd_runs(self):
        r = self.probe()
        self.assertEqual(r.returncode, 2)
        self.assertIn("no debug adapter: set ORVANEL_OPENOCD_INTERFACE", r.stderr)
        self.assertEqual(self.shims.calls(), [])

    def test_the_adapter_comes_before_the_board_file(self):
        r = self.probe(ORVANEL_OPENOCD_INTERFACE="interface/cmsis-dap.cfg")
        self.assertEqual(r.returncode, 0, r.stderr)
        (call,) = self.shims.calls()
        self.assertTrue(call.startswith("openocd -f interface/cmsis-dap.cfg "
                                        "-f board/twr-k60f120m.cfg -c program " + self.image),
                        call)


class SetupHint(unittest.TestCase):
    def test_missing_packages_hint_works_without_sudo(self):
        shims = Shims()
        try:
            build_tools(shims, installed=False)
            shims.add("id", "echo 1000")
            r = subprocess.run(["bash", "-c", "source tools/setup.sh && orvanel_need build"],
                               cwd=ROOT, capture_output=True, text=True, timeout=60,
                               env=shims.env())
            self.assertEqual(r.returncode, 1)
            command = "apt-get update && apt-get install -y --no-install-recommends cmake make"
            self.assertIn("\n  su -c '%s'\n" % command, r.stderr)
            self.assertIn("\n  sudo sh -c '%s'\n" % command, r.stderr)
            self.assertFalse([c for c in shims.calls() if c.startswith("apt-get")])
        finally:
            shims.close()


if __name__ == "__main__":
    unittest.main()
