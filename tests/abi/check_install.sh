#!/usr/bin/env bash
# Installs the built tree into a scratch prefix, then builds and runs a small
# consumer twice: once through pkg-config, once through find_package.
set -euo pipefail
build_dir=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build_dir" --prefix "$scratch/prefix" --component Unspecified >/dev/null
libdir=$(find "$scratch/prefix" -name 'libpsyquant.so' -printf '%h\n' | head -n 1)
export PKG_CONFIG_PATH="$libdir/pkgconfig"

# pkg-config
flags=$(pkg-config --cflags --libs psyquant)
cc -std=c99 -pedantic -Werror "$source_dir/consumer.c" $flags -o "$scratch/by_pkg_config"
LD_LIBRARY_PATH="$libdir" "$scratch/by_pkg_config"

# find_package
cmake -S "$source_dir" -B "$scratch/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
LD_LIBRARY_PATH="$libdir" "$scratch/consumer/consumer"
