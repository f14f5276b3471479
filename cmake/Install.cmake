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
# (P/lib stands for CMAKE_INSTALL_LIBDIR, lib/x86_64-linux-gnu with the
# prefix /usr; WINDQ7_INSTALL_PRIVATEDIR and WINDQ7_INSTALL_PLUGINDIR are
# set at the top, for the programs that look there.)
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
# library with its C names (windq7/fixmath.h, and the typed C++ interface
# over them, windq7/fixmath.hpp), which finds KERNEL (the processor flags)
# in the project's folder.
set_target_properties(windq7fixmath PROPERTIES EXPORT_NAME fixmath INSTALL_RPATH "$ORIGIN/windq7")
set_target_properties(windq7_headers PROPERTIES EXPORT_NAME headers)
install(TARGETS windq7engine windq7fixmath windq7_headers EXPORT WINDQ7Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/windq7 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES engine/include/windq7/engine.h engine/include/windq7/engine.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/windq7)

# Manual pages made from the programs' own --help by help2man, so that they
# always say what the programs do: mvhost(1), mvhost-apply(1) for its
# apply command, windfx(1); environment, files and cross references from
# manpages.h2m.in.  help2man keeps --help's "Exit status:" block as a
# subsection of the one before it, so it is made a section of its own.
# Bash completion for both programs, made from their option tables
# (tools/completion).
find_program(WINDQ7_HELP2MAN help2man REQUIRED)
set(WINDQ7_MAN_DIR ${CMAKE_BINARY_DIR}/man)
configure_file(${PROJECT_SOURCE_DIR}/cmake/manpages.h2m.in ${WINDQ7_MAN_DIR}/manpages.h2m @ONLY)
set(help2man ${WINDQ7_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
    --include=${WINDQ7_MAN_DIR}/manpages.h2m)
# PAGE.1 from `PROGRAM HELP` (the help option, with the command before it);
# the apply command's page is named after the program by help2man, so its
# title and name line are renamed.
function(windq7_man_page page program help name)
  string(TOUPPER ${page} title)
  string(TOUPPER ${program} program_title)
  add_custom_command(OUTPUT ${WINDQ7_MAN_DIR}/${page}.1
    COMMAND ${help2man} --name ${name} --help-option ${help} --output ${WINDQ7_MAN_DIR}/${page}.raw
            $<TARGET_FILE:${program}>
    COMMAND sed -e "s/^\\.TH ${program_title} /.TH ${title} /" -e "s/^${program} \\\\- /${page} \\\\- /"
            -e "s/^\\.SS \"Exit status:\"$/.SH \"EXIT STATUS\"/"
            ${WINDQ7_MAN_DIR}/${page}.raw > ${WINDQ7_MAN_DIR}/${page}.1
    DEPENDS ${program} ${WINDQ7_MAN_DIR}/manpages.h2m VERBATIM)
endfunction()
windq7_man_page(mvhost mvhost "--help" "host for Miravel filter plug-ins")
windq7_man_page(mvhost-apply mvhost "apply --help" "filter image files with a plug-in")
windq7_man_page(windfx windfx "--help" "the Wind filter on whole images, on all processors")
add_custom_target(windq7_man_pages ALL
  DEPENDS ${WINDQ7_MAN_DIR}/mvhost.1 ${WINDQ7_MAN_DIR}/mvhost-apply.1 ${WINDQ7_MAN_DIR}/windfx.1)
install(FILES ${WINDQ7_MAN_DIR}/mvhost.1 ${WINDQ7_MAN_DIR}/mvhost-apply.1 ${WINDQ7_MAN_DIR}/windfx.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(program mvhost windfx)
  install(FILES ${CMAKE_BINARY_DIR}/completion/windq7
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

install(EXPORT WINDQ7Targets NAMESPACE WINDQ7:: DESTINATION ${WINDQ7_INSTALL_CMAKEDIR})
include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/WINDQ7Config.cmake.in
  ${CMAKE_BINARY_DIR}/WINDQ7Config.cmake INSTALL_DESTINATION ${WINDQ7_INSTALL_CMAKEDIR}
  PATH_VARS WINDQ7_INSTALL_PLUGINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/WINDQ7ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/WINDQ7Config.cmake ${CMAKE_BINARY_DIR}/WINDQ7ConfigVersion.cmake
        DESTINATION ${WINDQ7_INSTALL_CMAKEDIR})

# The pkg-config file finds the prefix from where it lies (so that the tree
# may be moved): two folders up from lib/pkgconfig, three from a
# multiarch lib/x86_64-linux-gnu/pkgconfig.
file(RELATIVE_PATH WINDQ7_PKGCONFIG_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" WINDQ7_PKGCONFIG_TO_PREFIX "${WINDQ7_PKGCONFIG_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/windq7.pc.in ${CMAKE_BINARY_DIR}/windq7.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/windq7.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
