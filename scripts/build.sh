#!/usr/bin/env bash
# Installs what is missing and builds psyquant into ./build (Release).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
build="${PSYQUANT_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  ${CI:+-DPSYQUANT_WERROR=ON} "$@"
cmake --build "$build"
