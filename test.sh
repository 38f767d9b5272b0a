#!/usr/bin/env bash
# Builds everything for the simulated board and runs all tests.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

# 1. The simulated board, its firmware and all host tests (32-bit, as the board).
cmake -S . -B build -DBOARD=host >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The kernel's tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-asan -DBOARD=host -DORVANEL_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j "$jobs" --target kernel_tests cboundary_tests cboundary_additions_tests
ctest --test-dir build-asan --output-on-failure -R '^(kernel_tests|cboundary)'
