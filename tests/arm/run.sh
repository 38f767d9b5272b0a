#!/usr/bin/env bash
# Builds the firmware and the test images for the emulated Cortex-M4F board
# (QEMU mps2-an386) and runs the tests there. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${ARM_BUILD_DIR:-build-arm}
cmake -S . -B "$build" -DBOARD=mps2-an386 -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure "$@"
