/*
 * The processor path the fixed-point routines of the Python package run on.
 *
 * The package offers both paths of every routine, so it sets the library's
 * processor flag itself, as the programs that compare the paths do.  The
 * extension links its own copy of the library, so the flag it sets is seen
 * by no other code in the process, not by the module WINDQ7 or
 * libwindq7fixmath should a program load them too.  Every call from Python
 * runs under the interpreter lock, which keeps one call's path from
 * changing under it.
 */
#ifndef WINDQ7_PYTHON_FIXMATH_PATHS_H
#define WINDQ7_PYTHON_FIXMATH_PATHS_H

#include "force_path.h"

namespace python {

/* Puts the 32-bit path (true) or the 16-bit path (false) in force. */
inline void UsePath(bool use32) { fixm386::SetModel(use32 ? 1 : -1); }

}  // namespace python

#endif
