# The Debian packages each part of the project needs, and the check that
# installs the missing ones. Sourced by run.sh and test.sh:
#
#   orvanel_need host mps2-an386 ...   # groups below; installs what is missing
#
# As root the missing packages are installed with apt-get; otherwise the one
# command to run is printed and the script stops. Messages go to standard
# error, so a board's serial line on standard output carries nothing else.

declare -A ORVANEL_PACKAGES=(
  # the build itself
  [build]="cmake make"
  # the simulated board: a 32-bit host program; gdbserver for its --gdb;
  # libedit (BSD licence) for --edit, 32-bit for the board and 64-bit for the
  # 64-bit builds (the i386 architecture is added for it)
  [host]="g++ g++-multilib gdbserver libedit-dev libedit-dev:i386"
  # the Cortex-M4F boards' images: the cross compiler, its C and C++ libraries
  [arm]="gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib"
  # the emulated Cortex-M4F board: QEMU (its runner is a program of the host build)
  [mps2-an386]="qemu-system-arm"
  # the virtual K60F (a host program over the Unicorn engine)
  [k60f]="g++ libunicorn-dev libedit-dev"
  # a real K60F board through its debug probe: flash and debug
  [k60f-probe]="openocd gdb-multiarch"
  # what the test suites use besides the boards: the test and benchmark
  # libraries, the FAT peers, gdb for the core's tests, clang's fuzzer runtime,
  # pytest for the Python client's tests
  [tests]="libgtest-dev libgmock-dev libbenchmark-dev dosfstools mtools gdb-multiarch clang libclang-rt-14-dev python3 python3-pytest"
  # the benchmarks besides the boards: the test and benchmark libraries (the
  # benchmarks build beside the tests), valgrind for instruction counts, the
  # card formatter, the summary's interpreter
  [bench]="libgtest-dev libgmock-dev libbenchmark-dev valgrind dosfstools python3 libedit-dev"
)

# Prints the packages of the groups that are not installed.
orvanel_missing() {
  local group pkg seen=" "
  for group in "$@"; do
    if [[ -z ${ORVANEL_PACKAGES[$group]+set} ]]; then
      echo "setup.sh: unknown package group '$group'" >&2
      return 2
    fi
    for pkg in ${ORVANEL_PACKAGES[$group]}; do
      [[ $seen == *" $pkg "* ]] && continue
      seen+="$pkg "
      # (a library installed for two architectures answers once for each)
      if ! dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -qx "install ok installed"; then
        printf '%s\n' "$pkg"
      fi
    done
  done
}

# Installs the missing packages of the groups, or stops with the command that
# does it.
orvanel_need() {
  local prog missing
  prog=$(basename "$0")
  if ! command -v dpkg-query >/dev/null; then
    echo "$prog: not a Debian system: cannot check the packages (${*}); going on" >&2
    return 0
  fi
  missing=$(orvanel_missing "$@") || exit 2
  [[ -z $missing ]] && return 0
  missing=$(tr '\n' ' ' <<<"$missing")
  missing=${missing% }
  # A 32-bit library (PACKAGE:i386) needs the architecture added first.
  local arch=""
  if [[ " $missing" == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    arch="dpkg --add-architecture i386 && "
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "$prog: these Debian packages are missing: $missing" >&2
    echo "$prog: install them as root, then run $prog again; with root's password:" >&2
    echo "  su -c '${arch}apt-get update && apt-get install -y --no-install-recommends $missing'" >&2
    echo "$prog: or, where sudo is set up:" >&2
    echo "  sudo sh -c '${arch}apt-get update && apt-get install -y --no-install-recommends $missing'" >&2
    exit 1
  fi
  echo "$prog: installing the missing Debian packages: $missing" >&2
  # shellcheck disable=SC2086 # one word a package
  if ! { { [[ -z $arch ]] || dpkg --add-architecture i386; } &&
    DEBIAN_FRONTEND=noninteractive apt-get update &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing; } >&2; then
    echo "$prog: installing $missing failed" >&2
    exit 1
  fi
}

# The build directory of a configure preset of CMakePresets.json (relative to
# the top of the tree, where the scripts run).
orvanel_dir() {
  local dir
  dir=$(awk -v want="$1" '
    /"buildPresets"/ { exit }
    /"name":/ { name = $0; sub(/.*"name": *"/, "", name); sub(/".*/, "", name) }
    /"binaryDir":/ && name == want {
      dir = $0; sub(/.*"binaryDir": *"/, "", dir); sub(/".*/, "", dir)
      sub(/^\$\{sourceDir\}\//, "", dir); print dir; exit
    }' CMakePresets.json)
  if [[ -z $dir ]]; then
    echo "$(basename "$0"): no configure preset '$1' in CMakePresets.json" >&2
    exit 2
  fi
  printf '%s\n' "$dir"
}

# Configures the build directory of PRESET (CMakePresets.json), or DIR with
# the preset's settings, with the further options. The first configuration
# shows CMake's output, on standard error; an existing directory is
# configured again quietly, so options apply to it and targets new in the
# tree are known (the build alone would refuse a target its old build files
# do not have).
#   orvanel_configure PRESET [-B DIR] [CMAKE OPTIONS]
orvanel_configure() {
  local preset=$1 dir
  shift
  if [[ ${1:-} == -B ]]; then
    dir=$2
    shift 2
  else
    dir=$(orvanel_dir "$preset")
  fi
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    echo "$(basename "$0"): configuring $dir (preset $preset)" >&2
    cmake --preset "$preset" -B "$dir" "$@" >&2
  else
    cmake --preset "$preset" -B "$dir" "$@" >/dev/null
  fi
}

# Builds targets of DIR (all without any) with the build's progress on
# standard error.
orvanel_build() {
  local dir=$1
  shift
  local targets=()
  [[ $# -gt 0 ]] && targets=(--target "$@")
  cmake --build "$dir" -j "${ORVANEL_JOBS:-$(nproc)}" "${targets[@]}" >&2
}
