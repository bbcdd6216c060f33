psyquant_add_test(ecma_tonality_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tonal_interface_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tonal_stages_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tonal_lanes_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tonal_stream_test.cc
  LIBRARIES psyquant_ecma_tonality)
# The analyser against the pinned outputs of the one-shot export.
psyquant_add_test(ecma_tonality_stream_pinned_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tonal_stream_pinned_test.cc
  LIBRARIES psyquant_ecma_tonality)
target_compile_definitions(ecma_tonality_stream_pinned_tests PRIVATE
  PQ_PINS_FILE="${CMAKE_SOURCE_DIR}/tests/pinned/pins.txt")
# Refused worker threads of the analyser, with thread creation and the
# allocation functions wrapped at link time.
psyquant_add_test(ecma_tonality_thread_refusal_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tonal_thread_refusal_test.cc
  LIBRARIES psyquant_ecma_tonality)
target_link_options(ecma_tonality_thread_refusal_tests PRIVATE LINKER:--wrap=pthread_create
  LINKER:--wrap=malloc LINKER:--wrap=calloc LINKER:--wrap=aligned_alloc LINKER:--wrap=free)
target_link_libraries(ecma_tonality_thread_refusal_tests PRIVATE psyquant_refusal_wraps)
