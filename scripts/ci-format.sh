#!/usr/bin/env bash
# Fails when a C or C++ source of the project differs from what clang-format
# makes of it with the project's .clang-format. Lists the files that differ;
# `clang-format -i FILE` fixes one.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.h' | grep -v '^fuzz/corpus/')
differing=()
for file in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    differing+=("$file")
  fi
done
if [ ${#differing[@]} -ne 0 ]; then
  printf 'not formatted: %s\n' "${differing[@]}"
  echo "${#differing[@]} of ${#files[@]} files differ from clang-format"
  exit 1
fi
echo "all ${#files[@]} C and C++ files formatted"
