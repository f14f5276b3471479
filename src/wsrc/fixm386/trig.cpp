/*
 * Trigonometry in the library's own radian (pi = FixPi = 3.1416015625):
 * FracSin and FracCos through their shared body SinCos, and FixATan2.
 *
 * Every product is a FracMul, every ratio a FracDiv and the half-angle
 * root a FracSqrt, so the results follow the path that mFlag selects.  The
 * path is read once at the top and the bodies are instantiated for each,
 * which gives exactly the results of calling the exported operations one by
 * one (mFlag cannot change within a call) without a path choice per step.
 *
 * Accuracy, measured by tools/fixaccuracy (docs/fixmath.md): FracSin and
 * FracCos are within 2.3 units of 2^-30 of sin and cos of x * pi / FixPi
 * for every Fixed of a period (the series coefficients absorb the factor
 * pi / FixPi); FixATan2 is within 1 unit of 2^-16 of the true angle
 * expressed in the library's radian.
 */
#include "fixm386.h"

namespace fixm386 {

namespace {

constexpr uint32_t kFixPi4 = FixPi4;  // 51472, the width of an octant
constexpr int32_t kOne = 0x40000000;  // 1.0 as a Fract

constexpr int32_t SinTerms[5] = {0x00171DBD, static_cast<int32_t>(0xFE5FE81Cu), 0x11110135,
                                 static_cast<int32_t>(0xAAAADA3Eu), 0x7FFFE836};
constexpr int32_t CosTerms[6] = {static_cast<int32_t>(0xFFFB6075u), 0x006805E6,
                                 static_cast<int32_t>(0xFA4FAB52u), 0x2AAA8AF3,
                                 static_cast<int32_t>(0x80002F94u), 0x40000000};
constexpr int32_t Coeff[5] = {0x071C71C7, static_cast<int32_t>(0xF6DB6DB7u), 0x0CCCCCCD,
                              static_cast<int32_t>(0xEAAAAAABu), 0x40000000};

/* Plain 32-bit additions that wrap, as the processor's do. */
inline int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

template <bool use32>
inline int32_t Mul(int32_t a, int32_t b) {
    return use32 ? ScaledMul32<30>(a, b) : FracMul16(a, b);
}
template <bool use32>
inline int32_t Div(int32_t a, int32_t b) {
    return use32 ? ScaledDiv32<30>(a, b) : FracDiv16(a, b);
}
template <bool use32>
inline int32_t Sqrt(int32_t x) {
    const uint64_t n = uint64_t{static_cast<uint32_t>(x)} << 30;
    return static_cast<int32_t>(use32 ? QuadRoot32(n) : QuadRoot16(n));
}

/* The octant and the angle within it, from one unsigned division of the
   magnitude by FixPi4 (the quotient is below 65536), and alpha, half the
   angle r / 65536 as a Fract. */
struct Octant {
    unsigned octant;
    int32_t alpha;
};
inline Octant Reduce(Fixed x, unsigned offset) {
    const uint32_t a = Magnitude(x);
    const uint32_t q = a / kFixPi4;
    uint32_t r = a % kFixPi4;
    const unsigned octant = (q + offset) & 7u;
    if (octant & 1u) r = kFixPi4 - r;  // measured back from the octant's end
    return {octant, static_cast<int32_t>(r << 13)};
}
/* Octants 1, 2, 5 and 6 take the cosine series; 4 to 7 are negated. */
inline bool CosineOctant(unsigned octant) { return (0x66u >> (7 - octant)) & 1u; }
inline bool NegatedOctant(unsigned octant) { return (0x0Fu >> (7 - octant)) & 1u; }

template <bool use32>
Fract SinCosBody(Fixed x, unsigned offset) {
    const Octant o = Reduce(x, offset);
    const int32_t asquare = Mul<use32>(o.alpha, o.alpha);
    int32_t p;
    if (CosineOctant(o.octant)) {
        p = CosTerms[0];
        for (int i = 1; i < 6; ++i) p = Add(Mul<use32>(p, asquare), CosTerms[i]);
    } else {
        p = SinTerms[0];
        for (int i = 1; i < 5; ++i) p = Add(Mul<use32>(p, asquare), SinTerms[i]);
        p = Mul<use32>(p, o.alpha);
    }
    if (NegatedOctant(o.octant)) p = static_cast<int32_t>(0u - static_cast<uint32_t>(p));
    return p;
}

/*
 * The 32-bit path without a branch on the octant, which random angles
 * make unpredictable.  Both series run as one of six steps: the sine's
 * coefficients follow a leading 0 (0 times asquare plus S0 is S0, so its
 * first real step gives the same P), and the last product is by alpha for
 * the sine and by 1.0 for the cosine (a product by 2^30 shifted back by 30
 * places is P itself, whatever its sign).  Same products, same sums, same
 * bits.
 *
 * Every product of these series lies inside the Fract range (|alpha| is at
 * most FixPi4 / 2, asquare below 0.16, every P below 2 in magnitude), so the
 * truncated product is simply the shifted 64-bit product: its bits 0 to 30
 * and its sign bit are the bits FracMul assembles.  The sweep of every
 * Fixed argument of FracSin and FracCos confirms it.
 */
inline int32_t SeriesMul(int32_t a, int32_t b) {
    int64_t p = int64_t{a} * b;
    p += (p >> 63) & ((int64_t{1} << 30) - 1);  // truncation toward zero for a negative product
    return static_cast<int32_t>(p >> 30);
}

constexpr int32_t SeriesTerms[2][6] = {{0, SinTerms[0], SinTerms[1], SinTerms[2], SinTerms[3], SinTerms[4]},
                                       {CosTerms[0], CosTerms[1], CosTerms[2], CosTerms[3], CosTerms[4], CosTerms[5]}};

template <>
Fract SinCosBody<true>(Fixed x, unsigned offset) {
    const Octant o = Reduce(x, offset);
    const bool cosine = CosineOctant(o.octant);
    const int32_t *terms = SeriesTerms[cosine];
    const int32_t asquare = SeriesMul(o.alpha, o.alpha);
    int32_t p = terms[0];
    for (int i = 1; i < 6; ++i) p = Add(SeriesMul(p, asquare), terms[i]);
    p = SeriesMul(p, cosine ? kOne : o.alpha);
    // Octants 4 to 7: negated through a mask, all ones or zero.
    const uint32_t negate = 0u - static_cast<uint32_t>(NegatedOctant(o.octant));
    return static_cast<int32_t>((static_cast<uint32_t>(p) ^ negate) - negate);
}

/* The shared body of FracSin and FracCos: each supplies its octant offset. */
Fract SinCos(Fixed x, unsigned offset) {
    return Use32BitPath() ? SinCosBody<true>(x, offset) : SinCosBody<false>(x, offset);
}

template <bool use32>
Fixed ATan2Body(int32_t y, int32_t x) {
    // One bit per sixteenth of the circle survives the four masks.
    uint16_t hextant = 0x00FF;
    uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    if (x < 0) {
        hextant = 0xFF00;
        ux = Magnitude(x);
    }
    if (y < 0) {
        hextant &= 0xF00F;
        uy = Magnitude(y);
    } else {
        hextant &= 0x0FF0;
    }
    // A magnitude of 2^31 would reach FracDiv as a negative number: halving
    // both keeps their comparison and their ratio (to far below the
    // result's last place) and so the angle of the point.
    if ((ux | uy) & 0x80000000u) {
        ux >>= 1;
        uy >>= 1;
    }
    int32_t alpha;
    if (ux > uy) {
        hextant &= 0x3C3C;
        alpha = Div<use32>(static_cast<int32_t>(uy), static_cast<int32_t>(ux));
    } else {
        hextant &= 0xC3C3;
        alpha = Div<use32>(static_cast<int32_t>(ux), static_cast<int32_t>(uy));
    }
    // Above tan(pi/8) the angle is halved: tan(t/2) = (sqrt(1 + tan^2 t) - 1) / tan t.
    if (static_cast<uint32_t>(alpha) > static_cast<uint32_t>(TanP8)) {
        const int32_t s = Add(Sqrt<use32>(Add(Mul<use32>(alpha, alpha), kOne)), -kOne);
        alpha = Div<use32>(s, alpha);
        hextant &= 0x6666;
    } else {
        hextant &= 0x9999;
    }
    const int32_t asquare = Mul<use32>(alpha, alpha);
    int32_t p = Coeff[0];
    for (int i = 1; i < 5; ++i) p = Add(Mul<use32>(p, asquare), Coeff[i]);
    p = Mul<use32>(p, alpha);  // the arc tangent in true radians
    p = Mul<use32>(p, FPi_Pi);  // the same angle in the library's radians
    if ((hextant & 0x9999) == 0) p = Add(p, p);
    // Bits 14 to 29 of P: the angle as a Fixed from 0 to FixPi4.
    int32_t angle = static_cast<int32_t>((static_cast<uint32_t>(p) << 2) >> 16);
    if ((hextant & 0xC3C3) == 0) angle = FixPi2 - angle;
    if ((hextant & 0x0FF0) == 0) angle = FixPi - angle;
    if ((hextant & 0x00FF) == 0) angle = -angle;
    return angle;
}

}  // namespace

Fract FracSin(Fixed x) { return SinCos(x, x < 0 ? 4u : 0u); }

Fract FracCos(Fixed x) { return SinCos(x, 2u); }

Fixed FixATan2(int32_t y, int32_t x) { return Use32BitPath() ? ATan2Body<true>(y, x) : ATan2Body<false>(y, x); }

}  // namespace fixm386
