# Checks that BINARY takes no transcendental function from the C library:
# its dynamic symbol table imports none of them (so every call binds to the
# library's own, correctly rounded, functions at link time), and, with
# DEFINES, that it defines each function named there itself and does not
# export it (an exported sin would replace libm's in the shared libraries
# the program loads).
# Run as: cmake -DNM=... -DBINARY=... [-DDEFINES=sin;cos;...] -P
execute_process(COMMAND ${NM} -D --undefined-only ${BINARY}
  OUTPUT_VARIABLE undefined_output RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "nm -D failed on ${BINARY}")
endif()

# The C library's transcendental functions in double, float and long double,
# and glibc's internal _finite entry points.
set(transcendental
  "^(exp|expm1|exp2|exp10|log|log1p|log2|log10|pow|sin|cos|sincos|tan|asin|acos|atan|atan2|hypot|cabs|sinh|cosh|tanh|asinh|acosh|atanh|cbrt|erf|erfc|lgamma|tgamma)[fl]?$|^__.*_finite$")

set(imported "")
string(REPLACE "\n" ";" lines "${undefined_output}")
foreach(line IN LISTS lines)
  # "                 U name@VERSION" or "w name"
  if(line MATCHES "^ +[UwV] ([^@ ]+)")
    if(CMAKE_MATCH_1 MATCHES "${transcendental}")
      list(APPEND imported ${CMAKE_MATCH_1})
    endif()
  endif()
endforeach()
if(imported)
  message(FATAL_ERROR "${BINARY} imports from the C library: ${imported}")
endif()

if(DEFINES)
  execute_process(COMMAND ${NM} --defined-only ${BINARY}
    OUTPUT_VARIABLE defined_output RESULT_VARIABLE nm_result)
  if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${BINARY}")
  endif()
  # A newline before the first line too, so that every line starts with one.
  set(defined_output "\n${defined_output}")
  set(missing "")
  foreach(name IN LISTS DEFINES)
    if(NOT defined_output MATCHES "\n[0-9a-fA-F]+ [Tt] ${name}\n")
      list(APPEND missing ${name})
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "${BINARY} does not define its own: ${missing}")
  endif()
  execute_process(COMMAND ${NM} -D --defined-only ${BINARY}
    OUTPUT_VARIABLE exported_output RESULT_VARIABLE nm_result)
  if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "nm -D failed on ${BINARY}")
  endif()
  set(exported_output "\n${exported_output}")
  set(exported "")
  foreach(name IN LISTS DEFINES)
    if(exported_output MATCHES "\n[0-9a-fA-F]+ [A-Za-z] ${name}\n")
      list(APPEND exported ${name})
    endif()
  endforeach()
  if(exported)
    message(FATAL_ERROR "${BINARY} exports its own: ${exported}")
  endif()
endif()
message(STATUS "${BINARY} takes no transcendental function from the C library")
