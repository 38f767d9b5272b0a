#!/usr/bin/env bash
# Installs what a board needs (see tools/setup.sh), builds its firmware and
# starts it on this terminal; ./run.sh --help lists the boards and options.
# Set-up and build messages go to standard error; standard output is the
# serial line.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  cat <<'EOF'
usage: ./run.sh [--board BOARD] [OPTIONS]
       ./run.sh --board k60f --flash|--debug [--interface CFG]
Builds a board's firmware, installing the Debian packages it needs, and starts
the board on this terminal. Options come in any order. Set-up and build
messages go to standard error; standard output is the serial line.

Boards:
  --board host         the simulated board, a host program (the default)
  --board mps2-an386   the firmware on QEMU's emulated Cortex-M4F board
  --board k60f         the K60F's flash image on the virtual K60F (an emulated
                       Cortex-M4F with models of the part's peripherals); with
                       --flash or --debug, a real K60F board on its debug probe

Options of every board:
  --pty[=LINK]         the serial line on a new pseudo-terminal, its path on
                       standard error (picocom -b 38400 PATH); =LINK keeps a
                       symbolic link LINK to it
  --echo               local echo of typed characters (terminal only)
  --edit               edit each line on the terminal before it is sent
  --control PATH       control commands, one a line, from the FIFO or Unix
                       socket at PATH
  --card FILE          the SD card's image file (a missing one is made and
                       formatted; default: the default card, $ORVANEL_CARD or
                       ~/.local/share/orvanel/default-card.img)
  --card-type sdsc|sdhc
                       standard- or high-capacity card (default: by its size)
  --no-card            start with the SD slot empty
  --exit-at-eof        end when the serial input ends, once the output is
                       written (printf 'FRTOS1 status\r\n' | ./run.sh ...)
  --gdb PORT           hold the board at reset until gdb attaches on
                       127.0.0.1:PORT
  --version            the board program's version
  --help               this text
Options with a value take it as the next word or after '=' (--card=FILE).

A real K60F board through its debug probe (OpenOCD, gdb-multiarch):
  --flash              program the image into the flash, verify it, reset and
                       run the board
  --debug              OpenOCD's gdb server (port 3333) and gdb-multiarch on
                       the image
  --interface CFG      OpenOCD's configuration of your debug adapter, e.g.
                       interface/cmsis-dap.cfg or interface/jlink.cfg; or set
                       ORVANEL_OPENOCD_INTERFACE=CFG (one of the two is needed)

Environment: ORVANEL_JOBS=N limits the parallel build jobs.
EOF
}

# A usage error of run.sh itself; exit status 2.
die() {
  echo "run.sh: $*" >&2
  echo "(./run.sh --help shows the options)" >&2
  exit 2
}

boards="host, mps2-an386, k60f"
# Board options that take a value as the next word: it is passed on as it is.
valued=" --control --card --card-type --gdb --image "

# --help anywhere (not as an option's value) answers at once.
for ((i = 1; i <= $#; i++)); do
  a=${!i}
  [[ $a == --help || $a == -h ]] && { usage; exit 0; }
  [[ $valued == *" $a "* || $a == --interface ]] && ((i++)) || true
done

board=host probe="" interface="" args=()
while [[ $# -gt 0 ]]; do
  case $1 in
  --board)
    [[ $# -ge 2 && $2 != -* ]] || die "--board needs a board: $boards"
    board=$2
    shift 2
    ;;
  --board=*)
    board=${1#--board=}
    [[ -n $board ]] || die "--board needs a board: $boards"
    shift
    ;;
  --flash | --debug)
    [[ -z $probe || $probe == "$1" ]] || die "--flash and --debug exclude each other"
    probe=$1
    shift
    ;;
  --interface)
    [[ $# -ge 2 && -n $2 ]] || die "--interface needs OpenOCD's configuration of the debug adapter (e.g. interface/cmsis-dap.cfg)"
    interface=$2
    shift 2
    ;;
  --interface=*)
    interface=${1#--interface=}
    [[ -n $interface ]] || die "--interface needs OpenOCD's configuration of the debug adapter (e.g. interface/cmsis-dap.cfg)"
    shift
    ;;
  *)
    args+=("$1")
    if [[ $valued == *" $1 "* && $# -ge 2 ]]; then
      args+=("$2")
      shift
    fi
    shift
    ;;
  esac
done

case $board in
host | mps2-an386 | k60f) ;;
*) die "unknown board '$board': $boards" ;;
esac
if [[ -n $probe ]]; then
  [[ $board == k60f ]] || die "$probe is for --board k60f (a real board on its debug probe)"
  [[ ${#args[@]} -eq 0 ]] || die "$probe takes no board options (${args[*]}), only --interface"
  [[ -n $interface ]] && export ORVANEL_OPENOCD_INTERFACE=$interface
  # The board file names no debug adapter: without one OpenOCD cannot reach
  # the board (unless a board configuration of the user's own selects one).
  if [[ -z ${ORVANEL_OPENOCD_INTERFACE:-} && -z ${ORVANEL_OPENOCD_BOARD:-} ]]; then
    die "$probe needs your debug adapter: give OpenOCD's configuration of it with --interface CFG or ORVANEL_OPENOCD_INTERFACE=CFG (e.g. interface/cmsis-dap.cfg, interface/jlink.cfg)"
  fi
elif [[ -n $interface ]]; then
  die "--interface goes with --flash or --debug"
fi

# The board programs' own usage errors point here too.
export ORVANEL_HELP_COMMAND="./run.sh --help"
source tools/setup.sh

case $board in
host)
  orvanel_need build host
  orvanel_configure host
  orvanel_build build orvanel-sim orvanel-cardimg
  exec build/sim/hostboard/orvanel-sim "${args[@]}"
  ;;
mps2-an386)
  # the same firmware on an emulated Cortex-M4F in QEMU, behind its runner
  # (a program of the host build, which finds the image of build-arm)
  orvanel_need build host arm mps2-an386
  orvanel_configure mps2-an386
  orvanel_build build-arm orvanel-mps2
  orvanel_configure host
  orvanel_build build orvanel-qemu
  exec build/sim/qemu/orvanel-qemu "${args[@]}"
  ;;
k60f)
  orvanel_need build arm
  orvanel_configure k60f
  if [[ -n $probe ]]; then
    # the image onto a connected board through its debug probe with OpenOCD
    # (board/twr-k60f120m.cfg), or OpenOCD's gdb server and gdb-multiarch on
    # the image: Platform/k60f/probe
    orvanel_need k60f-probe
    orvanel_build build-k60f orvanel-k60f
    exec Platform/k60f/probe "$probe" build-k60f/Platform/k60f/orvanel-k60f.elf
  fi
  # the image on the virtual K60F (the vk60f build, a 64-bit host program)
  orvanel_need k60f
  orvanel_build build-k60f orvanel-k60f
  orvanel_configure vk60f
  orvanel_build build-vk60f orvanel-vk60f
  exec build-vk60f/sim/vk60f/orvanel-vk60f --image build-k60f/Platform/k60f/orvanel-k60f.elf "${args[@]}"
  ;;
esac
