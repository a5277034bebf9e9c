#!/bin/sh
# Regenerates the direction library's character dictionaries (and the test
# glyphs) from the fonts and the kanji frequency list that
# tools/tqd_dictgen.manifest names, with the package versions it records
# (needs those packages and libfreetype-dev).
#
#   tqd_dictgen.sh           rewrite the committed sources
#   tqd_dictgen.sh --check   fail unless the committed sources equal what the
#                            generator makes from the manifest
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
manifest="$root/tools/tqd_dictgen.manifest"
check=0
[ "${1:-}" = --check ] && check=1
status=0
while read -r kind name version; do
  [ "$kind" = package ] || continue
  installed=$(dpkg-query -W -f '${Version}' "$name" 2>/dev/null || true)
  if [ -z "$installed" ]; then
    echo "tqd_dictgen: $name is not installed, the manifest has $version" >&2
    status=1
  elif [ "$installed" != "$version" ]; then
    # A point update of a package rarely changes a glyph: the comparison
    # below decides; a difference then needs the manifest brought up to date.
    echo "tqd_dictgen: $name is $installed, the manifest has $version" >&2
  fi
done < "$manifest"
[ "$status" -eq 0 ] || exit 1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++17 -O2 -I"$root" $(pkg-config --cflags freetype2) \
  "$root/tools/tqd_dictgen.cpp" "$root/tqd/recognise/direction_feature.cpp" \
  -o "$out/tqd_dictgen" $(pkg-config --libs freetype2)
generated="$root"
if [ "$check" -eq 1 ]; then
  generated="$out/tree"
  mkdir -p "$generated/tqd/recognise/english" "$generated/tqd/recognise/japanese" \
    "$generated/support"
fi
"$out/tqd_dictgen" "$manifest" "$generated"
[ "$check" -eq 1 ] || exit 0
for file in tqd/recognise/japanese/japanese_dictionary_data.cpp \
            tqd/recognise/english/english_dictionary_data.cpp \
            support/recog_glyph_samples.inc; do
  if ! cmp -s "$root/$file" "$generated/$file"; then
    echo "tqd_dictgen: $file differs from what the generator makes from the manifest" >&2
    status=1
  fi
done
exit "$status"
