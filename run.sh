#!/usr/bin/env bash
# Installs what a board needs (see tools/setup.sh), builds its firmware and
# starts it on this terminal:
#   ./run.sh [--board host|mps2-an386|k60f] [OPTIONS]
#   ./run.sh --board k60f --flash|--debug
# host, the simulated board, is the default; OPTIONS go to the board
# (./run.sh --help, ./run.sh --board mps2-an386 --help). Set-up and build
# messages go to standard error; standard output is the serial line.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

board=host
case ${1:-} in
--board)
  [[ $# -ge 2 ]] || { echo "run.sh: --board needs a board: host, mps2-an386" >&2; exit 2; }
  board=$2
  shift 2
  ;;
--board=*)
  board=${1#--board=}
  shift
  ;;
esac

usage() {
  echo "usage: ./run.sh [--board host|mps2-an386|k60f] [OPTIONS of the board]"
  echo "The board's options:"
}
[[ " $* " == *" --help "* ]] && want_help=1 || want_help=0

case $board in
host)
  orvanel_need build host
  orvanel_configure build -DBOARD=host
  orvanel_build build orvanel-sim orvanel-cardimg
  [[ $want_help -eq 1 ]] && usage
  exec build/sim/hostboard/orvanel-sim "$@"
  ;;
mps2-an386)
  # the same firmware on an emulated Cortex-M4F in QEMU, with the simulated
  # board's options where it has them
  orvanel_need build arm mps2-an386
  orvanel_configure build-arm -DBOARD=mps2-an386 -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake
  orvanel_build build-arm orvanel-mps2
  [[ $want_help -eq 1 ]] && usage
  exec sim/qemu/orvanel-qemu --image build-arm/Platform/mps2-an386/orvanel-mps2.elf "$@"
  ;;
k60f)
  case ${1:-} in
  --flash | --debug)
    # the image onto a connected board through its debug probe with OpenOCD
    # (board/twr-k60f120m.cfg), or OpenOCD's gdb server (port 3333) and
    # gdb-multiarch on the image: Platform/k60f/probe
    orvanel_need build arm k60f-probe
    orvanel_configure build-k60f -DBOARD=k60f -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake
    orvanel_build build-k60f orvanel-k60f
    exec Platform/k60f/probe "$1" build-k60f/Platform/k60f/orvanel-k60f.elf
    ;;
  esac
  # without --flash or --debug: the image on the virtual K60F (a 64-bit
  # host build), with the simulated board's options
  orvanel_need build arm k60f
  orvanel_configure build-k60f -DBOARD=k60f -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake
  orvanel_build build-k60f orvanel-k60f
  orvanel_configure build-vk60f -DBOARD=host -DORVANEL_HOST_M32=OFF
  orvanel_build build-vk60f orvanel-vk60f
  [[ $want_help -eq 1 ]] && usage
  exec build-vk60f/sim/vk60f/orvanel-vk60f --image build-k60f/Platform/k60f/orvanel-k60f.elf "$@"
  ;;
*)
  echo "run.sh: unknown board '$board' (host, mps2-an386, k60f)" >&2
  exit 2
  ;;
esac
