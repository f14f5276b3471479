/*
 * The fixed-point library from C++ (windq7/fixmath.hpp): a point turned
 * about the origin in 16.16 arithmetic, its length and angle checked before
 * and after, beside the same product through the C name.
 *
 *   rotate_point [X Y DEGREES]     (default 3 4 30)
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "windq7/fixmath.h"
#include "windq7/fixmath.hpp"

namespace fx = windq7::fixed;

namespace {

// Conversions between the formats are explicit: X2Fix and Fix2X.
fx::Fixed ToFixed(double x) { return fx::Fixed(x); }
double FromFixed(fx::Fixed x) { return static_cast<double>(x); }

}  // namespace

int main(int argc, char **argv) {
    const double x = argc > 1 ? std::atof(argv[1]) : 3.0, y = argc > 2 ? std::atof(argv[2]) : 4.0;
    const double degrees = argc > 3 ? std::atof(argv[3]) : 30.0;
    if (argc != 1 && argc != 4) {
        std::fprintf(stderr, "usage: rotate_point [X Y DEGREES]\n");
        return 2;
    }

    // The angle in the library's radian, in which pi is FixPi.
    const fx::Fixed angle = ToFixed(degrees) * fx::FixPi / ToFixed(180.0);
    const fx::Fract sine = fx::FracSin(angle), cosine = fx::FracCos(angle);

    // x' = x cos - y sin, y' = x sin + y cos; a Fixed times a Fract is a
    // Fixed (the product scaled by 2^30, as FracMul does).
    const fx::Fixed px = ToFixed(x), py = ToFixed(y);
    const fx::Fixed rx = px * cosine - py * sine;
    const fx::Fixed ry = px * sine + py * cosine;

    std::printf("(%g, %g) turned by %g degrees: (%.4f, %.4f)\n", x, y, degrees, FromFixed(rx), FromFixed(ry));
    std::printf("length before %.4f, after %.4f\n", FromFixed(fx::FixHypot(px, py)), FromFixed(fx::FixHypot(rx, ry)));
    std::printf("angle before %.4f, after %.4f (library radians)\n", FromFixed(fx::FixATan2(px, py)),
                FromFixed(fx::FixATan2(rx, ry)));

    // The C name on raw words and the C++ operator are the same routine.
    const bool same = FIXMUL(px.raw(), py.raw()) == (px * py).raw();
    std::printf("FIXMUL and FixMul %s\n", same ? "agree" : "DISAGREE");

    // Against double arithmetic: within a few units of 2^-16 per step.
    const double turn = degrees * 3.14159265358979323846 / 180.0;
    const double ex = x * std::cos(turn) - y * std::sin(turn), ey = x * std::sin(turn) + y * std::cos(turn);
    const bool close = std::fabs(FromFixed(rx) - ex) < 1e-3 && std::fabs(FromFixed(ry) - ey) < 1e-3;
    if (!close) std::printf("expected about (%.4f, %.4f)\n", ex, ey);
    return same && close ? 0 : 1;
}
