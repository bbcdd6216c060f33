#!/usr/bin/env bash
# Rewrites tests/pinned/pins.txt from the outputs of the current build and
# prints the pins that changed. Only for a change of results made on
# purpose: the commit that changes pins says why in its message.
#
#   scripts/refresh-pins.sh                 # every pin
#   scripts/refresh-pins.sh 'roughness_ecma*'  # a gtest filter on the cases
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PSYQUANT_BUILD_DIR:-$root/build}"
jobs="${PSYQUANT_JOBS:-$(nproc)}"
pins="$root/tests/pinned/pins.txt"

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$jobs" --target pinned_tests

filter='*'
if [ $# -gt 0 ]; then
  filter="Outputs/Pinned.OutputsMatchTheirPins/$1"
fi
PSYQUANT_REFRESH_PINS=1 "$build/tests/pinned/pinned_tests" --gtest_filter="$filter" --gtest_brief=1

# Which pins moved: a key (export signal field) on a removed and an added
# line changed its digest; on one side only, it appeared or went away.
cd "$root"
if git diff --quiet -- "$pins"; then
  echo "no pin changed"
  exit 0
fi
changes=$(git diff -U0 -- "$pins" | awk '
  /^-[^-]/ { key = $1 " " $2 " " $3; sub(/^-/, "", key); old[key] = 1 }
  /^\+[^+]/ { key = $1 " " $2 " " $3; sub(/^\+/, "", key); new[key] = 1 }
  END {
    for (k in old) print ((k in new) ? "changed: " : "removed: ") k
    for (k in new) if (!(k in old)) print "added:   " k
  }' | sort)
echo "$changes"
echo "$(grep -c '^changed' <<<"$changes") changed, $(grep -c '^added' <<<"$changes") added," \
  "$(grep -c '^removed' <<<"$changes") removed; git diff $pins shows the values"
