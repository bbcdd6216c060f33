#!/usr/bin/env bash
# Installs the Debian packages that psyquant needs and a fresh machine lacks.
# Does nothing when they are all there. Never prompts.
set -euo pipefail

packages=(
  gemmi-dev            # pocketfft_hdronly.h, the FFT header
  pkg-config
  libmpfr-dev          # MPFR, the accurate phase of the elementary functions
)
# Extra packages named by the tools' and bindings' own lists.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for list in "$here"/packages.d/*.txt; do
  [ -e "$list" ] || continue
  while read -r package _; do
    case "$package" in ''|'#'*) continue ;; esac
    packages+=("$package")
  done < "$list"
done

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
