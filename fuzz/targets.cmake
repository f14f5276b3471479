# The fuzz targets, listed once.  fuzz/CMakeLists.txt builds each under
# libFuzzer, tests/fuzz/CMakeLists.txt builds each with a plain main that
# replays its seed corpus, and the fuzz build writes the list to
# fuzz/targets.txt in the build tree for scripts/test, which runs every
# target in it.  Each consumer defines windq7_fuzz_target() before it
# includes this file:
#
#   windq7_fuzz_target(NAME SOURCE file.cpp CORPUS folder-under-corpus/
#                      [TIMEOUT seconds an input may take]
#                      [KERNELS the row-kernel library whose path it checks]
#                      [LIBS ...] [INCLUDES folders] [DEFINES ...] [DEPENDS targets])

# The fast row kernels against the reference kernels, on each instruction-
# set path.  The reference Stagger walks a rising row from every start, so
# a row of tens of thousands of pixels takes a minute under the sanitizers.
windq7_fuzz_target(kernel_fuzz SOURCE kernel_fuzz.cpp CORPUS kernel TIMEOUT 120 KERNELS windkernels)
windq7_fuzz_target(kernel_fuzz_sse2 SOURCE kernel_fuzz.cpp CORPUS kernel TIMEOUT 120 KERNELS windkernels_sse2)
windq7_fuzz_target(kernel_fuzz_scalar SOURCE kernel_fuzz.cpp CORPUS kernel TIMEOUT 120 KERNELS windkernels_scalar)

# Outside input: image files as the programs read them, their metadata
# blocks, and each writer given any metadata to keep.
windq7_fuzz_target(image_fuzz SOURCE image_fuzz.cpp CORPUS image LIBS cmdline)
windq7_fuzz_target(metadata_fuzz SOURCE metadata_fuzz.cpp CORPUS metadata LIBS imageio
                   INCLUDES imageio/formats)
foreach(writer png jpeg tiff webp)
  windq7_fuzz_target(${writer}_metadata_fuzz SOURCE writer_metadata_fuzz.cpp CORPUS writer_metadata LIBS imageio
                     DEFINES WRITER_FORMAT=${writer})
endforeach()

# The remembered-settings file, the module file's sections, the dialog
# template parser, and the plug-in protocol through a host that loads the
# real module (the tests' KERNEL hooks count its live blocks).
windq7_fuzz_target(settings_fuzz SOURCE settings_fuzz.cpp CORPUS settings LIBS mvhostsettings)
windq7_fuzz_target(module_fuzz SOURCE module_fuzz.cpp CORPUS module LIBS KERNEL INCLUDES platform/kernel)
windq7_fuzz_target(dialog_template_fuzz SOURCE dialog_template_fuzz.cpp CORPUS dialog_template LIBS USER
                   INCLUDES platform/user)
windq7_fuzz_target(protocol_fuzz SOURCE protocol_fuzz.cpp CORPUS protocol LIBS pluginhost KERNEL_testing
                   DEFINES "WINDQ7_MODULE_PATH=\"$<TARGET_FILE:WINDQ7>\"" DEPENDS WINDQ7)
