#!/usr/bin/env bash
# Figures of the FAT library, reported, not asserted: ARM code size of the
# library's objects (arm-none-eabi-size, the firmware's compiler flags) and
# instruction counts (callgrind) of the disk benchmark workload on a RAM disk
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
echo
echo "Instructions (callgrind, 32-bit host program as the simulated board), 102400 bytes:"
printf '%-6s %12s %12s %12s %12s\n' "" write-10 read-10 copy-32 getfree
for opt in -Os -O2; do
  g++ -m32 -std=c++20 "$opt" -fno-exceptions -fno-rtti "${inc[@]}" "${lib[@]}" \
    "$root/bench/fatfs/icount.cpp" -o "$work/icount$opt"
  row=()
  for phase in write read copy getfree; do
    n=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=/dev/null \
          "$work/icount$opt" "$work/card.img" "$phase" 2>&1 |
        sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
    row+=("$n")
  done
  printf '%-6s %12s %12s %12s %12s\n' "$opt" "${row[@]}"
done
