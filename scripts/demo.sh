#!/usr/bin/env bash
# Set-up, build, and the main job on built-in example sounds.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
build="${PSYQUANT_BUILD_DIR:-$root/build}"
if [ -x "$build/tools/psyquant" ]; then
  "$build/tools/psyquant" demo
else
  "$build/examples/psyquant_example"
fi
