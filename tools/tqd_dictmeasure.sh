#!/bin/sh
# Measures the Japanese recogniser on fonts the dictionary generator does not
# train on (fonts-urw-base35, fonts-lato, fonts-vlgothic, fonts-sawarabi-gothic,
# fonts-sawarabi-mincho, fonts-motoya-l-cedar; libfreetype-dev).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++17 -O2 -I"$root" $(pkg-config --cflags freetype2) "$root/tools/tqd_dictmeasure.cpp" \
  "$root/tqd/recognise/direction_feature.cpp" "$root/tqd/recognise/projection_search.cpp" \
  "$root/tqd/recognise/japanese/japanese_recogniser.cpp" \
  "$root/tqd/recognise/japanese/japanese_dictionary.cpp" \
  "$root/tqd/recognise/japanese/japanese_dictionary_data.cpp" \
  -o "$out/tqd_dictmeasure" $(pkg-config --libs freetype2)
"$out/tqd_dictmeasure"
