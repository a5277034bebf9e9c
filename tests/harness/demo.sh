#!/bin/bash
# Demonstration of the driver against the scanner emulator.
#
#   tests/harness/demo.sh BUILD_DIR
#
# Inside the test sandbox (private /opt and /tmp laid out from BUILD_DIR,
# the emulator's stand-in libusb first on the library path, a fake lsusb
# listing the emulated scanner) it lists the scanners with "scanimage -L",
# shows the options of the listed one with "scanimage -d DEVICE -A", then
# puts three sheets into the emulated feeder (a scenario file under the
# sandbox's private /tmp), scans them as a duplex colour batch and shows the
# page files it wrote and their PNM headers.
# Exits 0 when every step succeeds; a step that fails is named on stderr and
# its status is the script's.

set -uo pipefail

HARNESS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
readonly HARNESS_DIR

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build_dir="$(cd "$1" 2>/dev/null && pwd -P)" || { echo "demo: no build directory $1" >&2; exit 2; }

# ------------------------------------------------- inside the sandbox
if [[ "${VKT_SANDBOX:-}" == 1 && "${VKT_DEMO_INSIDE:-}" == 1 ]]; then
  step() { printf '\n$ %s\n' "$*"; }

  step scanimage -L
  scanimage -L || { status=$?; echo "demo: scanimage -L failed ($status)" >&2; exit "$status"; }

  device="$(scanimage -f '%d%n' | head -n 1)"
  if [[ -z "$device" ]]; then
    echo "demo: no scanner was listed" >&2
    exit 1
  fi

  step scanimage -d "$device" -A
  scanimage -d "$device" -A || { status=$?; echo "demo: scanimage -A failed ($status)" >&2; exit "$status"; }

  scenario=/tmp/demo.scenario
  pages=/tmp/demo-pages
  mkdir -p "$pages"
  printf 'sheets count=3 size=a4 content=color\n' >"$scenario"
  step "VKT_EMU_SCENARIO=$scenario" scanimage -d "$device" --batch="$pages/page%d.pnm" --source Duplex --mode Color
  VKT_EMU_SCENARIO="$scenario" scanimage -d "$device" --batch="$pages/page%d.pnm" --source Duplex --mode Color ||
    { status=$?; echo "demo: the batch scan failed ($status)" >&2; exit "$status"; }

  step ls -l "$pages"
  ls -l "$pages"
  shopt -s nullglob
  files=("$pages"/page*.pnm)
  if [[ ${#files[@]} -eq 0 ]]; then
    echo "demo: the batch wrote no page" >&2
    exit 1
  fi
  step "PNM headers"
  for file in "${files[@]}"; do
    # magic, comment, "width height", maxval: the first four lines
    printf '%s: %s\n' "${file##*/}" "$(head -n 4 "$file" | tr '\n' ' ')"
  done
  exit 0
fi

# ------------------------------------------------ outside: set it up
for library in libsane-vkt600.so.1 KvdCore.so ZelUSBLinux.so; do
  if [[ ! -e "$build_dir/lib/$library" ]]; then
    echo "demo: $build_dir/lib/$library is not built" >&2
    exit 1
  fi
done
sandbox_args=(--build "$build_dir" --lsusb-emulated)
if [[ -e "$build_dir/emulator/libusb/libusb-1.0.so.0" ]]; then
  sandbox_args+=(--emulator)
  echo "Scanner: the emulator ($build_dir/emulator/libusb)"
else
  echo "demo: the emulator is not built ($build_dir/emulator/libusb/libusb-1.0.so.0); using the real USB stack" >&2
fi

VKT_DEMO_INSIDE=1 exec "$HARNESS_DIR/sandbox.sh" "${sandbox_args[@]}" -- "${BASH_SOURCE[0]}" "$build_dir"
