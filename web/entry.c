/*
 * The WebAssembly module holds the engine's C interface (windq7/engine.h)
 * and nothing of its own: its exports are the interface's calls, listed in
 * CMakeLists.txt.  This file only gives the module a source and makes sure
 * the calls exist.
 */
#include "windq7/engine.h"

typedef int (*FilterRowsCall)(uint8_t *, ptrdiff_t, int, int, int, int, int, int, int, uint32_t *, int);
typedef uint32_t (*AdvanceStateCall)(uint32_t, int, int64_t);

/* Taken by address so the linker keeps them whatever it is told. */
const FilterRowsCall windq7_web_filter_rows = windq7_filter_rows;
const AdvanceStateCall windq7_web_advance_state = windq7_advance_state;
