/*
 * Every limit of the command line, stated once.  The programs check their
 * inputs against these before any work, and their messages and --help
 * quote them from here.
 */
#ifndef CMDLINE_LIMITS_H
#define CMDLINE_LIMITS_H

#include <cstdint>

namespace cmdline {

/* The plug-in's rectangles are 16-bit signed values, so no image side may
   exceed the largest of them; the engine keeps the same limit so that both
   programs accept exactly the same images. */
constexpr int32_t kMaxImageSide = 32767;

/* --rect coordinates are the plug-in's 16-bit rectangle fields. */
constexpr int32_t kMinRectCoordinate = -32768;
constexpr int32_t kMaxRectCoordinate = 32767;

/* --repeat: as many runs in a row as anyone asks for, short of a typo that
   would keep the program busy for days. */
constexpr int32_t kMaxRepeat = 1000000;

/* --max-memory, in megabytes: up to a terabyte. */
constexpr long kMaxMemoryMegabytes = 1L << 20;

/* --threads: more threads than this only cost memory for their bands. */
constexpr int32_t kMaxThreads = 1024;

}  // namespace cmdline

#endif
