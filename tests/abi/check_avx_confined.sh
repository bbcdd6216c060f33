#!/bin/sh
# The library ships for baseline x86-64: AVX registers may appear only in the
# paths chosen at run time where the processor has AVX2, namely the vector
# clones ("[clone .avx2...]") and the AVX2 instance of the transforms
# (namespace pq::fft_avx2). Any other function holding them would fault on
# an older processor.
# Usage: check_avx_confined.sh OBJDUMP LIBRARY
set -eu
objdump=$1
library=$2
"$objdump" -d -C --no-show-raw-insn "$library" | awk '
  /^[0-9a-f]+ <.*>:$/ { function_name = $0; next }
  /%ymm|%zmm/ {
    if (function_name ~ /\.avx2/ || function_name ~ /pq::fft_avx2::/) next
    if (!(function_name in reported)) { reported[function_name] = 1; print "AVX outside an AVX2 path: " function_name; bad = 1 }
  }
  END { exit bad }'
