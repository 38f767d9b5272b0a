#!/usr/bin/env bash
# Figures of the FAT library, reported, not asserted: ARM code size of the
# library's objects (arm-none-eabi-size, the firmware's compiler flags) and
# instruction counts (callgrind) of nine workloads (icount.cpp) on a RAM disk
# holding a fresh 64 MiB FAT16 volume made by mkfs.fat, with the library built
# at -Os and at -O2.
#
#   bench/fatfs/figures.sh [FATFS_DIR]   (default: this tree's fatfs/)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
src=${1:-$root/fatfs}
work=$(mktemp -d "${TMPDIR:-/tmp}/fatfigures.XXXXXX")
trap 'rm -rf "$work"' EXIT
inc=(-I"$src" -I"$root/Generated_Code" -I"$root/Platform/include" -I"$root/Sources")
lib=("$src"/ff_*.cpp)

echo "Code size (arm-none-eabi-g++ -Os, Cortex-M4F):"
arm_flags=(-std=c++20 -Os -mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16
  -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti -fno-threadsafe-statics)
objs=()
for f in "${lib[@]}"; do
  o=$work/$(basename "$f" .cpp).o
  arm-none-eabi-g++ "${arm_flags[@]}" "${inc[@]}" -c "$f" -o "$o"
  objs+=("$o")
done
arm-none-eabi-size -t "${objs[@]}" | sed "s|$work/||"
helpers=$(arm-none-eabi-nm -u "${objs[@]}" | grep -E '__aeabi_(u?l|d|f)' | awk '{print $2}' | sort -u || true)
echo "libgcc arithmetic helpers called: ${helpers:-none}"

mkfs.fat -C -F 16 "$work/card.img" 65536 >/dev/null
# The harness's own functions: the RAM disk, the lock and the clock.
hooks='disk_initialize|disk_status|disk_read|disk_write|disk_ioctl|get_fattime|ff_cre_syncobj|ff_del_syncobj|ff_req_grant|ff_rel_grant'
workloads=(write-10 read-10 copy-32 getfree list-1000 open-last append-10k write-1m read-1m)
echo
echo "Instructions (callgrind, 32-bit host program as the simulated board):"
echo "Each line: figure OPTION WORKLOAD TOTAL LIBRARY (the total less the disk, lock and clock hooks)"
for opt in -O2 -Os; do
  g++ -m32 -std=c++20 "$opt" -fno-exceptions -fno-rtti "${inc[@]}" "${lib[@]}" \
    "$root/bench/fatfs/icount.cpp" -o "$work/icount$opt"
  for w in "${workloads[@]}"; do
    out=$work/cg.out
    total=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
              "$work/icount$opt" "$work/card.img" "$w" 2>&1 |
            sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
    harness=$(callgrind_annotate --inclusive=yes --threshold=100 "$out" |
              sed -nE "s/^ *([0-9,]+) .*:($hooks) \[.*/\1/p" | tr -d , |
              awk '{s += $1} END {print s + 0}')
    echo "figure $opt $w $total $((total - harness))"
  done
done
