#!/usr/bin/env bash
# Builds everything for the simulated board and runs all tests.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

# 1. The simulated board, its firmware and all host tests (32-bit, as the board).
cmake -S . -B build -DBOARD=host >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
