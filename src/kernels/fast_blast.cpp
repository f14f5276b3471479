/*
 * The fast Blast kernels.
 *
 * A Blast walk carries a hard trail: while the source pixel's channel sum
 * is above the next target's, the target becomes a copy of the source, at
 * most ten times per start.  Every copy gives the target the source's sum,
 * so the whole walk compares the one trail sum with the sums ahead, and
 * the two directions are one walk with the step +1 (pairs (x, x + 1)) or -1
 * (pairs (x, x - 1)).
 */
#include "fast_row.h"

namespace kernels {
namespace fast {
namespace {

/* The most copies one start makes. */
constexpr int32_t kMaxCopies = 10;

#if defined(__SSE2__)
/* Blast walks for one to four planes away from the row's ends, without a
   loop: the number of steps L (up to ten) is the number of targets in a row
   whose sums are below the trail's, found with one vector compare of the 16
   sums ahead; the sums and the pixel bytes of the L targets are then
   replaced by blends of the trail into the 16, 32 or 48 bytes ahead (the
   ten targets take at most 10, 20, 30 or 40 bytes), which leave every other
   byte as it was.  A Blast walk stops at random places on a photograph, so
   a loop per step would miss its exit prediction at nearly every start.
   The pass calls these only for walks that take at least one step: on a
   photograph over four in five Blast walks stop at once, and one scalar
   compare of two sums settles those for a fraction of the vector work
   (measured: 1.4 times the speed).  Walks that stop at once store nothing:
   measured, the stores cost more than the branch.

   The 16 sums ahead and the source itself must lie in the row: a walk
   qualifies when the source has kVectorReach - 1 = 16 columns ahead of it. */
constexpr int32_t kVectorReach = 17;

/* Byte lanes 16 index + i for i = 0 to 15: vector `index` of three. */
inline __m128i ByteLanes(int index) {
    return _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                        _mm_set1_epi8(static_cast<char>(16 * index)));
}

/* Bytes i < count set (count up to 48), for the three vectors of 16. */
inline __m128i FirstBytes(int index, int count) {
    return _mm_cmplt_epi8(ByteLanes(index), _mm_set1_epi8(static_cast<char>(count)));
}

/* Bytes i >= start set, for the three vectors of 16. */
inline __m128i LastBytes(int index, int start) {
    return _mm_cmpgt_epi8(ByteLanes(index), _mm_set1_epi8(static_cast<char>(start - 1)));
}

inline __m128i Blend(__m128i old, __m128i fresh, __m128i mask) {
    return _mm_or_si128(_mm_and_si128(mask, fresh), _mm_andnot_si128(mask, old));
}

inline __m128i Load(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void Store(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

/* Bit 2 k and 2 k + 1 set when 16-bit lane k of the two vectors of eight
   sums, a then b, is below the trail t: movemask gives two bits a lane. */
inline uint32_t DarkerLanes(__m128i a, __m128i b, __m128i t) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi16(a, t))) |
           (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi16(b, t))) << 16);
}

/* The pixel at p repeated over 16 bytes, from its first byte on.  Three
   planes are doubled by shifts of 3, 6 and 12 bytes, so that every byte i
   holds plane i mod 3. */
template <int PC>
inline __m128i Repeated(const uint8_t *p) {
    if (PC == 1) return _mm_set1_epi8(static_cast<char>(p[0]));
    if (PC == 2) return _mm_set1_epi16(static_cast<int16_t>(p[0] | (p[1] << 8)));
    if (PC == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return _mm_set1_epi32(static_cast<int>(v));
    }
    __m128i t = _mm_cvtsi32_si128(static_cast<int>(p[0] | (p[1] << 8) | (p[2] << 16)));
    t = _mm_or_si128(t, _mm_slli_si128(t, 3));
    t = _mm_or_si128(t, _mm_slli_si128(t, 6));
    return _mm_or_si128(t, _mm_slli_si128(t, 12));
}

/* Right walk from s, with s + kVectorReach <= mcount. */
template <int PC>
inline void BlastRightVector(uint8_t *row, int16_t *sums, int32_t s) {
    const int16_t trail = sums[s];
    const __m128i t = _mm_set1_epi16(trail);
    const __m128i a = Load(sums + s + 1), b = Load(sums + s + 9);
    /* The targets ahead that are darker, from the nearest: the walk's
       length is the run of set lane bits from bit 0.  Only the ten nearest
       (bits 0 to 19) can take a copy, so the others are cleared, and the
       count is at most ten without a clamp (a clamp measured slower: the
       compiler may make it a branch on the walk's length). */
    const uint32_t darker = DarkerLanes(a, b, t) & 0xFFFFFu;
    const int steps = __builtin_ctz(~darker) >> 1;
    if (steps == 0) return; /* a walk that stops at once stores nothing */
    /* Lanes 0 to 7 of a and 8 to 15 of b below `steps` take the trail. */
    const __m128i lanes = _mm_set1_epi16(static_cast<int16_t>(steps));
    const __m128i idx = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    Store(sums + s + 1, Blend(a, t, _mm_cmplt_epi16(idx, lanes)));
    Store(sums + s + 9, Blend(b, t, _mm_cmplt_epi16(_mm_add_epi16(idx, _mm_set1_epi16(8)), lanes)));

    uint8_t *target = row + static_cast<int64_t>(s + 1) * PC;
    const __m128i p0 = Repeated<PC>(row + static_cast<int64_t>(s) * PC);
    const int bytes = steps * PC;
    Store(target, Blend(Load(target), p0, FirstBytes(0, bytes)));
    if (PC == 2) {
        Store(target + 16, Blend(Load(target + 16), p0, FirstBytes(1, bytes)));
    } else if (PC == 3) {
        /* Byte 16 + i holds plane (i + 1) mod 3: the repeat one byte on.
           Its last byte, shifted in as zero, would be byte 31, past the 30
           that ten targets take. */
        Store(target + 16, Blend(Load(target + 16), _mm_srli_si128(p0, 1), FirstBytes(1, bytes)));
    } else if (PC == 4) {
        Store(target + 16, Blend(Load(target + 16), p0, FirstBytes(1, bytes)));
        Store(target + 32, Blend(Load(target + 32), p0, FirstBytes(2, bytes)));
    }
}

/* Left walk from s, with s >= kVectorReach: the mirror image, the targets
   ahead lying in the 16 sums before s, the nearest in the top lane. */
template <int PC>
inline void BlastLeftVector(uint8_t *row, int16_t *sums, int32_t s) {
    const int16_t trail = sums[s];
    const __m128i t = _mm_set1_epi16(trail);
    const __m128i a = Load(sums + s - 16), b = Load(sums + s - 8);
    /* The walk's length is the run of set lane bits from bit 31 down; only
       the ten nearest lanes (bits 12 to 31) can take a copy, so the others
       are cleared, and the count is at most ten without a clamp, and
       without a test for zero (bit 11 of the complement is always set). */
    const uint32_t darker = DarkerLanes(a, b, t) & 0xFFFFF000u;
    const int steps = __builtin_clz(~darker) >> 1;
    if (steps == 0) return; /* a walk that stops at once stores nothing */
    /* Lanes 16 - steps to 15 (those above 15 - steps) take the trail. */
    const __m128i first = _mm_set1_epi16(static_cast<int16_t>(15 - steps));
    const __m128i idx = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    Store(sums + s - 16, Blend(a, t, _mm_cmpgt_epi16(idx, first)));
    Store(sums + s - 8, Blend(b, t, _mm_cmpgt_epi16(_mm_add_epi16(idx, _mm_set1_epi16(8)), first)));

    /* The targets are the last steps x PC bytes of the span before the
       source: 16 bytes hold ten one-plane targets, 32 ten of two or three
       planes, 48 ten of four. */
    const uint8_t *source = row + static_cast<int64_t>(s) * PC;
    const __m128i p0 = Repeated<PC>(source);
    const int span = PC == 4 ? 48 : PC >= 2 ? 32 : 16;
    uint8_t *base = row + static_cast<int64_t>(s) * PC - span;
    const int start = span - steps * PC;
    if (PC == 1) {
        Store(base, Blend(Load(base), p0, LastBytes(0, start)));
    } else if (PC == 2) {
        Store(base, Blend(Load(base), p0, LastBytes(0, start)));
        Store(base + 16, Blend(Load(base + 16), p0, LastBytes(1, start)));
    } else if (PC == 3) {
        /* Byte i of the 32 lies (32 - i) bytes before the source, so its
           plane is (i + 1) mod 3: the repeat rotated by one byte for the
           first 16, by two for the second. */
        const __m128i q0 = _mm_or_si128(_mm_srli_si128(p0, 1), _mm_slli_si128(p0, 14));
        const __m128i q1 = _mm_or_si128(_mm_srli_si128(p0, 2), _mm_slli_si128(p0, 13));
        Store(base, Blend(Load(base), q0, LastBytes(0, start)));
        Store(base + 16, Blend(Load(base + 16), q1, LastBytes(1, start)));
    } else {
        Store(base, Blend(Load(base), p0, LastBytes(0, start)));
        Store(base + 16, Blend(Load(base + 16), p0, LastBytes(1, start)));
        Store(base + 32, Blend(Load(base + 32), p0, LastBytes(2, start)));
    }
}
#endif

template <int PC, bool kLeft>
struct Blast {
    static void Run(uint8_t *row, int16_t mcount, int32_t pc, uint32_t &state, RowScratch &scratch) {
        const int32_t n = Shape<PC>::Planes(pc);
        int16_t *sums = scratch.sums();
        RowSums<PC>(row, mcount, n, sums);
        constexpr int32_t step = kLeft ? -1 : 1;
        const int32_t last = mcount - 1;
        StartLoop(mcount, state, [&](int32_t x) {
#if defined(__SSE2__)
            if constexpr (Shape<PC>::kWord) {
                if (kLeft ? x >= kVectorReach : x + kVectorReach <= mcount) {
                    /* Most walks stop at once: one scalar compare decides
                       that, before any vector work. */
                    if (sums[x] <= sums[x + step]) return;
                    if (kLeft)
                        BlastLeftVector<PC>(row, sums, x);
                    else
                        BlastRightVector<PC>(row, sums, x);
                    return;
                }
            }
#endif
            /* Every step that goes on copies, so the tenth step is the
               last; the row's ends stop the walk before that. */
            const int32_t end =
                kLeft ? (x - kMaxCopies > 0 ? x - kMaxCopies : 0) : (x + kMaxCopies < last ? x + kMaxCopies : last);
            const int16_t trail = sums[x];
            const uint8_t *source = row + static_cast<int64_t>(x) * n;
            while (x != end && trail > sums[x + step]) {
                x += step;
                CopyPixel<PC>(row + static_cast<int64_t>(x) * n, source, n);
                sums[x] = trail;
            }
        });
    }
};

}  // namespace

void FastLBlast(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    RunPass<Blast, true>(row, mcount, pc, state, ReferenceLBlast);
}

void FastRBlast(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    RunPass<Blast, false>(row, mcount, pc, state, ReferenceRBlast);
}

}  // namespace fast
}  // namespace kernels
