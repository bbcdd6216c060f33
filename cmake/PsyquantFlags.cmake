# Compile options shared by every target of the project, as an interface
# target so that nothing is set globally.
add_library(psyquant_flags INTERFACE)

# Every result is fixed to its last bit by the order and grouping of its
# operations: -ffp-contract=off keeps the compiler from fusing a multiply and
# an add into one rounding, and -fno-fast-math from reassociating sums or
# replacing divisions by reciprocals. Never add -mfma, -mavx512f or
# -march=native here: GCC then fuses complex multiplications even under
# -ffp-contract=off (tests/abi checks the built library for such instructions).
target_compile_options(psyquant_flags INTERFACE
  -ffp-contract=off -fno-fast-math
  -Wall -Wextra
  $<$<BOOL:${PSYQUANT_WERROR}>:-Werror>)

if(PSYQUANT_SANITIZE)
  target_compile_options(psyquant_flags INTERFACE
    -fsanitize=${PSYQUANT_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(psyquant_flags INTERFACE -fsanitize=${PSYQUANT_SANITIZE})
endif()

# The hot loops are compiled for AVX2 and for the x86-64 baseline, the
# loader picking one at run time (src/core/lanes.h). OFF builds the baseline
# path only, so that CI can check that both give the same bits.
option(PSYQUANT_VECTOR_CLONES "Also compile the hot loops for AVX2, chosen at run time" ON)
if(NOT PSYQUANT_VECTOR_CLONES)
  target_compile_definitions(psyquant_flags INTERFACE PQ_NO_VECTOR_CLONES=1)
endif()
