#!/usr/bin/env bash
# Instruction counts of kernel paths, reported, not asserted: kernel_icount
# (the 32-bit host program, as the simulated board) runs each scenario twice
# under valgrind's instruction counter with different numbers of rounds; the
# difference, per round, is what one round costs, start-up and end cancelled.
# Figures per round: the kernel modules' own instructions (the kernel tree
# but its ports), the host port's, and everything (the simulated core too).
#
#   bench/kernel/figures.sh [BUILD_DIR [ARM_BUILD_DIR]]   (default: build-bench-m32)
#
# BUILD_DIR is a 32-bit host build with -DORVANEL_TESTS=ON, configured here
# when it does not exist yet; give one configured with -DORVANEL_KERNEL_DIR
# to measure another kernel tree. Callgrind cannot follow the simulated
# core's switches (it asserts on a signal handler that hands the processor to
# another thread), so the counts come from cachegrind, which counts the same
# instructions. Build output goes to standard error.
#
# ARM_BUILD_DIR, an mps2-an386 build with -DORVANEL_TESTS=ON (tests/arm/run.sh
# makes build-arm so), adds the instructions on the emulated Cortex-M4F: the
# kernel test image's rounds under QEMU's instruction counting (-icount
# shift=3: 8 ns an instruction, against the 25 MHz board timer the image
# reads: 5 instructions a timer cycle).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench-m32}
arm_build=${2:-}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DBOARD=host -DORVANEL_TESTS=ON >&2
fi
cmake --build "$build" -j "${ORVANEL_JOBS:-$(nproc)}" --target kernel_icount >&2
kdir=$(sed -n 's/^ORVANEL_KERNEL_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
kdir=$(cd "$kdir" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/kernelfigures.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Instruction counts of one run, summed per source file.
count() {
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file="$work/out" \
    "$build/bench/kernel/kernel_icount" "$1" "$2" >/dev/null 2>"$work/log" || {
    cat "$work/log" >&2
    echo "figures.sh: kernel_icount $1 $2 failed" >&2
    exit 1
  }
  awk '/^fl=/ { fl = substr($0, 4) } /^[0-9]/ { n[fl] += $2 } END { for (f in n) print n[f], f }' \
    "$work/out"
}

# Per round: kernel modules, port, everything.
per_round() {
  local few=200 many=1200
  { count "$1" $few | sed 's/^/a /'; count "$1" $many | sed 's/^/b /'; } |
    awk -v k="$kdir/" -v p="$kdir/portable/GCC/" -v hp="$root/rtos/portable/GCC/" \
      -v rounds=$((many - few)) '
      {
        d = ($1 == "b" ? $2 : -$2); all += d
        f = substr($0, length($1 $2) + 3)
        if (index(f, p) == 1 || index(f, hp) == 1) port += d
        else if (index(f, k) == 1) kernel += d
      }
      END { printf "%8.0f %8.0f %8.0f\n", kernel / rounds, port / rounds, all / rounds }'
}

echo "Instructions per round (valgrind, 32-bit host program as the simulated board; kernel: $kdir):"
printf '%-14s %8s %8s %8s  %s\n' "" kernel port all "round"
while IFS='|' read -r scenario what; do
  printf '%-14s %s  %s\n' "$scenario" "$(per_round "$scenario")" "$what"
done <<'EOF'
notify-isr|an interrupt's vTaskNotifyGiveFromISR wakes a higher task, which takes and blocks again
semaphore-isr|the same wake through a semaphore given from the interrupt
semaphore|a give that wakes a higher task, which gives another back and blocks
yield|a yield to an equal-priority peer and back
EOF

[[ -n $arm_build ]] || exit 0
cmake --build "$arm_build" -j "${ORVANEL_JOBS:-$(nproc)}" --target arm_kernel >&2
image=$(find "$arm_build" -name arm_kernel.elf -type f | head -n 1)
[[ -n $image ]] || { echo "figures.sh: no arm_kernel.elf in $arm_build" >&2; exit 1; }
# The console of one scenario of the image under instruction counting.
scenario() {
  timeout 300 qemu-system-arm -M mps2-an386 -display none -monitor none -serial stdio \
    -semihosting-config "enable=on,target=native,arg=$1" -icount shift=3,sleep=on \
    -kernel "$image" </dev/null | tr -d '\r'
}
echo
echo "Instructions per round on the emulated Cortex-M4F (QEMU mps2-an386, -icount; $(basename "$image")):"
scenario notify | awk '/^notify rounds=/ {
  split($2, n, "="); split($3, c, "=")
  printf "%-14s %8.0f  %s\n", "notify-isr", c[2] * 5 / n[2],
    "an interrupt'"'"'s vTaskNotifyGiveFromISR wakes a higher task, which takes and blocks again" }'
scenario switch | awk '/ yields=/ {
  split($2, n, "="); split($3, c, "=")
  printf "%-14s %8.0f  %s\n", ($1 == "fpu" ? "yield-fpu" : "yield"), c[2] * 5 / n[2],
    ($1 == "fpu" ? "one switch by taskYIELD between tasks that hold FP state" : "one switch by taskYIELD to an equal-priority task") }'
