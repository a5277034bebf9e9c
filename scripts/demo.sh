#!/usr/bin/env bash
# Installs what is needed, builds the driver and the scanner emulator, and
# shows the emulated scanner through scanimage.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
[ "${VKT_SKIP_DEPS:-0}" = 1 ] || bash scripts/install-deps.sh
build="${VKT_BUILD_DIR:-build}"  # CI passes the Release build it has made
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"
if [ -x "$build/tests/harness/vkt-sandbox" ] || [ -f tests/harness/sandbox.sh ]; then
  exec bash tests/harness/demo.sh "$build"
fi
echo "The emulator is not built yet: nothing to scan." >&2
