/* libfixmath's header conversions as out-of-line calls (peer_calls.h). */
#include "peer_calls.h"

double peer_fix16_to_dbl(fix16_t a) { return fix16_to_dbl(a); }

fix16_t peer_fix16_from_dbl(double a) { return fix16_from_dbl(a); }
