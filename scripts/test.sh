#!/usr/bin/env bash
# Set-up, build, and every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
build="${PSYQUANT_BUILD_DIR:-$root/build}"
ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$(nproc)"
