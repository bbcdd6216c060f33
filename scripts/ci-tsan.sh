#!/usr/bin/env bash
# Builds the concurrency test with ThreadSanitizer and runs it: every export
# called from many threads at once, each result compared bit for bit with the
# same call made alone. Any data race report fails the run. The pinned
# outputs run in the same build.
#
# Built with clang: g++ instruments the resolvers of functions compiled for
# several instruction sets (target_clones), which the dynamic loader runs
# before the ThreadSanitizer runtime is up, so a g++ build dies at start-up.
# Warnings are not errors here; the g++ builds hold that line.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PSYQUANT_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${PSYQUANT_JOBS:-$(nproc)}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPSYQUANT_SANITIZE=thread >/dev/null
cmake --build "$build" -j "$jobs" --target concurrency_tests core_tests pinned_tests

export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
"$build/tests/concurrency/concurrency_tests"
# The analysers' worker pool: start, run, stop and join.
"$build/tests/core/core_tests" --gtest_filter='WorkerPool*'
# The single-version build of clang must give the same bits as every other.
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '^(Outputs/Pinned|PinsFile|Digest)'

