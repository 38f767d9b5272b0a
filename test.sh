#!/usr/bin/env bash
# Installs what the suites need (see tools/setup.sh), builds every board and
# runs all tests: the simulated board and its suites, the emulated Cortex-M4F
# board, the K60F's image, and the sanitizer build of the unit and end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh
orvanel_need build host arm mps2-an386 k60f tests
jobs=${ORVANEL_JOBS:-$(nproc)}

# 1. The simulated board, its firmware and all host tests (32-bit, as the
#    board): unit, peer (mkfs.fat, fsck.fat, mtools), short fuzz runs and the
#    end-to-end suites over the serial line.
orvanel_configure host -DORVANEL_TESTS=ON
orvanel_build build
ctest --test-dir build --output-on-failure -j "$jobs"

# 2. The firmware on an emulated Cortex-M4F (QEMU mps2-an386): the core's
#    tests, then the end-to-end suites against the emulated board.
ARM_E2E_HOST_BUILD_DIR=build tests/arm/run.sh

# 3. The K60F board's image, in the Debug build (-O0) too: its start-up must
#    meet the watchdog's window in every build type, and the build refuses an
#    image that would lock the part.
orvanel_configure k60f
orvanel_build build-k60f
orvanel_configure k60f-debug
orvanel_build build-k60f-debug

# 4. The K60F's image on the virtual K60F: the core's and the models' tests,
#    then the end-to-end suites against the virtual board (64-bit host build).
tests/sim/vk60f/run.sh

# 5. The unit tests and the end-to-end suites again under AddressSanitizer and
#    UndefinedBehaviorSanitizer.
orvanel_configure asan
orvanel_build build-asan
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|e2e'
