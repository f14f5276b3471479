/*
 * The fast Stagger kernels.
 *
 * A Stagger walk carries the pixel from the start column along the row
 * through every neighbour whose channel sum is at least its own, each of
 * them moving one column the other way.  Its end is therefore the column
 * before the first later (left walk: earlier) pixel whose sum is strictly
 * smaller than the travelling pixel's sum, or the row's end, and its effect
 * is a rotation of that segment by one pixel.  Instead of stepping through
 * the segment pair by pair, the kernel
 *   - finds the end with the minimum of each block of 64 channel sums,
 *   - skips the rotation when every pixel of the segment is the same (on a
 *     flat row nothing changes, however far the walk goes), using one bit
 *     per column that says whether a pixel differs from its right
 *     neighbour,
 *   - and otherwise rotates the pixels and their sums with memmove and
 *     recomputes the minima of the blocks whose values changed.
 * Rotating identical pixels changes no byte, so the skip only saves time.
 * The bits are worked out when the row is set up, and they decide whether
 * the skip is worth its upkeep: on a row where at least half of the
 * neighbours are the same, or some 64 in a row are (a page, a flat area, a
 * clipped sky), a rotation keeps the bits exact, moving them with the
 * pixels and comparing the pixels again at the segment's ends, so that the
 * uniform runs left between rotated segments are still skipped.  On other
 * rows (a photograph's) every walk that moves rotates, and the bits are
 * neither tested nor kept.  Both give the same bytes.
 */
#include "fast_stagger.h"

#include "fast_row.h"

namespace kernels {
namespace fast {
namespace {

/* First index in [lo, hi) whose value is below v, or hi.  Whole vectors
   are read up to 7 entries past hi (the arrays' padding), and the lanes
   past hi masked off: a lane has two bits of the byte mask. */
inline int32_t FirstLess(const int16_t *a, int32_t lo, int32_t hi, int16_t v) {
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi16(v);
    for (; lo < hi; lo += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + lo));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi16(chunk, limit)));
        if (hi - lo < 8) mask &= (1u << (2 * (hi - lo))) - 1u;
        if (mask != 0) return lo + (__builtin_ctz(mask) >> 1);
    }
    return hi;
#else
    for (; lo < hi; ++lo)
        if (a[lo] < v) return lo;
    return hi;
#endif
}

/* Last index in [lo, hi) whose value is below v, or lo - 1.  Whole vectors
   are read down to 8 entries before lo (the arrays' padding), the lanes
   before lo masked off; the highest set bit (31 - its leading zeros) names
   the lane. */
inline int32_t LastLess(const int16_t *a, int32_t lo, int32_t hi, int16_t v) {
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi16(v);
    for (; hi > lo; hi -= 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + hi - 8));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi16(chunk, limit)));
        if (hi - lo < 8) mask &= ~((1u << (2 * (8 - (hi - lo)))) - 1u);
        if (mask != 0) return hi - 8 + ((31 - __builtin_clz(mask)) >> 1);
    }
    return lo - 1;
#else
    for (--hi; hi >= lo; --hi)
        if (a[hi] < v) return hi;
    return lo - 1;
#endif
}

/* Segments up to this many pixels are rotated pixel by pixel; longer ones
   with memmove, whose call and size dispatch then cost less than the
   loop. */
constexpr int32_t kShortRotation = 16;

/* The row's search structure: channel sums, block minima, difference bits. */
struct StaggerRow {
    uint8_t *row;
    int32_t mcount;
    int32_t pc;
    int16_t *sums;
    int16_t *blockMin;
    /* Difference bit x, set when pixel x differs from pixel x + 1, is bit
       x & 63 of word x >> 6: 64 bits a word. */
    uint64_t *diff;

    int32_t BlockEnd(int32_t b) const {
        const int32_t end = (b + 1) << kBlockShift;
        return end < mcount ? end : mcount;
    }

    void RefreshBlock(int32_t b) {
        int32_t x = b << kBlockShift;
        const int32_t end = BlockEnd(b);
        int16_t m = sums[x];
#if defined(__SSE2__)
        if (end - x == kBlock) {
            const __m128i *p = reinterpret_cast<const __m128i *>(sums + x);
            __m128i v = _mm_min_epi16(_mm_min_epi16(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                      _mm_min_epi16(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
            v = _mm_min_epi16(v, _mm_min_epi16(_mm_loadu_si128(p + 4), _mm_loadu_si128(p + 5)));
            v = _mm_min_epi16(v, _mm_min_epi16(_mm_loadu_si128(p + 6), _mm_loadu_si128(p + 7)));
            // The minimum of the eight lanes: each halving step folds the
            // upper half of the lanes onto the lower.
            v = _mm_min_epi16(v, _mm_srli_si128(v, 8));
            v = _mm_min_epi16(v, _mm_srli_si128(v, 4));
            v = _mm_min_epi16(v, _mm_srli_si128(v, 2));
            blockMin[b] = static_cast<int16_t>(_mm_cvtsi128_si32(v));
            return;
        }
#endif
        for (++x; x < end; ++x)
            if (sums[x] < m) m = sums[x];
        blockMin[b] = m;
    }

#if defined(__SSE2__)
    /* Bit i set when sums[64 b + i] < v, for a whole block b: eight
       vectors of eight sums, each pair of compares packed to one byte per
       sum before the byte mask is taken. */
    __attribute__((always_inline)) uint64_t LessMask(int32_t b, __m128i limit) const {
        const __m128i *p = reinterpret_cast<const __m128i *>(sums + (b << kBlockShift));
        uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i low = _mm_cmplt_epi16(_mm_loadu_si128(p + 2 * k), limit);
            const __m128i high = _mm_cmplt_epi16(_mm_loadu_si128(p + 2 * k + 1), limit);
            mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high))))
                    << (16 * k);
        }
        return mask;
    }
#endif

    /* First column in (from, mcount) whose sum is below v, or mcount.  Most
       walks are short: the 16 columns ahead are tested at once, then the
       rest of their block, then the block minima and the block they name,
       each whole block with one mask. */
    __attribute__((always_inline)) int32_t NextDarker(int32_t from, int16_t v) const {
        const int32_t lo = from + 1;
#if defined(__SSE2__)
        const __m128i limit = _mm_set1_epi16(v);
        /* Columns before scan are known to be at least v. */
        int32_t scan = lo;
        if (lo + 16 <= mcount) {
            const __m128i low = _mm_cmplt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + lo)), limit);
            const __m128i high =
                _mm_cmplt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + lo + 8)), limit);
            const uint32_t darker = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
            if (darker != 0) return lo + __builtin_ctz(darker);
            scan = lo + 16;
        }
        if (scan >= mcount) return mcount;
        int32_t b = scan >> kBlockShift;
        if (((b + 1) << kBlockShift) > mcount) return FirstLess(sums, scan, mcount, v);
        const uint64_t near = LessMask(b, limit) & (~UINT64_C(0) << (scan & (kBlock - 1)));
        if (near != 0) return (b << kBlockShift) + __builtin_ctzll(near);
        const int32_t blocks = (mcount + kBlock - 1) >> kBlockShift;
        b = FirstLess(blockMin, b + 1, blocks, v);
        if (b >= blocks) return mcount;
        if (((b + 1) << kBlockShift) > mcount) return FirstLess(sums, b << kBlockShift, mcount, v);
        const uint64_t hit = LessMask(b, limit);
        return hit != 0 ? (b << kBlockShift) + __builtin_ctzll(hit) : BlockEnd(b);
#else
        int32_t b = (lo >> kBlockShift) + 1;
        const int32_t near = b << kBlockShift;
        const int32_t hit = FirstLess(sums, lo, near < mcount ? near : mcount, v);
        if (hit < near) return hit < mcount ? hit : mcount;
        const int32_t blocks = (mcount + kBlock - 1) >> kBlockShift;
        b = FirstLess(blockMin, b, blocks, v);
        if (b >= blocks) return mcount;
        return FirstLess(sums, b << kBlockShift, BlockEnd(b), v);
#endif
    }

    /* Last column in [0, from) whose sum is below v, or -1: the mirror
       image of NextDarker. */
    __attribute__((always_inline)) int32_t PrevDarker(int32_t from, int16_t v) const {
        if (from <= 0) return -1;
#if defined(__SSE2__)
        const __m128i limit = _mm_set1_epi16(v);
        /* Columns from scan on are known to be at least v. */
        int32_t scan = from;
        if (from >= 16) {
            const __m128i low =
                _mm_cmplt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + from - 16)), limit);
            const __m128i high =
                _mm_cmplt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + from - 8)), limit);
            const uint32_t darker = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
            if (darker != 0) return from - 16 + (31 - __builtin_clz(darker));
            scan = from - 16;
        }
        if (scan <= 0) return -1;
        int32_t b = (scan - 1) >> kBlockShift;
        const int32_t base = b << kBlockShift;
        if (base + kBlock > mcount) {
            const int32_t hit = LastLess(sums, base, scan, v);
            if (hit >= base) return hit;
        } else {
            uint64_t near = LessMask(b, limit);
            if (scan - base < kBlock) near &= (UINT64_C(1) << (scan - base)) - 1;
            if (near != 0) return base + (63 - __builtin_clzll(near));
        }
        if (b <= 0) return -1;
        b = LastLess(blockMin, 0, b, v);
        if (b < 0) return -1;
        /* Only the last block can be partial, and b lies before another. */
        const uint64_t hit = LessMask(b, limit);
        return hit != 0 ? (b << kBlockShift) + (63 - __builtin_clzll(hit)) : (b << kBlockShift) - 1;
#else
        int32_t b = ((from - 1) >> kBlockShift) - 1;
        const int32_t near = (b + 1) << kBlockShift;
        const int32_t hit = LastLess(sums, near, from, v);
        if (hit >= near) return hit;
        if (b < 0) return -1;
        b = LastLess(blockMin, 0, b + 1, v);
        if (b < 0) return -1;
        return LastLess(sums, b << kBlockShift, BlockEnd(b), v);
#endif
    }

    /* False only when every pixel in [lo, hi] is the same as its right
       neighbour inside the range: no difference bit in [lo, hi) is set. */
    bool AnyDifference(int32_t lo, int32_t hi) const {
        if (lo >= hi) return false;
        int32_t w = lo >> 6;
        const int32_t wEnd = (hi - 1) >> 6;
        uint64_t bits = diff[w] & (~UINT64_C(0) << (lo & 63));
        while (w < wEnd) {
            if (bits != 0) return true;
            bits = diff[++w];
        }
        const int32_t top = hi & 63;
        if (top != 0) bits &= (UINT64_C(1) << top) - 1;
        return bits != 0;
    }

    /* Whether pixels x and x + 1 are the same. */
    template <int PC>
    bool Same(int32_t x) const {
        if (Shape<PC>::kWord) {
            const uint8_t *p = row + static_cast<int64_t>(x) * PC;
            return LoadPixel<PC>(p) == LoadPixel<PC>(p + PC);
        }
        return SamePixel<PC>(row + static_cast<int64_t>(x) * pc, row + static_cast<int64_t>(x + 1) * pc, pc);
    }

    template <int PC>
    void Build() {
        const int32_t n = Shape<PC>::Planes(pc);
        RowSums<PC>(row, mcount, n, sums);
        const int32_t blocks = (mcount + kBlock - 1) >> kBlockShift;
        for (int32_t b = 0; b < blocks; ++b) RefreshBlock(b);
        BuildDifferences<PC>();
    }

    /* Whether uniform segments are worth looking for: at least half of the
       row's neighbours are the same, or a whole difference word (64
       neighbours in a row) is.  On other rows a skip is rare and short, and
       keeping the bits would cost more than the rotations it saves. */
    bool UniformRunsPay() const {
        int32_t differing = 0;
        bool wholeWord = false;
        for (int32_t w = 0; w <= (mcount >> 6); ++w) {
            differing += __builtin_popcountll(diff[w]);
            /* Bits mcount - 1 and above are clear, so only words that end
               before them can say 64 neighbours are alike. */
            wholeWord |= diff[w] == 0 && ((w + 1) << 6) <= mcount - 1;
        }
        return wholeWord || 2 * (mcount - 1 - differing) >= mcount - 1;
    }

    /* The difference bits of every pair, each word gathered in a register
       and stored once. */
    template <int PC>
    void BuildDifferences() {
        const int32_t words = (mcount >> 6) + 1;
        for (int32_t w = 0; w < words; ++w) {
            uint64_t bits = 0;
            const int32_t first = w << 6;
            const int32_t end = first + 64 < mcount - 1 ? first + 64 : mcount - 1;
            int32_t x = first;
#if defined(__SSE2__)
            if (Shape<PC>::kWord) {
                /* Sixteen pairs at a time; pixel x + 16, the last one read,
                   lies inside the row since end <= mcount - 1. */
                for (; x + 16 <= end; x += 16)
                    bits |= static_cast<uint64_t>(SixteenDifferences<PC>(row + static_cast<int64_t>(x) * PC))
                            << (x & 63);
            }
#endif
            for (; x < end; ++x) bits |= static_cast<uint64_t>(!Same<PC>(x)) << (x & 63);
            diff[w] = bits;
        }
    }

    /* Bit x made exact. */
    template <int PC>
    void SetDifference(int32_t x) {
        const uint64_t bit = UINT64_C(1) << (x & 63);
        if (Same<PC>(x))
            diff[x >> 6] &= ~bit;
        else
            diff[x >> 6] |= bit;
    }

    /* Difference bits i in [lo, hi) take the value of bit i + 1 (the pixels
       moved one column down); words from the bottom up, so that every word
       is read before it is rewritten. */
    void ShiftBitsDown(int32_t lo, int32_t hi) {
        if (lo >= hi) return;
        for (int32_t w = lo >> 6; w <= (hi - 1) >> 6; ++w) {
            const uint64_t moved = (diff[w] >> 1) | (diff[w + 1] << 63);
            uint64_t mask = ~UINT64_C(0);
            if (w == lo >> 6) mask &= ~UINT64_C(0) << (lo & 63);
            if (w == (hi - 1) >> 6 && (hi & 63) != 0) mask &= (UINT64_C(1) << (hi & 63)) - 1;
            diff[w] = (diff[w] & ~mask) | (moved & mask);
        }
    }

    /* Bits i in [lo, hi) take the value of bit i - 1 (lo >= 1); words from
       the top down. */
    void ShiftBitsUp(int32_t lo, int32_t hi) {
        if (lo >= hi) return;
        for (int32_t w = (hi - 1) >> 6; w >= lo >> 6; --w) {
            const uint64_t below = w > 0 ? diff[w - 1] >> 63 : 0;
            const uint64_t moved = (diff[w] << 1) | below;
            uint64_t mask = ~UINT64_C(0);
            if (w == lo >> 6) mask &= ~UINT64_C(0) << (lo & 63);
            if (w == (hi - 1) >> 6 && (hi & 63) != 0) mask &= (UINT64_C(1) << (hi & 63)) - 1;
            diff[w] = (diff[w] & ~mask) | (moved & mask);
        }
    }

    /* Rotates the pixels of [lo, hi] by one: towards lower columns when the
       travelling pixel starts at lo (left walk), towards higher columns when
       it starts at hi (right walk).  The sums move with their pixels, the
       block minima of the touched blocks are recomputed, and with kBits the
       difference bits are kept exact: moved with the pixels, except at the
       three pairs whose pixels were not neighbours before. */
    template <int PC, bool kBits>
    void Rotate(int32_t lo, int32_t hi, bool towardsLower) {
        const int32_t n = Shape<PC>::Planes(pc);
        uint8_t *first = row + static_cast<int64_t>(lo) * n;
        uint8_t *last = row + static_cast<int64_t>(hi) * n;
        const size_t span = static_cast<size_t>(hi - lo) * static_cast<size_t>(n);
        uint8_t travelling[kMaxPlanes];
        if (Shape<PC>::kWord && hi - lo <= kShortRotation) {
            /* Short segments pixel by pixel in registers: cheaper than the
               calls and size dispatch of memmove. */
            if (towardsLower) {
                const uint32_t moving = LoadPixel<PC>(first);
                const int16_t v = sums[lo];
                for (int32_t x = lo; x < hi; ++x) {
                    StorePixel<PC>(row + static_cast<int64_t>(x) * PC,
                                   LoadPixel<PC>(row + static_cast<int64_t>(x + 1) * PC));
                    sums[x] = sums[x + 1];
                }
                StorePixel<PC>(last, moving);
                sums[hi] = v;
            } else {
                const uint32_t moving = LoadPixel<PC>(last);
                const int16_t v = sums[hi];
                for (int32_t x = hi; x > lo; --x) {
                    StorePixel<PC>(row + static_cast<int64_t>(x) * PC,
                                   LoadPixel<PC>(row + static_cast<int64_t>(x - 1) * PC));
                    sums[x] = sums[x - 1];
                }
                StorePixel<PC>(first, moving);
                sums[lo] = v;
            }
        } else if (towardsLower) {
            const int16_t v = sums[lo];
            std::memcpy(travelling, first, static_cast<size_t>(n));
            std::memmove(first, first + n, span);
            std::memcpy(last, travelling, static_cast<size_t>(n));
            std::memmove(sums + lo, sums + lo + 1, static_cast<size_t>(hi - lo) * sizeof(int16_t));
            sums[hi] = v;
        } else {
            const int16_t v = sums[hi];
            std::memcpy(travelling, last, static_cast<size_t>(n));
            std::memmove(first + n, first, span);
            std::memcpy(first, travelling, static_cast<size_t>(n));
            std::memmove(sums + lo + 1, sums + lo, static_cast<size_t>(hi - lo) * sizeof(int16_t));
            sums[lo] = v;
        }
        if (kBits) {
            if (towardsLower) {
                ShiftBitsDown(lo, hi - 1);
                SetDifference<PC>(hi - 1);
            } else {
                ShiftBitsUp(lo + 1, hi);
                SetDifference<PC>(lo);
            }
            if (lo > 0) SetDifference<PC>(lo - 1);
            if (hi < mcount - 1) SetDifference<PC>(hi);
        }
        /* A segment inside one block leaves that block's values the same, only
           in another order; one that crosses blocks moves a value across each
           block edge, so those blocks are recomputed. */
        if (lo >> kBlockShift != hi >> kBlockShift)
            for (int32_t b = lo >> kBlockShift; b <= hi >> kBlockShift; ++b) RefreshBlock(b);
    }
};

template <int PC, bool kLeft>
struct Stagger {
    static void Run(uint8_t *row, int16_t mcount, int32_t pc, uint32_t &state, RowScratch &scratch) {
        StaggerRow r{row, mcount, pc, scratch.sums(), scratch.blockMin(), scratch.diff()};
        r.Build<PC>();
        if (r.UniformRunsPay())
            Starts<true>(r, mcount, state);
        else
            Starts<false>(r, mcount, state);
    }

    /* The starts of the row, uniform segments skipped (kBits) or not.  A
       left walk carries the pixel at s right up to the column before the
       first darker pixel; a right walk carries it left down to the column
       after the last darker one. */
    template <bool kBits>
    static void Starts(StaggerRow &r, int16_t mcount, uint32_t &state) {
        StartLoop(mcount, state, [&](int32_t s) {
            if (kLeft) {
                const int32_t end = r.NextDarker(s, r.sums[s]) - 1;
                if (end > s && (!kBits || r.AnyDifference(s, end))) r.Rotate<PC, kBits>(s, end, true);
            } else {
                const int32_t end = r.PrevDarker(s, r.sums[s]) + 1;
                if (end < s && (!kBits || r.AnyDifference(end, s))) r.Rotate<PC, kBits>(end, s, false);
            }
        });
    }
};

}  // namespace

void FastLSmear(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    RunPass<Stagger, true>(row, mcount, pc, state, ReferenceLSmear);
}

void FastRSmear(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    RunPass<Stagger, false>(row, mcount, pc, state, ReferenceRSmear);
}

}  // namespace fast
}  // namespace kernels
