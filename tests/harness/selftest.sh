#!/bin/bash
# Checks of the test sandbox itself.
#
#   selftest.sh BUILD_DIR CASE
#
# Cases: layout (the private /opt and /tmp and the environment), real_tmp
# (nothing written inside reaches the machine's /tmp), tree_under_tmp (a
# source and build tree under /tmp stay reachable at their paths),
# refused_namespaces (exit 77 with a message, 1 with VKT_SANDBOX_REQUIRED=1;
# test listing still runs),
# options (ini, library and marker options), check_skips (the CI check of
# tests that did not run). Failures go to stderr; the
# exit status is 0 when every check holds.

set -uo pipefail

HARNESS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
readonly HARNESS_DIR
SANDBOX="$HARNESS_DIR/sandbox.sh"
readonly SANDBOX
build_dir="$(cd "$1" && pwd -P)"
case_name="$2"
failures=0

check() {  # check DESCRIPTION COMMAND...
  local description="$1"; shift
  if ! "$@"; then
    echo "FAILED: $description" >&2
    failures=$((failures + 1))
  fi
}

inside_layout() {
  local library_dir=/opt/Norva/vka220
  check "VKT_SANDBOX is set" test "${VKT_SANDBOX:-}" = 1
  check "/opt holds only Norva" test "$(ls -A /opt)" = Norva
  check "product ini laid out" test -f "$library_dir/vka220.ini"
  check "backend ini laid out" test -f /opt/Norva/vkt600/vkt600.sane.ini
  check "product ini is a copy" cmp -s "$library_dir/vka220.ini" "$build_dir/generated/vka220.ini"
  check "libjpeg.so links the system's libjpeg.so.62" \
    test "$(basename "$(readlink "$library_dir/libjpeg.so")")" = libjpeg.so.62
  local name
  for name in KvdCore.so ZelUSBLinux.so libzelip.so tqd.so; do
    if [[ -e "$build_dir/lib/$name" ]]; then
      check "$name links the build's" test "$(readlink "$library_dir/$name")" = "$build_dir/lib/$name"
    fi
  done
  check "/tmp starts empty" test -z "$(ls -A /tmp)"
  check "/tmp is writable by everyone" test "$(stat -c %a /tmp)" = 1777
  check "TMPDIR is /tmp" test "$TMPDIR" = /tmp
  check "dll.conf lists only vkt600" test "$(cat "$SANE_CONFIG_DIR/dll.conf")" = vkt600
  check "SANE_CONFIG_DIR is private" test "${SANE_CONFIG_DIR#"$VKT_SANDBOX_ROOT"}" != "$SANE_CONFIG_DIR"
  check "build lib first on LD_LIBRARY_PATH" test "${LD_LIBRARY_PATH%%:*}" = "$build_dir/lib"
  check "fake lsusb first on PATH" test "$(command -v lsusb)" = "$HARNESS_DIR/bin/lsusb"
  check "build tree reachable" test -d "$build_dir/generated"
  check "scenario variable passes through" test "${VKT_EMU_SCENARIO:-}" = selftest-scenario
  check "fake lsusb without a listing prints nothing and fails" \
    bash -c '! out="$(VKT_FAKE_LSUSB= lsusb)" && test -z "$out"'
}

case "$case_name" in
  layout)
    VKT_EMU_SCENARIO=selftest-scenario "$SANDBOX" --build "$build_dir" -- \
      "${BASH_SOURCE[0]}" "$build_dir" inside_layout || failures=$((failures + 1))
    ;;
  inside_layout)
    inside_layout
    ;;
  real_tmp)
    marker="vkt-sandbox-selftest-$$-$RANDOM"
    check "write inside the private /tmp and /opt" \
      "$SANDBOX" --build "$build_dir" --usr-local-etc -- \
      bash -c "echo x > /tmp/$marker && mkdir /opt/$marker && echo x > /usr/local/etc/$marker"
    check "real /tmp untouched" test ! -e "/tmp/$marker"
    check "real /opt untouched" test ! -e "/opt/$marker"
    check "real /usr/local/etc untouched" test ! -e "/usr/local/etc/$marker"
    check "fresh root removed afterwards" \
      bash -c "! ls '$build_dir'/sandbox/*/tmp/$marker 2>/dev/null | grep -q ."
    check "exit status of the command passes through" \
      bash -c "'$SANDBOX' --build '$build_dir' -- sh -c 'exit 3'; test \$? -eq 3"
    ;;
  tree_under_tmp)
    # Inside one sandbox (so the machine's /tmp is never written), lay a
    # copy of the harness and a minimal build tree under /tmp and run a
    # nested sandbox on them.
    "$SANDBOX" --build "$build_dir" -- bash -c '
      set -e
      clone=/tmp/ci-clone
      mkdir -p "$clone/src/tests/harness/bin" "$clone/build/generated" "$clone/build/lib"
      cp "$1/sandbox.sh" "$clone/src/tests/harness/"
      cp "$1/bin/lsusb" "$clone/src/tests/harness/bin/"
      cp "$2/generated/build_config.h" "$clone/build/generated/"
      echo core > "$clone/build/lib/KvdCore.so"
      echo outside-clone > /tmp/outer-only
      "$clone/src/tests/harness/sandbox.sh" --build "$clone/build" -- bash -c "
        test \"\$(cat /opt/Norva/vka220/KvdCore.so)\" = core || { echo \"FAILED: library link under /tmp\" >&2; exit 1; }
        test -x $clone/src/tests/harness/bin/lsusb || { echo \"FAILED: source tree under /tmp\" >&2; exit 1; }
        test -d \"\$VKT_SANDBOX_ROOT\" || { echo \"FAILED: root under /tmp\" >&2; exit 1; }
        case \":\$VKT_SANDBOX_REACHABLE:\" in *:$clone/src:$clone/build:*) ;;
          *) echo \"FAILED: reachable trees not listed: \$VKT_SANDBOX_REACHABLE\" >&2; exit 1 ;; esac
        test ! -e /tmp/outer-only || { echo \"FAILED: /tmp not private\" >&2; exit 1; }
        echo inner > /tmp/inner-only
      "
      test ! -e /tmp/inner-only || { echo "FAILED: nested /tmp leaked" >&2; exit 1; }
    ' _ "$HARNESS_DIR" "$build_dir" || failures=$((failures + 1))
    ;;
  refused_namespaces)
    fake_bin="$(mktemp -d "$build_dir/selftest-unshare.XXXXXX")"
    printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$fake_bin/unshare"
    chmod +x "$fake_bin/unshare"
    err="$(PATH="$fake_bin:$PATH" VKT_SANDBOX_REQUIRED=0 "$SANDBOX" --build "$build_dir" -- true 2>&1 >/dev/null)"
    status=$?
    check "refused namespaces exit 77 (got $status)" test "$status" -eq 77
    check "refused namespaces say so on stderr" grep -q "refused" <<<"$err"
    PATH="$fake_bin:$PATH" VKT_SANDBOX_REQUIRED=1 "$SANDBOX" --build "$build_dir" -- true 2>/dev/null
    status=$?
    check "refused namespaces fail with VKT_SANDBOX_REQUIRED=1 (got $status)" test "$status" -eq 1
    out="$(PATH="$fake_bin:$PATH" "$SANDBOX" --build "$build_dir" -- echo listed --gtest_list_tests)"
    check "test listing runs without the sandbox" test "$out" = "listed --gtest_list_tests"
    rm -rf -- "$fake_bin"
    ;;
  options)
    fixture="$(mktemp -d "$build_dir/selftest-options.XXXXXX")"
    printf 'Bus 002 Device 005: ID 1209:0001 canned\n' >"$fixture/listing"
    printf '[SANE]\nname=VK-TEST\n' >"$fixture/backend.ini"
    echo double >"$fixture/double.so"
    "$SANDBOX" --build "$build_dir" --no-product-ini --backend-ini "$fixture/backend.ini" \
      --core "$fixture/double.so" --no-lib tqd.so --lsusb "$fixture/listing" \
      --usr-local-etc --file /tmp/kvdcore_vka220.log --file "/usr/local/etc/copy=$fixture/listing" -- bash -c '
        fail() { echo "FAILED: $1" >&2; exit 1; }
        test ! -e /opt/Norva/vka220/vka220.ini || fail "--no-product-ini"
        grep -q VK-TEST /opt/Norva/vkt600/vkt600.sane.ini || fail "--backend-ini"
        test "$(cat /opt/Norva/vka220/KvdCore.so)" = double || fail "--core"
        test ! -e /opt/Norva/vka220/tqd.so || fail "--no-lib"
        test "$(lsusb)" = "Bus 002 Device 005: ID 1209:0001 canned" || fail "--lsusb"
        test -f /tmp/kvdcore_vka220.log && test ! -s /tmp/kvdcore_vka220.log || fail "--file empty"
        cmp -s /usr/local/etc/copy "$1" || fail "--file copy"
      ' _ "$fixture/listing" || failures=$((failures + 1))
    vendor="$(sed -n 's/^#define VKT_USB_VENDOR_ID 0x\([0-9A-Fa-f]*\).*/\1/p' "$build_dir/generated/build_config.h")"
    product="$(sed -n 's/^#define VKT_USB_PRODUCT_ID 0x\([0-9A-Fa-f]*\).*/\1/p' "$build_dir/generated/build_config.h")"
    expected="$(printf 'Bus 001 Device 002: ID %04x:%04x ' "0x$vendor" "0x$product")"
    "$SANDBOX" --build "$build_dir" --lsusb-emulated -- bash -c '
      lsusb | grep -q "^$1" || { echo "FAILED: --lsusb-emulated" >&2; exit 1; }
    ' _ "$expected" || failures=$((failures + 1))
    "$SANDBOX" --build "$build_dir" --no-ini -- bash -c '
      test ! -e /opt/Norva/vkt600/vkt600.sane.ini || { echo "FAILED: --no-ini" >&2; exit 1; }
    ' || failures=$((failures + 1))
    "$SANDBOX" --build "$build_dir" --sim --emulator -- bash -c '
      fail() { echo "FAILED: $1" >&2; exit 1; }
      test "${LD_LIBRARY_PATH%%:*}" = "$1/emulator/libusb" || fail "--emulator library path"
      if [[ -e "$1/emulator/sim/ZelUSBLinux.so" ]]; then
        test "$(readlink /opt/Norva/vka220/ZelUSBLinux.so)" = "$1/emulator/sim/ZelUSBLinux.so" || fail "--sim"
      fi
    ' _ "$build_dir" || failures=$((failures + 1))
    rm -rf -- "$fixture"
    ;;
  check_skips)
    fixture="$(mktemp -d "$build_dir/selftest-skips.XXXXXX")"
    printf 'a.listed\tbecause\n' >"$fixture/allowed"
    printf '100%% tests passed\nThe following tests did not run:\n\t7 - a.listed (Skipped)\n\t9 - lineart (Disabled)\nErrors\n' \
      >"$fixture/unlisted"
    printf 'The following tests did not run:\n\t7 - a.listed (Skipped)\n' >"$fixture/listed"
    printf '100%% tests passed, 0 tests failed out of 3\n' >"$fixture/none"
    check "an unlisted test that did not run fails" \
      bash -c "! '$HARNESS_DIR/check_skips.sh' '$fixture/unlisted' '$fixture/allowed' 2>/dev/null"
    check "a listed skip passes" "$HARNESS_DIR/check_skips.sh" "$fixture/listed" "$fixture/allowed"
    check "a run without skips passes" "$HARNESS_DIR/check_skips.sh" "$fixture/none" "$fixture/allowed"
    check "the project's list has a reason on every line" \
      bash -c "! grep -v '^#' '$HARNESS_DIR/allowed_skips.txt' | grep -v -P '^[^\t]+\t\S'"
    rm -rf -- "$fixture"
    ;;
  *)
    echo "selftest: unknown case $case_name" >&2
    exit 2
    ;;
esac

[[ $failures -eq 0 ]]
