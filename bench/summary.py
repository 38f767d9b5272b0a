#!/usr/bin/env python3
"""The summary ./bench.sh ends with: the figures of its benchmarks, read from
the outputs it kept in DIR, beside the ceilings the project knows.

  summary.py DIR

Ceilings:
- the serial line: 38400 baud, 8N1, ten bits a character: 3840 characters a
  second;
- card transfers: FATM1 moves one 512-byte block per transfer and polls for
  its completion in 1 ms busy-wait steps (SD_Wait, WAIT1_Waitms(1)), so a
  block that is not done at the first look takes at least 1 ms: 512 bytes a
  millisecond, 500 kB/s in the firmware benchmark's kB of 1024 bytes. A copy
  reads and writes every byte: 250 kB/s of the file.
A section whose benchmark did not run shows as missing."""

import json
import os
import re
import statistics
import sys

LINE_RATE = 38400 / 10  # characters a second
BLOCK_CEILING = 512 * 1000 / 1024  # kB/s: one 512-byte block per 1 ms poll


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def benchmarks(path):
    text = read(path)
    if not text:
        return None
    try:
        return json.loads(text).get("benchmarks", [])
    except ValueError:
        return None


def row(what, figure, ceiling=""):
    print(("  %-44s %-28s %s" % (what, figure, ceiling)).rstrip())


def ratio(value, ceiling):
    return "%.2f of it" % (value / ceiling)


def missing(section):
    print("  %-44s (did not run)" % section)


def serial(d):
    print("Serial line (simulated board, start-up text):")
    text = read(os.path.join(d, "serial.txt"))
    rates = [float(m) for m in re.findall(r"([0-9.]+) chars/s", text or "")]
    prompts = [float(m) for m in re.findall(r"first prompt after ([0-9.]+) ms", text or "")]
    if not rates:
        missing("characters a second")
        return
    rate = statistics.median(rates)
    row("characters a second (median of %d runs)" % len(rates), "%.0f" % rate,
        "ceiling 3840 (38400 baud, 10 bits a character); " + ratio(rate, LINE_RATE))
    if prompts:
        row("start to the first prompt", "%.0f ms" % statistics.median(prompts))


def sd(d):
    print("Card sectors through the driver (simulated board, board time):")
    runs = benchmarks(os.path.join(d, "sd.json"))
    if not runs:
        missing("sectors")
        return
    for b in runs:
        m = re.search(r"write:(\d)/hs:(\d)/timing:(\d)", b["name"])
        if not m or m.group(3) != "1" or "board_kB_per_s" not in b:
            continue
        what = "%s, %s card, bus %.1f MHz" % ("write" if m.group(1) == "1" else "read",
                                             "high-speed" if m.group(2) == "1" else "default-speed",
                                             b.get("bus_MHz", 0))
        kbs = b["board_kB_per_s"]
        row(what, "%.0f kB/s, %.0f us a sector" % (kbs, b.get("board_us_per_sector", 0)),
            "ceiling 500 kB/s (one block per 1 ms poll); " + ratio(kbs, BLOCK_CEILING))


def vk60f(d, name="vk60f.txt", title="board image"):
    print("Virtual K60F (%s, emulated time):" % title)
    text = read(os.path.join(d, name))
    if not text:
        missing("FAT benchmark")
        return
    found = False
    for what, ms, kbs in re.findall(r"^\s+(writing|reading|copy)\s+(\d+) ms\s+(\d+) kB/s", text, re.M):
        found = True
        ceiling = BLOCK_CEILING / 2 if what == "copy" else BLOCK_CEILING
        why = "read and write a block per 1 ms poll each" if what == "copy" else "one block per 1 ms poll"
        row("FAT1 benchmark, %s 100 kB" % what, "%s kB/s (%s ms)" % (kbs, ms),
            "ceiling %.0f kB/s (%s); %s" % (ceiling, why, ratio(float(kbs), ceiling)))
    if not found:
        missing("FAT benchmark")
    m = re.search(r"start-up to the first prompt: ([0-9.]+) ms", text)
    if m:
        row("start-up to the first prompt", "%s ms" % m.group(1))
    m = re.search(r"(\d+) emulated MHz \(instructions\) per host second", text)
    if m:
        row("emulator speed", "%s MHz a host second" % m.group(1), "the part runs at 120 MHz")
    m = re.search(r"idle, held to wall time for [0-9.]+ s: the kernel's tick keeps ([0-9.]+) % "
                  r"of wall time, on ([0-9.]+) % of a host processor", text)
    if m:
        row("idle, held to wall time", "tick at %s %% of wall time" % m.group(1),
            "at least 99 %%; on %s %% of a host processor" % m.group(2))


def vk60f_debug(d):
    vk60f(d, "vk60f-debug.txt", "Debug image (-O0)")


def human(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return "%.3g %s" % (seconds / scale, unit)
    return "%.3g ns" % (seconds / 1e-9)


SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def kernel(d):
    print("Kernel (simulated core; host time, compare only with each other):")
    runs = benchmarks(os.path.join(d, "kernel.json"))
    if runs:
        for b in runs:
            name = b["name"].split("/")[0].replace("BM_", "")
            if "per_op" in b:
                row(name, human(b["per_op"]) + " each", b.get("label", ""))
            else:
                row("%s %s bytes" % (name, b["name"].split("/")[1]),
                    human(b["real_time"] * SCALE[b["time_unit"]]))
    else:
        missing("host times")
    text = read(os.path.join(d, "kernel-figures.txt")) or ""
    host, _, arm = text.partition("on the emulated Cortex-M4F")
    rows = re.findall(r"^(\S+)\s+(\d+)\s+(\d+)\s+(\d+)\s", host, re.M)
    if not rows:
        missing("instruction counts")
    for scenario, own, port, everything in rows:
        row("instructions a round, " + scenario,
            "%s kernel, %s port" % (own, port), "%s with the simulated core" % everything)
    for scenario, n in re.findall(r"^(\S+)\s+(\d+)  ", arm, re.M):
        row("instructions a round on the Cortex-M4F, " + scenario, n)


def fatfs(d):
    print("FAT library (RAM disk, 64 MiB FAT16):")
    runs = benchmarks(os.path.join(d, "fatfs.json"))
    if runs:
        for b in runs:
            row(b["name"].replace("BM_", ""),
                human(b["real_time"] * SCALE[b["time_unit"]]) + " host",
                "%.0f sector reads, %.0f writes" % (b.get("sector_reads", 0),
                                                    b.get("sector_writes", 0)))
    else:
        missing("host times")
    text = read(os.path.join(d, "fatfs-figures.txt")) or ""
    m = re.search(r"^\s*(\d+)\s+\d+\s+\d+\s+\d+\s+\S+\s+\(TOTALS\)", text, re.M)
    if m:
        row("ARM code size (-Os)", "%s bytes of text" % m.group(1))
    # figures.sh's "figure OPT WORKLOAD TOTAL LIBRARY" lines.
    figures = re.findall(r"^figure (\S+) (\S+) (\d+) (\d+)", text, re.M)
    for opt, workload, total, own in figures:
        row("instructions %s %s" % (workload, opt), "%s (library %s)" % (total, own))
    if not figures and "Instructions" not in text:
        missing("instruction counts")


def main():
    if len(sys.argv) != 2:
        print("usage: summary.py DIR", file=sys.stderr)
        return 2
    d = sys.argv[1]
    print("Summary: this run's figures beside the project's ceilings")
    for section in (serial, sd, vk60f, vk60f_debug, kernel, fatfs):
        section(d)
    return 0


if __name__ == "__main__":
    sys.exit(main())
