psyquant_add_test(ecma_tonality_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tonal_interface_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tonal_stages_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tonal_stream_test.cc
  LIBRARIES psyquant_ecma_tonality)
