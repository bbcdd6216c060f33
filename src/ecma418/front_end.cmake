psyquant_add_subsystem(ecma_front_end
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/front_end_preprocessor.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/front_end_filter_bank.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/front_end_loudness.cc
  TEST_ONLY
    ${CMAKE_CURRENT_SOURCE_DIR}/front_end_whole.cc
  DEPENDS core fft)
