#!/usr/bin/env bash
# Builds the FAT library's libFuzzer target with clang (address and undefined
# sanitizers) and runs it for a bounded time on seed images made by mkfs.fat
# and mtools.
#   tests/fatfs/fuzz/run.sh [SECONDS] [extra libFuzzer options...]
# FUZZ_OUT names the build and corpus directory (default: build-fat-fuzz).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
out="${FUZZ_OUT:-$root/build-fat-fuzz}"
secs="${1:-20}"
shift || true
mkdir -p "$out/corpus" "$out/artifacts"

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/fatfs" -I"$root/Generated_Code" \
  "$root"/fatfs/ff_*.cpp "$here/fuzz_volume.cpp" -o "$out/fuzz_volume"

# Seeds: small volumes of each FAT type with a few files and directories,
# cut to the part that holds the metadata.
if [ -z "$(ls -A "$out/corpus")" ]; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  export MTOOLS_SKIP_CHECK=1
  printf 'hello\n' >"$tmp/h.txt"
  head -c 5000 /dev/urandom >"$tmp/r.bin"
  seed() {  # name kib mkfs-options cut-bytes
    mkfs.fat $3 -C "$tmp/$1.img" "$2" >/dev/null
    mmd -i "$tmp/$1.img" ::/SUB ::/SUB/DEEP
    mcopy -i "$tmp/$1.img" "$tmp/h.txt" ::/A.TXT
    mcopy -i "$tmp/$1.img" "$tmp/r.bin" ::/SUB/R.BIN
    mcopy -i "$tmp/$1.img" "$tmp/h.txt" ::/SUB/DEEP/H.TXT
    head -c "$4" "$tmp/$1.img" >"$out/corpus/$1"
  }
  seed fat12 200 "-F 12" 40000
  seed fat16 2100 "-F 16 -s 1" 60000
  seed fat32 34000 "-F 32 -s 1 -f 1" 65536
fi

"$out/fuzz_volume" -max_len=65536 -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$@" "$out/corpus"
