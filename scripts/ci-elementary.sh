#!/usr/bin/env bash
# The large run of the elementary functions against MPFR: 10^7 random
# arguments per function over the library's ranges, 10^6 over the whole
# double range and a wide near-midpoint search (tests/core/
# elementary_large_test.cc), in CTest shards over every core, within a time
# budget (PSYQUANT_ELEMENTARY_BUDGET_S seconds, 20 minutes by default).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PSYQUANT_BUILD_DIR:-$root/build}"
jobs="${PSYQUANT_JOBS:-$(nproc)}"
budget="${PSYQUANT_ELEMENTARY_BUDGET_S:-1200}"

[ -f "$build/build.ninja" ] || "$root/scripts/build.sh"
cmake --build "$build" -j "$jobs" --target elementary_large_tests

status=0
timeout "$budget" ctest --test-dir "$build" -C elementary_large -L elementary_large \
  --output-on-failure -j "$jobs" --timeout "$budget" || status=$?
if [ "$status" = 124 ]; then
  echo "the large run took more than its budget of $budget s" >&2
fi
exit "$status"
