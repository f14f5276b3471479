/*
 * Square roots and hypotenuses, all through QuadRoot, the bit-by-bit
 * integer square root of an unsigned 64-bit radicand.
 *
 * QuadRoot keeps a 64-bit window W on the radicand whose high half is the
 * partial remainder, the trial bit C and the trial root D.  Each iteration
 * tries one root bit: D - C is the trial root with that bit set (scaled so
 * that a one-place shift of W stands for the two-place shift of the
 * textbook method), subtracted from the remainder when it fits.  Leading
 * zero bytes of the radicand (words on the 16-bit path) are skipped first,
 * four root bits per byte, so small radicands take few iterations.  The
 * 32-bit path takes radicands below 2^62 (every one but a hypotenuse's
 * that saturates) to the floating-point root instead, corrected to the
 * same truncated root.
 */
#include <initializer_list>

#include "fixm386.h"
#include "word16.h"

namespace fixm386 {

using namespace w16;

namespace {
/* Sums of squares of 2^62 or more have a root of 2^31 or more, which the
   positive range does not hold: such hypotenuses saturate.  Below it the
   partial remainder of QuadRoot fits its 32 bits. */
constexpr uint64_t kRootLimit = uint64_t{1} << 62;
}  // namespace

namespace {

/* The bit-by-bit root of the 32-bit path, which is also what it gives for
   radicands of 2^62 or more, whose root no longer fits its remainder. */
uint32_t QuadRootBits32(uint64_t arg) {
    if (arg == 0) return 0;
    // Skip leading zero bytes: each moves W up 4 places and C down 4.
    const int zeroBytes = __builtin_clzll(arg) >> 3;
    const uint64_t w = arg << (4 * zeroBytes);
    // W is kept as its high half `rem` (the partial remainder, below 2^32
    // for every radicand below 2^62) and its low half `low`, whose top bit
    // enters rem at each shift.
    int64_t rem = static_cast<int64_t>(w >> 32);
    uint32_t low = static_cast<uint32_t>(w);
    uint32_t c = 0x40000000u >> (4 * zeroBytes);
    uint32_t d = 2 * c;
    // The iterations select instead of branching on the root bits, which
    // are as good as random: the sign of rem - D gives a mask.
    for (;;) {
        d -= c;
        const int64_t t = rem - d;
        const int64_t below = t >> 63;  // all ones when rem < D
        rem = (t & ~below) | (rem & below);
        d += (2 * c) & static_cast<uint32_t>(~below);
        rem = static_cast<int64_t>((static_cast<uint64_t>(rem) << 1) & 0xFFFFFFFFu) | (low >> 31);
        low <<= 1;
        if (c == 1) break;
        c >>= 1;
    }
    // The last bit: D - 1 plus one more when the remainder reaches D + 1 - b,
    // b being the next radicand bit (bit 31 of W).
    d -= 1;
    const uint32_t high = static_cast<uint32_t>(rem);
    const bool b = (low & 0x80000000u) != 0;
    if (b ? high >= d : high > d) d += 1;
    return d;
}

}  // namespace

/* Below 2^62 the bit-by-bit root is exactly the truncated square root, and
   the floating-point unit finds that faster: the radicand rounded to a
   double is within a relative 2^-53 of it and the root is rounded once
   more, so the root's estimate is within 2^-21 of the true root (below
   2^31) and its integer part at most 1 away from the truncated root; one
   comparison of squares on each side (below 2^62, exact in 64 bits)
   settles it. */
uint32_t QuadRoot32(uint64_t arg) {
    if (arg >= kRootLimit) return QuadRootBits32(arg);
    uint64_t r = static_cast<uint64_t>(__builtin_sqrt(static_cast<double>(static_cast<int64_t>(arg))));
    if (r * r > arg)
        --r;
    else if ((r + 1) * (r + 1) <= arg)
        ++r;
    return static_cast<uint32_t>(r);
}

uint32_t QuadRoot16(uint64_t arg) {
    word w[4] = {static_cast<word>(arg), static_cast<word>(arg >> 16), static_cast<word>(arg >> 32),
                 static_cast<word>(arg >> 48)};
    word c[2] = {0, 0x4000};  // nextbit, 2^30
    // Skip leading zero words: each moves W up 8 places and C down 8.
    int zeroWords = 0;
    while (zeroWords < 4 && w[3 - zeroWords] == 0) ++zeroWords;
    if (zeroWords == 4) return 0;
    for (int i = 0; i < zeroWords; ++i) {
        ByteUpN(w, 4);
        ByteDownN(c, 2);
    }
    word d[2] = {c[0], c[1]};
    Shl1N(d, 2);  // D = 2C
    for (;;) {
        SubN(d, c, 2);  // D -= C
        word *high = w + 2;
        if (CmpN(high, d, 2) >= 0) {
            SubN(high, d, 2);
            AddN(d, c, 2);  // D += 2C
            AddN(d, c, 2);
        }
        Shl1N(w, 4);
        if (c[1] == 0 && c[0] == 1) break;
        Shr1N(c, 2);
    }
    const word one[2] = {1, 0};
    SubN(d, one, 2);
    const int cmp = CmpN(w + 2, d, 2);
    if (TopBit(w[1]) ? cmp >= 0 : cmp > 0) AddN(d, one, 2);
    return MakeLong(d[1], d[0]);
}

uint32_t QuadRoot(uint64_t arg) { return Use32BitPath() ? QuadRoot32(arg) : QuadRoot16(arg); }

int32_t LongSqrt(int32_t x) { return static_cast<int32_t>(QuadRoot(static_cast<uint32_t>(x))); }

Fixed FixSqrt(Fixed x) { return static_cast<Fixed>(QuadRoot(uint64_t{static_cast<uint32_t>(x)} << 16)); }

Fract FracSqrt(Fract x) { return static_cast<Fract>(QuadRoot(uint64_t{static_cast<uint32_t>(x)} << 30)); }

/* LongHypot: the root of a^2 + b^2, summed exactly in 64 bits. */
int32_t LongHypot32(int32_t a, int32_t b) {
    const uint64_t ua = Magnitude(a), ub = Magnitude(b);
    const uint64_t sum = ua * ua + ub * ub;  // at most 2^63, exact
    if (sum >= kRootLimit) return kMaxLong;
    return static_cast<int32_t>(QuadRoot32(sum));
}
int32_t LongHypot16(int32_t a, int32_t b) {
    // Each square from the 16-bit halves: the low half squared, twice the
    // cross product at bit 16, the high half squared at bit 32, all in the
    // four-word accumulator (alo, amidl, amidh, ahi).
    word acc[4] = {0, 0, 0, 0};
    for (const int32_t v : {a, b}) {
        word m[2];
        w16::Magnitude(static_cast<uint32_t>(v), m);
        AddLongAt(acc, 4, 0, Mul(m[0], m[0]));
        const uint32_t cross = Mul(m[0], m[1]);
        AddLongAt(acc, 4, 1, cross);
        AddLongAt(acc, 4, 1, cross);
        AddLongAt(acc, 4, 2, Mul(m[1], m[1]));
    }
    if (acc[3] >= 0x4000u) return kMaxLong;
    const uint64_t sum = (uint64_t{acc[3]} << 48) | (uint64_t{acc[2]} << 32) | (uint64_t{acc[1]} << 16) | acc[0];
    return static_cast<int32_t>(QuadRoot16(sum));
}
int32_t LongHypot(int32_t a, int32_t b) { return Use32BitPath() ? LongHypot32(a, b) : LongHypot16(a, b); }

int32_t ShortHypot(int16_t a, int16_t b) {
    // Unsigned 16-bit magnitudes (-32768 gives 32768), each squared with
    // one 16 by 16 bit multiplication, summed in 32 bits.
    const word ua = static_cast<word>(a < 0 ? -int32_t{a} : a);
    const word ub = static_cast<word>(b < 0 ? -int32_t{b} : b);
    return static_cast<int32_t>(QuadRoot(uint64_t{Mul(ua, ua)} + Mul(ub, ub)));
}

}  // namespace fixm386
