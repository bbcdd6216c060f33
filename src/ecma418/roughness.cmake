# ECMA-418-2 roughness: modulation spectra of every band and block, block
# roughness, the frames with their output transform, the streaming engine,
# the one-shot exports and the analyser.
psyquant_add_subsystem(ecma_roughness
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/roughness_block.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/roughness_frames.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/roughness_spectrum.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/roughness_engine.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/roughness_export.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/roughness_analyser.cc
  TEST_ONLY
    ${CMAKE_CURRENT_SOURCE_DIR}/roughness_probes.cc
  DEPENDS ecma_front_end core fft)
