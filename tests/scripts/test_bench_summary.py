"""bench.sh's summary reads the benchmarks' own outputs: each figure lands
beside its ceiling, and a benchmark that did not run shows as such."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from shims import ROOT

SUMMARY = os.path.join(ROOT, "bench", "summary.py")

OUTPUTS = {
    "serial.txt": "run 0: 1145 characters, 3702.0 chars/s (96.4% of 3840), first prompt after 310.0 ms\n"
                  "run 1: 1145 characters, 3840.0 chars/s (100.0% of 3840), first prompt after 300.0 ms\n"
                  "run 2: 1145 characters, 3800.0 chars/s (99.0% of 3840), first prompt after 305.0 ms\n",
    "vk60f.txt": "start-up to the first prompt: 307.4 ms emulated (core at 120.0 MHz, bus 60.0 MHz)\n"
                 "FAT benchmark (the firmware's own figures, emulated time; design ceiling about 500 kB/s):\n"
                 "  writing    300 ms   333 kB/s  (0.67 of the ceiling)\n"
                 "  reading    250 ms   400 kB/s  (0.80 of the ceiling)\n"
                 "  copy       500 ms   200 kB/s  (0.40 of the ceiling)\n"
                 "emulator: 167 M instructions and 1.40 s emulated in 0.63 s of host time: "
                 "264 emulated MHz (instructions) per host second\n"
                 "idle, held to wall time for 5 s: the kernel's tick keeps 99.9 % of wall time, "
                 "on 3.5 % of a host processor\n",
    "kernel-figures.txt": "                 kernel     port      all  round\n"
                          "notify-isr          291      448     4533  an interrupt's ...\n"
                          "\nInstructions per round on the emulated Cortex-M4F (QEMU ...):\n"
                          "notify-isr          386  an interrupt's ...\n",
    "fatfs-figures.txt": "   9461\t      0\t      6\t   9467\t   24fb\t(TOTALS)\n"
                         "figure -O2 write-1m 499916 277551\n",
}
SD = {"benchmarks": [{"name": "BM_DriverSector/write:1/hs:0/timing:1", "board_kB_per_s": 250.0,
                      "board_us_per_sector": 2000.0, "bus_MHz": 10.4858}]}


class Summary(unittest.TestCase):
    def summary(self, files):
        with tempfile.TemporaryDirectory() as d:
            for name, text in files.items():
                with open(os.path.join(d, name), "w") as f:
                    f.write(text)
            r = subprocess.run([sys.executable, SUMMARY, d], capture_output=True, text=True,
                               timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_figures_beside_their_ceilings(self):
        out = self.summary(dict(OUTPUTS, **{"sd.json": json.dumps(SD)}))
        for line in (
                "characters a second (median of 3 runs)       3800",
                "ceiling 3840 (38400 baud, 10 bits a character); 0.99 of it",
                "write, default-speed card, bus 10.5 MHz      250 kB/s, 2000 us a sector",
                "ceiling 500 kB/s (one block per 1 ms poll); 0.50 of it",
                "FAT1 benchmark, reading 100 kB               400 kB/s (250 ms)",
                "ceiling 250 kB/s (read and write a block per 1 ms poll each); 0.80 of it",
                "instructions a round, notify-isr             291 kernel, 448 port",
                "instructions a round on the Cortex-M4F, notify-isr 386",
                "ARM code size (-Os)                          9461 bytes of text",
                "idle, held to wall time                      tick at 99.9 % of wall time",
                "instructions write-1m -O2                    499916 (library 277551)"):
            self.assertIn(line, out)

    def test_a_benchmark_that_did_not_run_is_shown_missing(self):
        out = self.summary({"serial.txt": OUTPUTS["serial.txt"]})
        self.assertIn("3800", out)
        self.assertEqual(out.count("(did not run)"), 7, out)


if __name__ == "__main__":
    unittest.main()
