# ECMA-418-2 roughness: the block stage, the frame stage, the modulation
# spectra and the exports.
psyquant_add_test(ecma_roughness_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/roughness_block_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/roughness_frames_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/roughness_spectrum_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/roughness_export_test.cc
  LIBRARIES psyquant_ecma_roughness)
