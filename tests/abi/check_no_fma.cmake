# Fails when LIBRARY contains a fused multiply-add instruction. A fused
# multiply-add rounds once where the library's arithmetic rounds twice, so a
# single one changes results in their last bits. GCC forms them in complex
# arithmetic under -mfma or -march=native even with -ffp-contract=off.
# Run as: cmake -DOBJDUMP=... -DLIBRARY=... -P check_no_fma.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE disassembly RESULT_VARIABLE objdump_result)
if(NOT objdump_result EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t](vfn?m(add|sub)[a-z0-9]*)[ \t]" fused "${disassembly}")
list(LENGTH fused fused_count)
if(fused_count GREATER 0)
  list(REMOVE_DUPLICATES fused)
  message(FATAL_ERROR "${LIBRARY} holds ${fused_count} fused multiply-add instructions: ${fused}")
endif()
message(STATUS "no fused multiply-add instruction in ${LIBRARY}")
