#!/usr/bin/env bash
# Installs what is needed, then builds and runs the whole test suite twice:
# a Release build with -Werror and an AddressSanitizer/UBSan build; then the
# in-process tests once more under ThreadSanitizer (external frontends such
# as scanimage and python3 are not instrumented for it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
[ "${VKT_SKIP_DEPS:-0}" = 1 ] || bash scripts/install-deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  local ctest_args=()
  if [ "$1" = --exclude ]; then ctest_args=(--exclude-regex "$2"); shift 2; fi
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  # A test that did not run fails the suite unless tests/harness/allowed_skips.txt lists it.
  local status=0
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300 "${ctest_args[@]}") |
    tee "$dir/ctest-output.txt" || status=$?
  [ "$status" -eq 0 ] || return "$status"
  bash tests/harness/check_skips.sh "$dir/ctest-output.txt"
}

run_suite build-release -DCMAKE_BUILD_TYPE=Release -DVKT_WERROR=ON
# The README's main job, on the Release build just made.
VKT_SKIP_DEPS=1 VKT_BUILD_DIR=build-release bash scripts/demo.sh
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DVKT_SANITIZE=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/harness/tsan.supp \
  run_suite build-tsan --exclude "^(sane_frontend_|usb_stand_in_satisfies_|faults_)" \
  -DCMAKE_BUILD_TYPE=Debug -DVKT_TSAN=ON
