# ECMA-418-2 roughness: the block stage, the frame stage, the modulation
# spectra and the exports.
psyquant_add_test(ecma_roughness_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/roughness_block_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/roughness_frames_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/roughness_spectrum_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/roughness_export_test.cc
  LIBRARIES psyquant_ecma_roughness)
# The streaming analyser, against the one-shot export and the pinned outputs.
psyquant_add_test(ecma_roughness_stream_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/roughness_stream_test.cc
  LIBRARIES psyquant_internal)
target_compile_definitions(ecma_roughness_stream_tests PRIVATE
  PQ_PINS_FILE="${PROJECT_SOURCE_DIR}/tests/pinned/pins.txt")
