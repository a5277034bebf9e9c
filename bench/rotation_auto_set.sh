#!/bin/bash
# Scans the automatic-rotation page set (bench/rotation_pages.cpp) through the
# scanner emulator with rotation "Auto", gray at 300 dpi, one scanimage run a
# page, with the text-direction library behind the recording stand-in
# (bench/direction_record_shim.cpp), and the same pages through Tesseract's
# orientation detection (tesseract PAGE - --psm 0).
#
#   bench/rotation_auto_set.sh BUILD_DIR PAGES_DIR OUT_DIR [--tesseract]
#
# OUT_DIR gets, per page NNN: NNN.rec (the direction queries: code, answer,
# CPU microseconds), NNN.pnm (the scanned page) and with --tesseract NNN.osd;
# summary.txt: per page "file expected ours ms [tesseract]" (a direction, or
# "undecided"), then the counts of right, wrong and undecided pages (a sheet
# without text, expected "none", is right when left unturned, else wrong).
# ROTATION=0 scans with rotation "0" instead (the pages the direction step
# meets, for bench/rotation_auto_bench); VKT_DIRECTION_DUMP=1 keeps each
# queried 1-bit page as NNN.rec.K.pbm (for bench/direction_pages); JOBS
# scans at once (default 4). Needs a build with the emulator, and the
# stand-in's shared object of a bench build (or SHIM=path): old commits'
# builds are measured with today's stand-in.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
build="$(cd "$1" && pwd -P)"; pages="$(cd "$2" && pwd -P)"; mkdir -p "$3"; out="$(cd "$3" && pwd -P)"
tess=0; [[ "${4:-}" == --tesseract ]] && tess=1
shim="${SHIM:-$build/bench/direction_record_shim.so}"
jobs="${JOBS:-4}"

if [[ "${VKT_SANDBOX:-}" == 1 && "${ROTATION_SET_INSIDE:-}" == 1 ]]; then
  scan() {
    local file="$1" page_size="$2" name="${1%.pgm}"
    rm -f "$out/$name.rec" "$out/$name".rec.*.pbm
    printf 'sheets count=1 front=%s front_dpi=300 %s\n' "$pages/$file" "${SHEET_WORDS:-}" > "/tmp/$name.scenario"
    VKT_EMU_SCENARIO="/tmp/$name.scenario" VKT_DIRECTION_RECORD="$out/$name.rec" \
      scanimage -d "$device" --mode Gray --resolution 300 --source Simplex "--page size" "$page_size" \
      --rotation "${ROTATION:-Auto}" --format=pnm > "$out/$name.pnm" 2> "$out/$name.err" || echo "scan of $file failed" >&2
  }
  export -f scan
  device="$(scanimage -f '%d%n' | head -n 1)"
  export device pages out SHEET_WORDS
  while read -r file turns script face pt paper ink soft sheet page_size picture; do
    echo "$file $page_size"
  done < "$pages/pages.txt" | xargs -P "$jobs" -n 2 bash -c 'scan "$0" "$1"'
  exit 0
fi

export ROTATION="${ROTATION:-Auto}"
VKT_DIRECTION_LIBRARY="$build/lib/tqd.so" ROTATION_SET_INSIDE=1 \
  "$here/../tests/harness/sandbox.sh" --build "$build" --emulator --lsusb-emulated --lib "tqd.so=$shim" \
  -- "$here/rotation_auto_set.sh" "$build" "$pages" "$out"

if [[ $tess == 1 ]]; then
  while read -r file rest; do echo "$file"; done < "$pages/pages.txt" |
    xargs -P "$jobs" -I{} sh -c 'OMP_THREAD_LIMIT=1 /usr/bin/time -f "cpu %U %S" tesseract "'"$pages"'/{}" - --dpi 300 --psm 0 > "'"$out"'/{}.osd" 2>&1 || true'
fi

# The answer of a page: the first query that decided, as the core takes it.
summary="$out/summary.txt"; : > "$summary"
right=0; wrong=0; undecided=0; tr=0; tw=0; tu=0; total_us=0; n=0
while read -r file turns rest; do
  name="${file%.pgm}"
  ours=undecided; us=0
  if [[ -s "$out/$name.rec" ]]; then
    while read -r code dir spent; do
      us=$((us + spent))
      if [[ $ours == undecided && $code == 0 ]]; then ours=$dir; fi
    done < "$out/$name.rec"
  fi
  total_us=$((total_us + us)); n=$((n + 1))
  # A sheet without text (turn "none") is right when it is left as it is.
  judge() {
    if [[ $2 == none ]]; then [[ $1 == undecided || $1 == 0 ]] && echo right || echo wrong
    elif [[ $1 == undecided ]]; then echo undecided
    elif [[ $1 == "$2" ]]; then echo right
    else echo wrong; fi
  }
  case $(judge "$ours" "$turns") in
    right) right=$((right + 1)) ;; wrong) wrong=$((wrong + 1)) ;; *) undecided=$((undecided + 1)) ;;
  esac
  line="$file $turns $ours $((us / 1000))"
  if [[ $tess == 1 ]]; then
    t=undecided
    # Tesseract's "Orientation in degrees" is the clockwise turn of the text.
    o=$(sed -n 's/^Orientation in degrees: \([0-9]*\)/\1/p' "$out/$file.osd")
    [[ -n "$o" ]] && t=$o
    case $(judge "$t" "$turns") in
      right) tr=$((tr + 1)) ;; wrong) tw=$((tw + 1)) ;; *) tu=$((tu + 1)) ;;
    esac
    line="$line $t"
  fi
  echo "$line" >> "$summary"
done < "$pages/pages.txt"
echo "ours: right $right wrong $wrong undecided $undecided; direction queries $((total_us / n / 1000)) ms CPU a page" | tee -a "$summary"
if [[ $tess == 1 ]]; then
  cpu=$(cat "$out"/*.osd | awk '/^cpu/ {s += $2 + $3; k++} END {if (k) printf "%d", s * 1000 / k}')
  echo "tesseract: right $tr wrong $tw undecided $tu; $cpu ms CPU a page (process, with its start)" | tee -a "$summary"
fi
