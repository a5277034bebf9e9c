#!/bin/sh
# Regenerates the direction library's character dictionaries from fonts
# (fonts-ipafont-gothic, fonts-ipafont-mincho, fonts-dejavu-core; libfreetype-dev).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++17 -O2 -I"$root" $(pkg-config --cflags freetype2) \
  "$root/tools/tqd_dictgen.cpp" "$root/tqd/recog/direction_feature.cpp" \
  -o "$out/tqd_dictgen" $(pkg-config --libs freetype2)
"$out/tqd_dictgen" "$root"
