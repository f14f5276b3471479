# The module target WINDQ7: build/plugins/WINDQ7.so.
#
# resources/windq7.def and resources/windq7.rc are the single source of
# truth: the resource script is compiled into a .res image, and both the
# .res and the .def text travel inside the module in sections of their own,
# where the KERNEL loader reads the module's name, exports and resources.
# The .def also yields the linker version script, so the names of its export
# table are the module's only global symbols.

include(${PROJECT_SOURCE_DIR}/platform/kernel/EmbedModuleSections.cmake)

find_program(WINDQ7_RC NAMES llvm-rc llvm-rc-14 PATHS /usr/lib/llvm-14/bin REQUIRED)

set(WINDQ7_DEF ${PROJECT_SOURCE_DIR}/resources/windq7.def)
set(WINDQ7_RC_SOURCE ${PROJECT_SOURCE_DIR}/resources/windq7.rc)
set(WINDQ7_RES ${CMAKE_CURRENT_BINARY_DIR}/WINDQ7.res)
set(WINDQ7_MAP ${CMAKE_CURRENT_BINARY_DIR}/WINDQ7.map)

# The resource script is run through the C preprocessor first (for its
# #include and #defines), then compiled without a preprocessor of its own.
add_custom_command(
  OUTPUT ${WINDQ7_RES}
  COMMAND ${CMAKE_C_COMPILER} -E -P -x c -DRC_INVOKED -I ${PROJECT_SOURCE_DIR}/resources
          ${WINDQ7_RC_SOURCE} -o ${CMAKE_CURRENT_BINARY_DIR}/windq7.i.rc
  # llvm-rc also reads /x-style options, so a path such as /check/... would be
  # taken for its /C option: '--' ends the options before the input file.
  COMMAND ${WINDQ7_RC} -no-preprocess -fo ${WINDQ7_RES} -- ${CMAKE_CURRENT_BINARY_DIR}/windq7.i.rc
  DEPENDS ${WINDQ7_RC_SOURCE} ${PROJECT_SOURCE_DIR}/resources/windq7rc.h
  COMMENT "Compiling the resource script windq7.rc"
  VERBATIM)

add_custom_command(
  OUTPUT ${WINDQ7_MAP}
  COMMAND ${CMAKE_COMMAND} -DDEF=${WINDQ7_DEF} -DOUT=${WINDQ7_MAP} -P ${PROJECT_SOURCE_DIR}/cmake/DefToVersionScript.cmake
  DEPENDS ${WINDQ7_DEF} ${PROJECT_SOURCE_DIR}/cmake/DefToVersionScript.cmake
  COMMENT "Deriving the export list from windq7.def"
  VERBATIM)
add_custom_target(windq7_generated DEPENDS ${WINDQ7_RES} ${WINDQ7_MAP})

# The shell and the effect, as objects shared by the module and its tests.
add_library(windq7core OBJECT winuiwin.cpp wind.cpp)
target_include_directories(windq7core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(windq7core PUBLIC KERNEL USER windkernels)
set_target_properties(windq7core PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(WINDQ7 MODULE startup.cpp ${FIXM386_EXPORTS_SOURCE})
target_link_libraries(WINDQ7 PRIVATE windq7core fixm386)
add_dependencies(WINDQ7 windq7_generated)
set_target_properties(WINDQ7 PROPERTIES
  PREFIX ""
  OUTPUT_NAME WINDQ7
  LIBRARY_OUTPUT_DIRECTORY ${WINDQ7_PLUGIN_DIR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  BUILD_RPATH "$ORIGIN/../lib"
  INSTALL_RPATH "$ORIGIN/../.."
  LINK_DEPENDS ${WINDQ7_MAP})
# No unique symbols: unloading the module must really unload it, so that a
# new load starts from fresh module-wide state.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(WINDQ7 PRIVATE -fno-gnu-unique)
  target_compile_options(windq7core PRIVATE -fno-gnu-unique)
endif()
target_link_options(WINDQ7 PRIVATE -Wl,--version-script=${WINDQ7_MAP} -Wl,-z,defs)
windq7_embed_module_sections(TARGET WINDQ7 DEF ${WINDQ7_DEF} RES ${WINDQ7_RES})
