#!/bin/sh
# Short bounded fuzz run of the line reader, dispatcher and argument readers.
# Usage: tests/components/fuzz/run.sh [seconds]   (default 60)
# Builds with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# as a 32-bit program like the simulated board, in build-comp-fuzz/.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${FUZZ_OUT:-"$root/build-comp-fuzz"}
secs=${1:-60}
cxx=${CXX_FUZZ:-clang++-14}
mkdir -p "$out/corpus"
"$cxx" -std=c++20 -m32 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I "$root/Generated_Code" -I "$root/Platform/include" -I "$root/sim/hostboard/include" -I "$root/sim/hostcpu" \
  -I "$root/rtos/include" -I "$root/rtos/portable/GCC/Linux" -I "$root/tests/components" \
  "$here/fuzz_line_reader.cpp" \
  "$root/tests/components/support/fake_channel.cpp" \
  "$root/tests/components/support/fake_core.cpp" \
  "$root/tests/components/support/fake_kernel.cpp" \
  "$root/tests/components/support/fake_as1.cpp" \
  "$root/Generated_Code/CLS1.cpp" "$root/Generated_Code/UTIL1.cpp" \
  "$root/Generated_Code/WAIT1.cpp" "$root/sim/hostboard/WaitSteps.cpp" \
  "$root/Generated_Code/CS1.cpp" \
  -o "$out/fuzz_line_reader"
# New inputs go to the build directory; the seed corpus in the tree stays as it is.
exec "$out/fuzz_line_reader" -max_total_time="$secs" -max_len=512 -timeout=10 \
  "$out/corpus" "$here/corpus"
