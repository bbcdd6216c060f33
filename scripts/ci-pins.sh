#!/usr/bin/env bash
# Builds the library for the x86-64 baseline only (no AVX2 clones of the hot
# loops) and runs the pinned outputs against it: every build must give the
# same bits as the committed pins, which the default build checks with its
# AVX2 path on a machine that has AVX2.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PSYQUANT_BASELINE_BUILD_DIR:-$root/build-baseline}"
jobs="${PSYQUANT_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPSYQUANT_VECTOR_CLONES=OFF ${CI:+-DPSYQUANT_WERROR=ON} >/dev/null
cmake --build "$build" -j "$jobs" --target pinned_tests

# No function of the library may be compiled for several instruction sets.
clones=$(nm "$build/src/libpsyquant.so" | grep -c '\.avx2$' || true)
if [ "$clones" != 0 ]; then
  echo "the baseline build still holds AVX2 clones" >&2
  exit 1
fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '^(Outputs/Pinned|PinsFile|Digest)'
