psyquant_add_subsystem(ecma_tonality
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tonal_analysis.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tonal_analyser.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tonal_engine.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tonal_acf.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tonal_components.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tonal_combine.cc
  DEPENDS ecma_front_end core fft)
# The autocorrelation normalisation takes two square roots per lag in vector
# lanes; only without errno (which no caller reads) does the compiler form
# them as one vector instruction rather than a scalar call each. No value
# changes: a square root is correctly rounded either way.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/tonal_acf.cc
  PROPERTIES COMPILE_OPTIONS -fno-math-errno)
