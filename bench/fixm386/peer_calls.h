/*
 * libfixmath's conversions to and from double, which its header defines as
 * inline functions, as calls: compiled in a file of their own, so that the
 * benchmark calls them as it calls every other routine of either library.
 */
#ifndef WINDQ7_BENCH_FIXM386_PEER_CALLS_H
#define WINDQ7_BENCH_FIXM386_PEER_CALLS_H

#include <libfixmath/fix16.h>

#ifdef __cplusplus
extern "C" {
#endif

double peer_fix16_to_dbl(fix16_t a);
fix16_t peer_fix16_from_dbl(double a);

#ifdef __cplusplus
}
#endif

#endif
