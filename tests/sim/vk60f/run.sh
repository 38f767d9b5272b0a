#!/usr/bin/env bash
# The virtual K60F's tests: builds the K60F's flash image (build-k60f, and
# the Debug build's in build-k60f-debug) and the virtual K60F's build
# (build-vk60f, -DBOARD=vk60f), runs the tests of the core and of the
# peripheral models, then every end-to-end suite with the virtual K60F
# running the image in place of the simulated board. Extra arguments go to
# ctest.
set -euo pipefail
cd "$(dirname "$0")/../../.."
root=$PWD
source tools/setup.sh
# build directories (default: those of the presets k60f, k60f-debug, vk60f)
k60f=${K60F_BUILD_DIR:-$(orvanel_dir k60f)}
debug=${K60F_DEBUG_BUILD_DIR:-$(orvanel_dir k60f-debug)}
build=${VK60F_BUILD_DIR:-$(orvanel_dir vk60f)}

orvanel_configure k60f -B "$k60f" -DORVANEL_TESTS=ON
orvanel_build "$k60f" orvanel-k60f k60f_sdhc
orvanel_configure k60f-debug -B "$debug"
orvanel_build "$debug" orvanel-k60f
orvanel_configure vk60f -B "$build" -DORVANEL_TESTS=ON
orvanel_build "$build"
ctest --test-dir "$build" --output-on-failure "$@"

# Every end-to-end suite: a case the virtual board cannot take is skipped
# with the reason the board declares (orvanel-vk60f --capabilities).
export ORVANEL_SIM=$root/$build/sim/vk60f/orvanel-vk60f
export ORVANEL_K60F_IMAGE=$root/$k60f/Platform/k60f/orvanel-k60f.elf
# Both readings of the SD controller's watermark (the stricter one is the
# model's default): the suites must pass under each.
for watermark in exceeds meets; do
  echo "== the SD controller's watermark: $watermark"
  ORVANEL_VK60F_WATERMARK=$watermark "$build"/tests/e2e/e2e_tests
  ORVANEL_VK60F_WATERMARK=$watermark "$build"/tests/e2e/fat1_e2e_tests
done
# The Debug build's image (-O0) reaches the shell too: its start-up meets the
# watchdog's unlock window and the clock waits without the optimiser's help.
ORVANEL_K60F_IMAGE=$root/$debug/Platform/k60f/orvanel-k60f.elf \
  "$build"/tests/e2e/e2e_tests --gtest_filter='Shell.*'

# The Python client (tools/python/orvanel) driving the virtual K60F.
ORVANEL_CLIENT_BOARD=k60f ORVANEL_CLIENT_PROGRAM=$ORVANEL_SIM ORVANEL_CLIENT_IMAGE=$ORVANEL_K60F_IMAGE \
  PYTHONPATH=$root/tools/python pytest-3 -q -p no:cacheprovider tests/tools/python
