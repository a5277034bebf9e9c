#!/bin/bash
# Fails when a test that did not run (skipped, disabled, not built) is not
# listed with its reason in allowed_skips.txt.
#
#   check_skips.sh CTEST_OUTPUT [ALLOWED_LIST]
#
# CTEST_OUTPUT is what ctest printed; its "The following tests did not
# run:" block names each test as "<number> - <name> (<why>)".
set -uo pipefail
output="$1"
allowed="${2:-$(dirname "${BASH_SOURCE[0]}")/allowed_skips.txt}"
[[ -r "$output" ]] || { echo "check_skips: cannot read $output" >&2; exit 2; }
[[ -r "$allowed" ]] || { echo "check_skips: cannot read $allowed" >&2; exit 2; }

declare -A reasons=()
while IFS=$'\t' read -r name reason; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  reasons["$name"]="$reason"
done <"$allowed"

unlisted=0
while IFS= read -r line; do
  if [[ "$line" =~ ^[[:space:]]+[0-9]+\ -\ (.+)\ \(([^\)]*)\)$ ]]; then
    name="${BASH_REMATCH[1]}" why="${BASH_REMATCH[2]}"
    if [[ -n "${reasons[$name]+x}" ]]; then
      echo "not run ($why), allowed: $name: ${reasons[$name]}" >&2
    else
      echo "check_skips: $name did not run ($why) and is not in $allowed" >&2
      unlisted=$((unlisted + 1))
    fi
  fi
done < <(sed -n '/^The following tests did not run:/,/^[^[:space:]]/p' "$output")
[[ $unlisted -eq 0 ]]
