/*
 * The C entry points of the fixed-point library under their upper-case
 * names, each forwarding to the library's routine: one definition per line
 * of the routine list in fixmath.h.  These objects go into the module
 * WINDQ7 and into the shared library windq7fixmath, so that both export the
 * same code.
 */
#include "fixm386.h"
#include "windq7/fixmath.h"

namespace fx = fixm386;

/* Only these definitions are visible outside the module or the library; a
   void routine (LONGMUL) returns its call, which C++ allows. */
#define FIXM386_EXPORT(result, NAME, Name, params, args) \
    extern "C" __attribute__((visibility("default"))) result NAME params { return fx::Name args; }
WINDQ7_FIXMATH_ROUTINES(FIXM386_EXPORT)
#undef FIXM386_EXPORT
