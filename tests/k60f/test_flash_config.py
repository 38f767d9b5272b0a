#!/usr/bin/env python3
"""The K60F image's post-link check refuses a flash configuration field that
would secure the part or disable mass erase, and keeps every other one.
Usage: test_flash_config.py CMAKE CHECK_SCRIPT WORK_DIR"""
import os
import subprocess
import sys

cmake, script, work = sys.argv[1:4]
os.makedirs(work, exist_ok=True)

# FSEC byte at 0x40C -> accepted? SEC bits 1:0 (10b unsecured), MEEN bits 5:4
# (10b mass erase disabled).
CASES = [
    (0x7E, True, None),   # the firmware's own: unsecured, mass erase allowed
    (0xFE, True, None),   # erased flash, unsecured
    (0xFF, False, "would secure the part."),  # secured (SEC 11), mass erase allowed
    (0xFC, False, "would secure the part."),  # secured (SEC 00)
    (0xEE, False, "would disable mass erase"),  # unsecured, mass erase disabled
    (0xE4, False, "would secure the part with mass erase disabled"),  # SEC 00, locked for good
    (0x67, False, "would secure the part with mass erase disabled"),  # SEC 11
    (0xA5, False, "would secure the part with mass erase disabled"),  # SEC 01
]

failures = []
for fsec, accepted, why in CASES:
    image = os.path.join(work, "fsec-%02x.bin" % fsec)
    data = bytearray(b"\xff" * 0x800)
    data[0x40C] = fsec
    with open(image, "wb") as f:
        f.write(data)
    elf = image + ".elf"
    open(elf, "wb").close()
    run = subprocess.run([cmake, "-DIMAGE=" + image, "-DREMOVE=%s;%s" % (elf, image), "-P", script],
                         capture_output=True, text=True)
    ok = run.returncode == 0
    if ok != accepted:
        failures.append("FSEC 0x%02X: %s, expected %s\n%s" % (
            fsec, "accepted" if ok else "refused", "accepted" if accepted else "refused", run.stderr))
    elif not accepted:
        if why not in " ".join(run.stderr.split()):
            failures.append("FSEC 0x%02X refused without saying why:\n%s" % (fsec, run.stderr))
        if os.path.exists(elf) or os.path.exists(image):
            failures.append("FSEC 0x%02X: the refused image's files were left behind" % fsec)

# An image too short to hold the field is refused too.
short = os.path.join(work, "short.bin")
with open(short, "wb") as f:
    f.write(b"\xff" * 0x200)
if subprocess.run([cmake, "-DIMAGE=" + short, "-P", script], capture_output=True).returncode == 0:
    failures.append("an image without a flash configuration field was accepted")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
