psyquant_add_subsystem(ecma_tonality
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tonal_analysis.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tonal_analyser.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tonal_engine.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tonal_acf.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tonal_components.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/tonal_combine.cc
  DEPENDS ecma_front_end core fft)
