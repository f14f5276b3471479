/*
 * Compiled by the tests twice, never linked: as it stands it must compile;
 * with PASS_A_FRACT, which hands a Fract to a routine that takes a Fixed, the
 * compiler must refuse it.
 */
#include "windq7/fixmath.hpp"

namespace fx = windq7::fixed;

fx::Fract SineOf(fx::Fixed angle, fx::Fract other) {
#ifdef PASS_A_FRACT
    return fx::FracSin(other);
#else
    return fx::FracSin(angle) * other;
#endif
}
