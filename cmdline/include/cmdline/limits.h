/*
 * Every limit of the command line, stated once.  The programs check their
 * inputs against these before any work, and their messages and --help
 * quote them from here.
 */
#ifndef CMDLINE_LIMITS_H
#define CMDLINE_LIMITS_H

#include <cstdint>

namespace cmdline {

/* The sides of an image are the filter's own limit, WINDQ7_MAX_SIDE
   (windq7/wind.h), which the engine keeps too, so that both programs
   accept exactly the same images. */

/* --rect coordinates are the plug-in's 16-bit rectangle fields. */
constexpr int32_t kMinRectCoordinate = INT16_MIN;
constexpr int32_t kMaxRectCoordinate = INT16_MAX;

/* --repeat: as many runs in a row as anyone asks for, short of a typo that
   would keep the program busy for days. */
constexpr int32_t kMaxRepeat = 1000000;

/* --max-memory, in megabytes: up to a terabyte. */
constexpr long kMaxMemoryMegabytes = 1L << 20;

}  // namespace cmdline

#endif
