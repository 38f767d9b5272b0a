#!/usr/bin/env bash
# Builds the benchmarks in a 64-bit host build and runs them. Benchmarks report
# figures; they are not tests.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build-bench -DBOARD=host -DORVANEL_HOST_M32=OFF -DORVANEL_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j "$(nproc)"
# The K60F image, which bench_vk60f runs on the virtual K60F.
cmake -S . -B build-k60f -DBOARD=k60f -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake >/dev/null
cmake --build build-k60f -j "$(nproc)" --target orvanel-k60f >/dev/null
for b in build-bench/bench/*/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
