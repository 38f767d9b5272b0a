#!/usr/bin/env bash
# Installs what the benchmarks need (see tools/setup.sh), builds them and
# runs them; ends with a summary of the figures beside the ceilings the
# project knows. Benchmarks report figures; they are not tests.
#   ./bench.sh [OPTIONS of the timed benchmarks, e.g. --benchmark_filter=Notify]
# Build and set-up messages go to standard error, the figures to standard
# output. ORVANEL_JOBS sets the build's parallel jobs (default: all cores).
# Build directories (presets of CMakePresets.json): build-bench (64-bit host,
# the timed benchmarks), build-bench-vk60f (the virtual K60F), build-bench-m32
# (32-bit host as the simulated board: the serial line and the kernel's
# instruction counts), build-arm (the kernel's instruction counts on QEMU's
# Cortex-M4F), build-k60f and build-k60f-debug (the images).
set -euo pipefail
cd "$(dirname "$0")"

if [[ ${1:-} == --help || ${1:-} == -h ]]; then
  sed -n '2,12s/^# \{0,1\}//p' "$0"
  exit 0
fi

source tools/setup.sh
orvanel_need build host arm mps2-an386 k60f bench

orvanel_configure bench
orvanel_build build-bench bench_kernel bench_fatfs sd_bench
orvanel_configure bench-vk60f
orvanel_build build-bench-vk60f bench_vk60f
orvanel_configure bench-m32
orvanel_build build-bench-m32 kernel_icount e2e_serial_rate
orvanel_configure mps2-an386 -DORVANEL_TESTS=ON
orvanel_build build-arm arm_kernel
orvanel_configure k60f
orvanel_build build-k60f orvanel-k60f
orvanel_configure k60f-debug
orvanel_build build-k60f-debug orvanel-k60f

# A program of a build directory by its target name.
program() {
  local found
  found=$(find "$1" -type f -name "$2" -perm -u+x -not -path '*/CMakeFiles/*' | head -n 1)
  [[ -n $found ]] || { echo "bench.sh: $2 not built in $1" >&2; exit 1; }
  printf '%s\n' "$found"
}

out=$(mktemp -d "${TMPDIR:-/tmp}/bench.XXXXXX")
trap 'rm -rf "$out"' EXIT
failed=()

# Runs one benchmark: its figures to standard output and into $out/NAME.
run() {
  local name=$1
  shift
  echo
  echo "== $name"
  if ! "$@" | tee "$out/$name.txt"; then
    failed+=("$name")
  fi
}

timed() {
  local name=$1 prog=$2
  shift 2
  run "$name" "$prog" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@"
}

timed kernel "$(program build-bench bench_kernel)" "$@"
run kernel-figures bench/kernel/figures.sh build-bench-m32 build-arm
timed fatfs "$(program build-bench bench_fatfs)" "$@"
run fatfs-figures bench/fatfs/figures.sh
timed sd "$(program build-bench sd_bench)" "$@"
run vk60f "$(program build-bench-vk60f bench_vk60f)" build-k60f/Platform/k60f/orvanel-k60f.elf
run vk60f-debug "$(program build-bench-vk60f bench_vk60f)" build-k60f-debug/Platform/k60f/orvanel-k60f.elf
run serial "$(program build-bench-m32 e2e_serial_rate)" 5

echo
python3 bench/summary.py "$out"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "bench.sh: these benchmarks failed: ${failed[*]}" >&2
  exit 1
fi
