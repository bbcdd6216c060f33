# Compile options shared by every target of the project, as an interface
# target so that nothing is set globally.
add_library(psyquant_flags INTERFACE)

# The metrics are specified to the last bit: no fused multiply-add
# contraction and no value-changing optimisation.
target_compile_options(psyquant_flags INTERFACE
  -ffp-contract=off -fno-fast-math
  -Wall -Wextra
  $<$<BOOL:${PSYQUANT_WERROR}>:-Werror>)

if(PSYQUANT_SANITIZE)
  target_compile_options(psyquant_flags INTERFACE
    -fsanitize=${PSYQUANT_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(psyquant_flags INTERFACE -fsanitize=${PSYQUANT_SANITIZE})
endif()
