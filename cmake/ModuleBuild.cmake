# Building modules the KERNEL loader opens: resource scripts compiled to .res
# images, and module targets that carry their definition and resources.
include(${CMAKE_CURRENT_LIST_DIR}/EmbedModuleSections.cmake)

find_program(WINDQ7_RC NAMES llvm-rc llvm-rc-14 PATHS /usr/lib/llvm-14/bin REQUIRED)

# windq7_compile_resources(OUTPUT file.res SOURCE file.rc [INCLUDES dir...] [DEPENDS file...])
#
# Runs the resource script through the C preprocessor (for its #include and
# #defines) and compiles the result with llvm-rc, which then needs no
# preprocessor of its own.  A custom target named after the .res file
# (NAME_res) lets targets in other folders depend on it.
function(windq7_compile_resources)
  cmake_parse_arguments(RC "" "OUTPUT;SOURCE" "INCLUDES;DEPENDS" ${ARGN})
  if(NOT RC_OUTPUT OR NOT RC_SOURCE)
    message(FATAL_ERROR "windq7_compile_resources: OUTPUT and SOURCE are both needed")
  endif()
  get_filename_component(source "${RC_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(output "${RC_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(name "${output}" NAME_WE)
  set(preprocessed "${CMAKE_CURRENT_BINARY_DIR}/${name}.i.rc")
  set(includes "")
  foreach(dir IN LISTS RC_INCLUDES)
    list(APPEND includes -I "${dir}")
  endforeach()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_C_COMPILER} -E -P -x c -DRC_INVOKED ${includes} "${source}" -o "${preprocessed}"
    # llvm-rc also reads /x-style options, so a path such as /check/... would
    # be taken for its /C option: '--' ends the options before the input.
    COMMAND ${WINDQ7_RC} -no-preprocess -fo "${output}" -- "${preprocessed}"
    DEPENDS "${source}" ${RC_DEPENDS}
    COMMENT "Compiling the resource script ${name}.rc"
    VERBATIM)
  add_custom_target(${name}_res DEPENDS "${output}")
endfunction()

# windq7_add_module(TARGET t OUTPUT_NAME NAME DEF file.def RC file.rc
#                   [RC_INCLUDES dir...] [RC_DEPENDS file...] SOURCES file...
#                   [DIRECTORY dir])
#
# A module as the loader opens it: a shared object NAME.so (in DIRECTORY,
# else this folder of the build tree) whose definition text and compiled
# resources travel inside it.  The .res image's path is kept in the target's
# WINDQ7_RES property.
function(windq7_add_module)
  cmake_parse_arguments(MOD "" "TARGET;OUTPUT_NAME;DEF;RC;DIRECTORY" "RC_INCLUDES;RC_DEPENDS;SOURCES" ${ARGN})
  if(NOT MOD_TARGET OR NOT MOD_OUTPUT_NAME OR NOT MOD_DEF OR NOT MOD_RC OR NOT MOD_SOURCES)
    message(FATAL_ERROR "windq7_add_module: TARGET, OUTPUT_NAME, DEF, RC and SOURCES are all needed")
  endif()
  if(NOT MOD_DIRECTORY)
    set(MOD_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(res "${CMAKE_CURRENT_BINARY_DIR}/${MOD_OUTPUT_NAME}.res")
  windq7_compile_resources(OUTPUT "${res}" SOURCE "${MOD_RC}" INCLUDES ${MOD_RC_INCLUDES} DEPENDS ${MOD_RC_DEPENDS})
  add_library(${MOD_TARGET} MODULE ${MOD_SOURCES})
  set_target_properties(${MOD_TARGET} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${MOD_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY "${MOD_DIRECTORY}"
    WINDQ7_RES "${res}")
  windq7_embed_module_sections(TARGET ${MOD_TARGET} DEF "${MOD_DEF}" RES "${res}")
endfunction()
