# Installation, under a prefix P:
#   P/bin                      mvhost and windfx
#   P/lib                      the libraries for other programs: the engine's
#                              C interface (libwindq7engine) and the
#                              fixed-point library
#   P/lib/windq7               the platform layer (libKERNEL, libUSER), the
#                              project's own: programs and the module find it
#                              through their run paths
#   P/lib/windq7/plugins       the module, where mvhost looks for plug-ins
#   P/include/windq7           the public headers; platform/ beneath it
#   P/lib/cmake/WINDQ7         the CMake package (find_package(WINDQ7))
#   P/lib/pkgconfig/windq7.pc  the pkg-config file
# Every run path is relative ($ORIGIN), so the tree may be moved as a whole.
set(WINDQ7_INSTALL_PRIVATEDIR ${CMAKE_INSTALL_LIBDIR}/windq7)
set(WINDQ7_INSTALL_PLUGINDIR ${WINDQ7_INSTALL_PRIVATEDIR}/plugins)
set(WINDQ7_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/WINDQ7)

# The platform layer: USER finds KERNEL beside it.
set_target_properties(USER PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS KERNEL USER EXPORT WINDQ7Targets LIBRARY DESTINATION ${WINDQ7_INSTALL_PRIVATEDIR})
install(DIRECTORY platform/include/platform DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/windq7)

# The programs find the platform layer and the public libraries from bin/.
set_target_properties(mvhost windfx PROPERTIES INSTALL_RPATH "$ORIGIN/../${WINDQ7_INSTALL_PRIVATEDIR};$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS mvhost windfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The module finds the platform layer one folder up.  Copied anywhere else,
# it can be loaded by a program that already has the layer (mvhost does);
# a plain dlopen then reports the missing libKERNEL.so.
set_target_properties(WINDQ7 PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS WINDQ7 LIBRARY DESTINATION ${WINDQ7_INSTALL_PLUGINDIR})

# The libraries for other programs: the engine, and the fixed-point
# library with its C names (windq7/fixmath.h), which finds KERNEL (the
# processor flags) in the project's folder.  The C++ names of
# windq7/fixmath.hpp come from the static library fixm386 beside KERNEL,
# which WINDQ7::fixmath brings along, so that both headers work through
# the one target.
set_target_properties(windq7fixmath PROPERTIES EXPORT_NAME fixmath INSTALL_RPATH "$ORIGIN/windq7")
set_property(TARGET windq7fixmath APPEND PROPERTY INTERFACE_LINK_LIBRARIES $<INSTALL_INTERFACE:WINDQ7::fixm386>)
set_target_properties(windq7_headers PROPERTIES EXPORT_NAME headers)
install(TARGETS windq7engine windq7fixmath EXPORT WINDQ7Targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS fixm386 windq7_headers EXPORT WINDQ7Targets ARCHIVE DESTINATION ${WINDQ7_INSTALL_PRIVATEDIR})
install(DIRECTORY include/windq7 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES engine/include/windq7/engine.h engine/include/windq7/engine.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/windq7)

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
