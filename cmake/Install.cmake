# Installation: mvhost in bin/, the platform libraries in lib/, the module
# in the plug-ins folder mvhost searches (lib/windq7/plugins), the public
# headers, a CMake package (find_package(WINDQ7)) and a pkg-config file.
set(WINDQ7_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/windq7/plugins)
set(WINDQ7_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/WINDQ7)

install(TARGETS KERNEL USER fixm386 windq7_headers EXPORT WINDQ7Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set_target_properties(mvhost PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS mvhost windfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS WINDQ7 LIBRARY DESTINATION ${WINDQ7_INSTALL_PLUGINDIR})
set_target_properties(KERNEL USER PROPERTIES INSTALL_RPATH "$ORIGIN")

install(DIRECTORY include/windq7 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY platform/include/platform DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT WINDQ7Targets NAMESPACE WINDQ7:: DESTINATION ${WINDQ7_INSTALL_CMAKEDIR})
include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/WINDQ7Config.cmake.in
  ${CMAKE_BINARY_DIR}/WINDQ7Config.cmake INSTALL_DESTINATION ${WINDQ7_INSTALL_CMAKEDIR}
  PATH_VARS WINDQ7_INSTALL_PLUGINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/WINDQ7ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/WINDQ7Config.cmake ${CMAKE_BINARY_DIR}/WINDQ7ConfigVersion.cmake
        DESTINATION ${WINDQ7_INSTALL_CMAKEDIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/windq7.pc.in ${CMAKE_BINARY_DIR}/windq7.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/windq7.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
