# Compares the dynamic symbols that LIBRARY defines with the pq_ functions
# that HEADER declares. Run as: cmake -DNM=... -DLIBRARY=... -DHEADER=... -P
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE nm_output RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

set(exported "")
string(REPLACE "\n" ";" nm_lines "${nm_output}")
foreach(line IN LISTS nm_lines)
  # "<address> <type> <name>[@@version]"; absolute version-node symbols
  # (type A) are not functions.
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^@ ]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND exported ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()

file(READ ${HEADER} header_text)
# The name may stand on the line after the return type.
string(REGEX MATCHALL "PQ_API[^;(]*[ *\n](pq_[a-z0-9_]+)[ ]*\\(" declarations "${header_text}")
set(declared "")
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "pq_[a-z0-9_]+[ ]*\\($" name "${declaration}")
  string(REGEX REPLACE "[ ]*\\($" "" name "${name}")
  list(APPEND declared ${name})
endforeach()

list(SORT exported)
list(REMOVE_DUPLICATES exported)
list(SORT declared)
list(REMOVE_DUPLICATES declared)
list(LENGTH declared declared_count)
if(declared_count EQUAL 0)
  message(FATAL_ERROR "no pq_ declarations found in ${HEADER}")
endif()

if(NOT exported STREQUAL declared)
  set(extra ${exported})
  list(REMOVE_ITEM extra ${declared})
  set(missing ${declared})
  if(exported)
    list(REMOVE_ITEM missing ${exported})
  endif()
  message(FATAL_ERROR "exports differ from the header\n  exported but not declared: ${extra}\n  declared but not exported: ${missing}")
endif()
message(STATUS "${declared_count} exports match the header")
