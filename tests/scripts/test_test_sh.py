"""./test.sh's stages, help and summary, with stand-ins for cmake, ctest and
the package tools (nothing is built); and the README's command for one
suite, against this build (ORVANEL_BUILD_DIR)."""

import os
import re
import subprocess
import unittest

from shims import ROOT, Shims, build_tools

TEST = os.path.join(ROOT, "test.sh")


class TestScript(unittest.TestCase):
    def setUp(self):
        self.shims = Shims()
        build_tools(self.shims)

    def tearDown(self):
        self.shims.close()

    def run_test_sh(self, *args):
        return subprocess.run([TEST, *args], capture_output=True, text=True, timeout=120,
                              env=self.shims.env())

    def test_help_lists_the_stages_and_runs_nothing(self):
        r = self.run_test_sh("--help")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith("usage: ./test.sh [STAGE...]"))
        for stage in ("host", "arm", "k60f", "asan", "all"):
            self.assertRegex(r.stdout, r"\n  %s " % stage)
        self.assertEqual(self.shims.calls(), [])

    def test_an_unknown_stage_is_a_usage_error(self):
        r = self.run_test_sh("host", "bogus")
        self.assertEqual(r.returncode, 2)
        self.assertIn("test.sh: unknown stage 'bogus': host arm k60f asan or all", r.stderr)
        self.assertIn("(./test.sh --help shows the stages)", r.stderr)
        self.assertEqual(self.shims.calls(), [])

    def summary(self, r):
        tail = r.stdout.split("test.sh: summary\n")
        self.assertEqual(len(tail), 2, r.stdout + r.stderr)
        return [tuple(line.split()) for line in tail[1].splitlines()]

    def test_stages_run_in_order_and_each_is_summarised(self):
        self.shims.add("cmake", "exit 0")
        self.shims.add("ctest", "exit 0")
        r = self.run_test_sh("asan", "host")
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = self.summary(r)
        self.assertEqual([(s, o) for s, o, _ in rows], [("asan", "passed"), ("host", "passed")])
        for _, _, took in rows:
            self.assertRegex(took, r"^\d+m\d\ds$")
        tested = [c.split(" [")[0] for c in self.shims.calls() if c.startswith("ctest ")]
        self.assertEqual(tested, [
            "ctest --test-dir build-asan --output-on-failure -j %s -L unit|e2e" % self.jobs(),
            "ctest --test-dir build --output-on-failure -j %s" % self.jobs()])

    def jobs(self):
        return os.environ.get("ORVANEL_JOBS") or str(os.cpu_count())

    def test_a_failed_stage_fails_the_run_and_the_others_still_run(self):
        self.shims.add("cmake", "exit 0")
        self.shims.add("ctest", 'case "$*" in *build-asan*) exit 8;; esac')
        r = self.run_test_sh("asan", "host")
        self.assertEqual(r.returncode, 1)
        self.assertEqual([(s, o) for s, o, _ in self.summary(r)],
                         [("asan", "FAILED"), ("host", "passed")])

    def test_all_is_every_stage(self):
        # cmake fails at once: every stage fails, quickly, and each is listed
        r = self.run_test_sh("all")
        self.assertEqual(r.returncode, 1)
        self.assertEqual([(s, o) for s, o, _ in self.summary(r)],
                         [("host", "FAILED"), ("arm", "FAILED"), ("k60f", "FAILED"),
                          ("asan", "FAILED")])


class ReadmeSuiteCommand(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("ORVANEL_BUILD_DIR"), "ORVANEL_BUILD_DIR not given")
    def test_the_single_suite_command_finds_its_tests(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            lines = [l.strip() for l in f if "ctest --test-dir build -L unit -R" in l]
        self.assertEqual(len(lines), 1, lines)
        # its ctest part, listing what it would run in this build
        m = re.search(r"ctest --test-dir build (-L unit -R '([^']*)')", lines[0])
        self.assertIsNotNone(m, lines[0])
        r = subprocess.run(["ctest", "--test-dir", os.environ["ORVANEL_BUILD_DIR"], "-N",
                            "-L", "unit", "-R", m.group(2)],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        names = re.findall(r"Test +#\d+: (\S+)", r.stdout)
        self.assertIn("kernel_tests", names)
        self.assertTrue([n for n in names if "cboundary" in n], names)
        # and the build it runs in is a test build, made by the line itself
        self.assertRegex(lines[0], r"^cmake --preset host -DORVANEL_TESTS=ON && "
                                   r"cmake --build build && ctest ")


if __name__ == "__main__":
    unittest.main()
