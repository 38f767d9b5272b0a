#!/usr/bin/env bash
# Builds the firmware and the test images for the emulated Cortex-M4F board
# (QEMU mps2-an386), runs the tests on the emulated core, then runs the
# shell and FAT end-to-end suites of the simulated board against the
# emulated board's firmware. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/setup.sh
orvanel_need build host arm mps2-an386 tests
root=$PWD
# build directories relative to the top of the tree, or absolute
absolute() { [[ $1 == /* ]] && echo "$1" || echo "$root/$1"; }
# (default: those of the presets mps2-an386 and arm-e2e)
build=$(absolute "${ARM_BUILD_DIR:-$(orvanel_dir mps2-an386)}")
host_build=$(absolute "${ARM_E2E_HOST_BUILD_DIR:-$(orvanel_dir arm-e2e)}")

# 1. The firmware image and the images of the core's tests, and those tests:
#    start-up, fault capture read through gdb, the kernel on the core.
orvanel_configure mps2-an386 -B "$build" -DORVANEL_TESTS=ON
orvanel_build "$build"
image=$build/Platform/mps2-an386/orvanel-mps2.elf
arm-none-eabi-size "$image"
symbols=$(arm-none-eabi-nm "$image")
grep -q ' FreeRTOSDebugConfig$' <<<"$symbols" || { echo "FreeRTOSDebugConfig missing from the image"; exit 1; }
# The host build of step 2 also builds the board's runner (orvanel-qemu) and
# gives the runner's tests a simulated board, for the card lock between the
# two boards.
orvanel_configure arm-e2e -B "$host_build"
orvanel_build "$host_build" e2e_tests fat1_e2e_tests orvanel-sim orvanel-qemu
runner=$host_build/sim/qemu/orvanel-qemu
ORVANEL_QEMU=$runner ORVANEL_HOST_SIM=$host_build/sim/hostboard/orvanel-sim \
  ctest --test-dir "$build" --output-on-failure "$@"

# 2. The end-to-end suites, built for the host, with the QEMU board in place
#    of the simulated board (its runner takes the same command line), the
#    fault and pull tables among them.
#    A case the QEMU board cannot take is skipped with the reason the board
#    declares (orvanel-qemu --capabilities).
export ORVANEL_SIM=$runner
export ORVANEL_MPS2_IMAGE=$image
"$host_build"/tests/e2e/e2e_tests
"$host_build"/tests/e2e/fat1_e2e_tests

# 3. The Python client (tools/python/orvanel) driving the QEMU board.
ORVANEL_CLIENT_BOARD=mps2-an386 ORVANEL_CLIENT_PROGRAM=$runner ORVANEL_CLIENT_IMAGE=$image \
  PYTHONPATH=$root/tools/python pytest-3 -q -p no:cacheprovider tests/tools/python
