#!/usr/bin/env bash
# The virtual K60F's tests: builds the K60F's flash image (build-k60f, and
# the Debug build's in build-k60f-debug) and a 64-bit host build with the
# virtual board (build-vk60f), runs the tests of the core and of the
# peripheral models, then every end-to-end suite with the virtual K60F
# running the image in place of the simulated board. Extra arguments go to
# ctest.
set -euo pipefail
cd "$(dirname "$0")/../../.."
root=$PWD
source tools/setup.sh
k60f=${K60F_BUILD_DIR:-build-k60f}
debug=${K60F_DEBUG_BUILD_DIR:-build-k60f-debug}
build=${VK60F_BUILD_DIR:-build-vk60f}

orvanel_configure "$k60f" -DBOARD=k60f -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake
orvanel_build "$k60f" orvanel-k60f
orvanel_configure "$debug" -DBOARD=k60f -DCMAKE_BUILD_TYPE=Debug -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake
orvanel_build "$debug" orvanel-k60f
orvanel_configure "$build" -DBOARD=host -DORVANEL_HOST_M32=OFF -DORVANEL_TESTS=ON
orvanel_build "$build"
ctest --test-dir "$build" --output-on-failure -R vk60f "$@"

# Cases the virtual board cannot take, with the reason:
#   - the serial driver of the K60F image keeps no count of characters lost
#     to a full input ring, which the burst case checks;
#   - the fault cases expect the host signal behind the simulated board's
#     fault in the answer (the virtual board takes the part's fault instead:
#     vk60f_board_tests checks its capture);
#   - the usage and version texts name the program, orvanel-vk60f.
excluded=(
  'HostBoard.BurstLongerThanTheInputRingLosesCharactersAndTheBoardGoesOn'
  'HostBoardFault.*'
  'TerminalFrontEnd.EveryWayOutRestoresTheTerminal'
  'HostBoardCommandLine.HelpAndBadOptions'
)
exclude=$(IFS=:; echo "${excluded[*]}")
export ORVANEL_SIM=$root/$build/sim/vk60f/orvanel-vk60f
export ORVANEL_K60F_IMAGE=$root/$k60f/Platform/k60f/orvanel-k60f.elf
"$build"/tests/e2e/e2e_tests --gtest_filter="-$exclude"
"$build"/tests/e2e/fat1_e2e_tests --gtest_filter="-$exclude"
# The Debug build's image (-O0) reaches the shell too: its start-up meets the
# watchdog's unlock window and the clock waits without the optimiser's help.
ORVANEL_K60F_IMAGE=$root/$debug/Platform/k60f/orvanel-k60f.elf \
  "$build"/tests/e2e/e2e_tests --gtest_filter='Shell.*'
