#!/usr/bin/env bash
# Builds the concurrency test with ThreadSanitizer and runs it: every export
# called from many threads at once. Any data race report fails the run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PSYQUANT_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${PSYQUANT_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPSYQUANT_SANITIZE=thread ${CI:+-DPSYQUANT_WERROR=ON} >/dev/null
cmake --build "$build" -j "$jobs" --target concurrency_tests

TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1" \
  "$build/tests/concurrency/concurrency_tests"
