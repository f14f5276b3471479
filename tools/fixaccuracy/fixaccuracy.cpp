/*
 * Measures the accuracy of the library's sine, cosine and arc tangent on
 * both processor paths and prints a table of the largest error in units of
 * the last place: 2^-30 for FracSin and FracCos (Fract results), 2^-16 for
 * FixATan2 (a Fixed angle).
 *
 * The library measures angles in its own radian, in which pi is FixPi =
 * 3.1416015625.  The sine and cosine are compared with sin(x * pi / FixPi)
 * and cos(x * pi / FixPi), the true functions on the library's circle; the
 * arc tangent with atan2(x, y) * FixPi / pi, the true angle expressed in the
 * library's radian.  A second column compares the sine and cosine with
 * sin(x) and cos(x) of the argument read as true radians over one period,
 * to show the phase difference of the rounded pi.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "fixm386.h"
#include "force_path.h"

namespace fx = fixm386;

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kFixPi = 3.1416015625L;

struct Worst {
    long double err = 0;
    long double sum = 0;
    long long n = 0;
    int32_t atA = 0, atB = 0;
    void Add(long double e, int32_t a, int32_t b = 0) {
        e = std::fabs(e);
        sum += e;
        ++n;
        if (e > err) {
            err = e;
            atA = a;
            atB = b;
        }
    }
};

void Trig(bool use32, Worst &sinLib, Worst &cosLib, Worst &sinTrue, Worst &cosTrue) {
    fx::SetModel(use32 ? 1 : -1);
    const long double ulp = std::ldexp(1.0L, -30);
    // Every Fixed of one full period of the library's circle, both signs.
    for (int32_t x = -0x00064880; x <= 0x00064880; ++x) {
        const long double xv = x / 65536.0L;
        const long double s = fx::FracSin(x) * ulp, c = fx::FracCos(x) * ulp;
        sinLib.Add((s - std::sin(xv * kPi / kFixPi)) / ulp, x);
        cosLib.Add((c - std::cos(xv * kPi / kFixPi)) / ulp, x);
        sinTrue.Add((s - std::sin(xv)) / ulp, x);
        cosTrue.Add((c - std::cos(xv)) / ulp, x);
    }
}

void ATan(bool use32, Worst &w) {
    fx::SetModel(use32 ? 1 : -1);
    std::mt19937_64 rng(7);
    // Seeded points of every size and direction, and the points of a
    // circle of radius 2^20 at every 2^-12 of a turn.
    for (int i = 0; i < 2000000; ++i) {
        const uint64_t r = rng();
        const int shift = static_cast<int>(r % 31);
        const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(r >> 32)) >> shift;
        const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(r)) >> shift;
        if (x == 0 && y == 0) continue;
        const long double truth = std::atan2(static_cast<long double>(x), static_cast<long double>(y)) * kFixPi / kPi;
        w.Add(fx::FixATan2(y, x) / 65536.0L * 65536.0L - truth * 65536.0L, y, x);
    }
    for (int k = 0; k < 4096; ++k) {
        const long double t = 2 * kPi * k / 4096;
        const int32_t y = static_cast<int32_t>(std::lround(std::cos(t) * 1048576));
        const int32_t x = static_cast<int32_t>(std::lround(std::sin(t) * 1048576));
        const long double truth = std::atan2(static_cast<long double>(x), static_cast<long double>(y)) * kFixPi / kPi;
        w.Add(fx::FixATan2(y, x) - truth * 65536.0L, y, x);
    }
}

}  // namespace

int main() {
    std::printf("Largest error in units of the last place (Fract 2^-30 for sin/cos, Fixed 2^-16 for atan2)\n");
    std::printf("sin/cos reference: sin(x*pi/FixPi), cos(x*pi/FixPi), FixPi = 3.1416015625, every Fixed x in\n");
    std::printf("[-2*FixPi, 2*FixPi]; atan2 reference: atan2(x, y)*FixPi/pi, 2,000,000 seeded points + a circle\n\n");
    std::printf("%-10s %-6s %12s %12s %14s %16s\n", "routine", "path", "max ulp", "mean ulp", "at (raw)",
                "vs true radians");
    for (const bool use32 : {true, false}) {
        Worst sinLib, cosLib, sinTrue, cosTrue, atan;
        Trig(use32, sinLib, cosLib, sinTrue, cosTrue);
        ATan(use32, atan);
        const char *path = use32 ? "32-bit" : "16-bit";
        std::printf("%-10s %-6s %12.2Lf %12.3Lf %14X %16.0Lf\n", "FracSin", path, sinLib.err, sinLib.sum / sinLib.n,
                    static_cast<unsigned>(sinLib.atA), sinTrue.err);
        std::printf("%-10s %-6s %12.2Lf %12.3Lf %14X %16.0Lf\n", "FracCos", path, cosLib.err, cosLib.sum / cosLib.n,
                    static_cast<unsigned>(cosLib.atA), cosTrue.err);
        std::printf("%-10s %-6s %12.2Lf %12.3Lf %6X,%7X %16s\n", "FixATan2", path, atan.err, atan.sum / atan.n,
                    static_cast<unsigned>(atan.atA), static_cast<unsigned>(atan.atB), "-");
    }
    return 0;
}
