#!/usr/bin/env bash
# Builds the firmware for the simulated board and starts it on this terminal.
# Extra arguments go to the simulator (see ./run.sh --help).
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build -DBOARD=host >/dev/null
cmake --build build -j "$(nproc)" --target orvanel-sim >/dev/null
exec build/Platform/host/board/orvanel-sim "$@"
