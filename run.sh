#!/usr/bin/env bash
# Builds the firmware for the simulated board and starts it on this terminal.
# Extra arguments go to the simulator (see ./run.sh --help).
set -euo pipefail
cd "$(dirname "$0")"
# --board mps2-an386: the firmware on the emulated Cortex-M4F board in QEMU,
# with the same options (Platform/mps2-an386/orvanel-qemu --help).
if [[ "${1:-}" == "--board" && "${2:-}" == "mps2-an386" ]]; then
  shift 2
  cmake -S . -B build-arm -DBOARD=mps2-an386 -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake >/dev/null
  cmake --build build-arm -j "$(nproc)" --target orvanel-mps2 >/dev/null
  exec Platform/mps2-an386/orvanel-qemu --image build-arm/Platform/mps2-an386/orvanel-mps2.elf "$@"
elif [[ "${1:-}" == "--board" && "${2:-}" == "host" ]]; then
  shift 2
fi
cmake -S . -B build -DBOARD=host >/dev/null
cmake --build build -j "$(nproc)" --target orvanel-sim >/dev/null
exec build/Platform/host/board/orvanel-sim "$@"
