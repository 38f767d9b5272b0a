#!/usr/bin/env bash
# Installs what the suites need (see tools/setup.sh), builds the boards and
# runs their tests, by stage; ./test.sh --help lists the stages. Ends with a
# summary: each stage passed or failed, and its time.
set -euo pipefail
cd "$(dirname "$0")"

stages=(host arm k60f asan)

usage() {
  cat <<'EOF'
usage: ./test.sh [STAGE...]
Builds and runs the tests of the stages named, in the order given (default:
all), installing the Debian packages they need; ends with a summary of each
stage's result and time. Build messages go to standard error.

Stages:
  host   the simulated board, its firmware and every host test (32-bit, as the
         board): unit, peer (mkfs.fat, fsck.fat, mtools), short fuzz runs and
         the end-to-end suites over the serial line (build directory build)
  arm    the firmware on QEMU's emulated Cortex-M4F (mps2-an386): the core's
         tests, then the end-to-end suites against the emulated board
         (build-arm; the host suites from build)
  k60f   the K60F's image in the release and the Debug build (the build
         refuses an image that would lock the part), then the virtual K60F's
         tests and the end-to-end suites on it (build-k60f, build-k60f-debug,
         build-vk60f)
  asan   the unit tests and the end-to-end suites under AddressSanitizer and
         UndefinedBehaviorSanitizer (build-asan)
  all    every stage above

Environment: ORVANEL_JOBS=N limits the parallel build and test jobs.
One suite alone, in a stage's build: ctest --test-dir build -R NAME
EOF
}

die() {
  echo "test.sh: $*" >&2
  echo "(./test.sh --help shows the stages)" >&2
  exit 2
}

chosen=()
for a in "$@"; do
  case $a in
  --help | -h) usage; exit 0 ;;
  all) chosen+=("${stages[@]}") ;;
  host | arm | k60f | asan) chosen+=("$a") ;;
  *) die "unknown stage '$a': ${stages[*]} or all" ;;
  esac
done
[[ ${#chosen[@]} -gt 0 ]] || chosen=("${stages[@]}")

source tools/setup.sh
jobs=${ORVANEL_JOBS:-$(nproc)}

# The packages of every stage chosen, checked once before the first.
declare -A groups=([host]="build host tests" [arm]="build host arm mps2-an386 tests"
  [k60f]="build arm k60f tests" [asan]="build host tests")
need=()
for s in "${chosen[@]}"; do
  read -ra g <<<"${groups[$s]}"
  need+=("${g[@]}")
done
orvanel_need "${need[@]}"

stage_host() {
  orvanel_configure host -DORVANEL_TESTS=ON
  orvanel_build build
  ctest --test-dir build --output-on-failure -j "$jobs"
}

stage_arm() {
  ARM_E2E_HOST_BUILD_DIR=build tests/arm/run.sh
}

stage_k60f() {
  # The image in the Debug build (-O0) too: its start-up must meet the
  # watchdog's window in every build type.
  orvanel_configure k60f
  orvanel_build build-k60f
  orvanel_configure k60f-debug
  orvanel_build build-k60f-debug
  tests/sim/vk60f/run.sh
}

stage_asan() {
  orvanel_configure asan
  orvanel_build build-asan
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|e2e'
}

# Each stage runs on when another failed; the summary says which did.
results=()
status=0
for s in "${chosen[@]}"; do
  echo "test.sh: stage $s" >&2
  start=$SECONDS
  set +e
  (
    set -e
    "stage_$s"
  )
  rc=$?
  set -e
  took=$((SECONDS - start))
  if [[ $rc -eq 0 ]]; then
    outcome=passed
  else
    outcome=FAILED
    status=1
  fi
  results+=("$(printf '  %-5s %-7s %dm%02ds' "$s" "$outcome" $((took / 60)) $((took % 60)))")
done

echo
echo "test.sh: summary"
printf '%s\n' "${results[@]}"
exit $status
