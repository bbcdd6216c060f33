psyquant_add_test(ecma_front_end_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/front_end_preprocess_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/front_end_stream_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/front_end_filter_bank_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/front_end_loudness_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/ecma_tables_test.cc
  LIBRARIES psyquant_ecma_front_end)
