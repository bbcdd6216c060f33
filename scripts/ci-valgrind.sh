#!/usr/bin/env bash
# Runs one representative call of every export under valgrind's memcheck:
# any invalid access, use of an uninitialised value or leak fails the run.
# Uses the Release build of scripts/build.sh (./build unless PSYQUANT_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PSYQUANT_BUILD_DIR:-$root/build}"
[ -f "$build/build.ninja" ] || "$root/scripts/build.sh"
cmake --build "$build" --target representative_calls

valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --quiet \
  "$build/tests/reliability/representative_calls"
