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
