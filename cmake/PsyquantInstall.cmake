# Install rules: the shared library, its header, a CMake package config with
# a version file, and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS psyquant EXPORT psyquantTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/psyquant.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(PSYQUANT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/psyquant)
install(EXPORT psyquantTargets NAMESPACE psyquant:: DESTINATION ${PSYQUANT_CMAKE_DIR})
configure_package_config_file(cmake/psyquantConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/psyquantConfig.cmake
  INSTALL_DESTINATION ${PSYQUANT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/psyquantConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/psyquantConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/psyquantConfigVersion.cmake
  DESTINATION ${PSYQUANT_CMAKE_DIR})

if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PSYQUANT_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(PSYQUANT_PC_LIBDIR "\${exec_prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(PSYQUANT_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(PSYQUANT_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# The prefix is found from the .pc file's own place, so that a copy installed
# with `cmake --install --prefix` elsewhere is still described correctly.
file(RELATIVE_PATH PSYQUANT_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
set(PSYQUANT_PC_PREFIX "\${pcfiledir}/${PSYQUANT_PC_UP}")
configure_file(cmake/psyquant.pc.in ${CMAKE_CURRENT_BINARY_DIR}/psyquant.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/psyquant.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
