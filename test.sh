#!/usr/bin/env bash
# Builds everything and runs all tests: the simulated board and its suites,
# the emulated Cortex-M4F board, and the sanitizer build of the unit tests.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

# 1. The simulated board, its firmware and all host tests (32-bit, as the
#    board): unit, peer (mkfs.fat, fsck.fat, mtools), short fuzz runs and the
#    end-to-end suites over the serial line.
cmake -S . -B build -DBOARD=host >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# 2. The firmware on an emulated Cortex-M4F (QEMU mps2-an386): the core's
#    tests, then the end-to-end suites against the emulated board.
ARM_E2E_HOST_BUILD_DIR=build tests/arm/run.sh

# 3. The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-asan -DBOARD=host -DORVANEL_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit
