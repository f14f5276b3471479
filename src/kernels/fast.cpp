/*
 * The kernels the plug-in runs: the same walks as the reference kernels, with
 * the row's channel sums kept in an array beside the row and updated only
 * where a pixel changes, the start column taken without a division, and the
 * pixel loops specialised for one to four planes.
 *
 * Wind and Blast are here; Stagger, which needs a search structure, is in
 * fast_stagger.cpp.
 */
#include "fast_row.h"

#include <cstdlib>
#include "fast_stagger.h"
#include "kernels/wind_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <tmmintrin.h>
#endif

namespace windkernels {
namespace fast {

RowScratch::RowScratch(int32_t mcount) {
    /* One block: the difference words first (8-byte aligned), then the sums
       and the block minima, each with its padding. */
    const size_t n = static_cast<size_t>(mcount > 0 ? mcount : 0) + 1;
    const size_t words = (n >> 6) + 2;
    const size_t sumEntries = n + 2 * kPad;
    const size_t minEntries = (n >> kBlockShift) + 2 + 2 * kPad;
    const size_t bytes = words * sizeof(uint64_t) + (sumEntries + minEntries) * sizeof(int16_t);
    void *block = local_;
    if (bytes > sizeof local_) {
        heap_ = std::malloc(bytes);
        if (heap_ == nullptr) return;
        block = heap_;
    }
    diff_ = static_cast<uint64_t *>(block);
    int16_t *sumStore = reinterpret_cast<int16_t *>(diff_ + words);
    int16_t *minStore = sumStore + sumEntries;
    /* The padding is read (and masked off) by whole-vector loads; keep it
       defined. */
    std::memset(sumStore, 0, kPad * sizeof(int16_t));
    std::memset(sumStore + sumEntries - kPad, 0, kPad * sizeof(int16_t));
    std::memset(minStore, 0, minEntries * sizeof(int16_t));
    std::memset(diff_, 0, words * sizeof(uint64_t));
    sums_ = sumStore + kPad;
    blockMin_ = minStore + kPad;
}

RowScratch::~RowScratch() { std::free(heap_); }

#if defined(__x86_64__) || defined(__i386__)
namespace {
bool DetectByteShuffle() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
}

/* Shuffles that spread plane c of eight three-plane pixels over eight
   16-bit lanes: byte 3 k + c of the 24 goes to lane k, from the first
   16-byte load when it lies there (below 16) and from the second, taken 8
   bytes on, otherwise. */
struct PlaneShuffles {
    alignas(16) int8_t first[3][16];
    alignas(16) int8_t second[3][16];
    PlaneShuffles() {
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 8; ++k) {
                const int byte = 3 * k + c;
                first[c][2 * k] = static_cast<int8_t>(byte < 16 ? byte : -1);
                second[c][2 * k] = static_cast<int8_t>(byte < 16 ? -1 : byte - 8);
                first[c][2 * k + 1] = second[c][2 * k + 1] = -1;
            }
    }
};
const PlaneShuffles kPlaneShuffles;
}  // namespace

const bool kHasByteShuffle = DetectByteShuffle();

__attribute__((target("ssse3"))) void RowSumsThreePlanesShuffled(const uint8_t *row, int32_t mcount, int16_t *sums) {
    const __m128i *first = reinterpret_cast<const __m128i *>(kPlaneShuffles.first);
    const __m128i *second = reinterpret_cast<const __m128i *>(kPlaneShuffles.second);
    int32_t x = 0;
    /* Eight pixels a time while the second load (bytes 8 to 23 past the
       first) stays inside the row. */
    for (; x + 8 <= mcount; x += 8) {
        const uint8_t *p = row + static_cast<int64_t>(x) * 3;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
        __m128i sum =
            _mm_or_si128(_mm_shuffle_epi8(a, _mm_load_si128(first)), _mm_shuffle_epi8(b, _mm_load_si128(second)));
        for (int c = 1; c < 3; ++c)
            sum = _mm_add_epi16(sum, _mm_or_si128(_mm_shuffle_epi8(a, _mm_load_si128(first + c)),
                                                  _mm_shuffle_epi8(b, _mm_load_si128(second + c))));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + x), sum);
    }
    for (; x < mcount; ++x) {
        const uint8_t *p = row + static_cast<int64_t>(x) * 3;
        sums[x] = static_cast<int16_t>(p[0] + p[1] + p[2]);
    }
}
#endif

namespace {

/* Wind's averaging of one pixel into the target, returning the target's new
   channel sum. */
template <int PC>
inline int16_t AverageInto(uint8_t *target, const uint8_t *source, int32_t pc) {
    const int32_t n = PC > 0 ? PC : pc;
    int32_t sum = 0;
    for (int32_t j = 0; j < n; ++j) {
        const uint8_t v = static_cast<uint8_t>((target[j] + source[j]) >> 1);
        target[j] = v;
        sum += v;
    }
    return static_cast<int16_t>(sum);
}

/* Pixels of up to four planes packed into a 32-bit word (LoadPixel), so
   that a Wind walk keeps the trail in a register: the floor of the mean of
   two words, byte by byte, is (a AND b) + ((a XOR b) AND 0xFE..) / 2, with
   no carry between bytes. */
inline uint32_t MeanPacked(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1); }

template <int PC>
inline int16_t SumPacked(uint32_t v) {
    const uint32_t pairs = (v & 0x00FF00FFu) + ((v >> 8) & 0x00FF00FFu);
    return static_cast<int16_t>((pairs & 0xFFFFu) + (pairs >> 16));
}

template <int PC>
struct Packed {
    static constexpr bool kAvailable = PC >= 1 && PC <= 4;
};

/* Wind to the right: pairs (x, x + 1) for x = s, s + 1, ... while the
   source is brighter. */
template <int PC>
void RWind(uint8_t *row, int16_t mcount, int32_t pc, uint32_t &stateRef, RowScratch &scratch) {
    /* A local copy: the row's byte stores could alias the caller's word. */
    uint32_t state = stateRef;
    const int32_t n = PC > 0 ? PC : pc;
    int16_t *sums = scratch.sums();
    RowSums<PC>(row, mcount, n, sums);
    const StartColumns columns(mcount);
    const int32_t last = mcount - 1;
    for (int32_t count = mcount; count >= 1; --count) {
        int32_t x = NextStart(state, columns);
        int16_t trail = sums[x];
        if (Packed<PC>::kAvailable) {
            if (x >= last || trail <= sums[x + 1]) continue;
            uint32_t source = LoadPixel<PC>(row + static_cast<int64_t>(x) * n);
            do {
                uint8_t *target = row + static_cast<int64_t>(x + 1) * n;
                source = MeanPacked(source, LoadPixel<PC>(target));
                StorePixel<PC>(target, source);
                trail = SumPacked<PC>(source);
                sums[++x] = trail;
            } while (x < last && trail > sums[x + 1]);
            continue;
        }
        while (x < last && trail > sums[x + 1]) {
            uint8_t *target = row + static_cast<int64_t>(x + 1) * n;
            trail = AverageInto<PC>(target, target - n, n);
            sums[x + 1] = trail;
            ++x;
        }
    }
    stateRef = state;
}

/* Wind to the left: pairs (x + 1, x) for x = s, s - 1, ..., 1, the walk
   position naming the target.  It lies one column to the right of the
   mirrored right walk (column 0 is never a target), so it has its own
   loop. */
template <int PC>
void LWind(uint8_t *row, int16_t mcount, int32_t pc, uint32_t &stateRef, RowScratch &scratch) {
    /* A local copy: the row's byte stores could alias the caller's word. */
    uint32_t state = stateRef;
    const int32_t n = PC > 0 ? PC : pc;
    int16_t *sums = scratch.sums();
    RowSums<PC>(row, mcount, n, sums);
    const StartColumns columns(mcount);
    const int32_t last = mcount - 1;
    for (int32_t count = mcount; count >= 1; --count) {
        int32_t x = NextStart(state, columns);
        if (x >= last) continue; /* the source would lie outside the row */
        int16_t trail = sums[x + 1];
        if (Packed<PC>::kAvailable) {
            if (x == 0 || trail <= sums[x]) continue;
            uint32_t source = LoadPixel<PC>(row + static_cast<int64_t>(x + 1) * n);
            do {
                uint8_t *target = row + static_cast<int64_t>(x) * n;
                source = MeanPacked(source, LoadPixel<PC>(target));
                StorePixel<PC>(target, source);
                trail = SumPacked<PC>(source);
                sums[x--] = trail;
            } while (x != 0 && trail > sums[x]);
            continue;
        }
        while (x != 0 && trail > sums[x]) {
            uint8_t *target = row + static_cast<int64_t>(x) * n;
            trail = AverageInto<PC>(target, target + n, n);
            sums[x] = trail;
            --x;
        }
    }
    stateRef = state;
}

#if defined(__SSE2__)
/* Blast walks for one to four planes away from the row's ends,
   without a loop: the number of steps L (up to ten) is the number of targets
   in a row whose sums are below the trail's, found with one vector compare
   of the 16 sums ahead; the sums and the pixel bytes of the L targets are
   then replaced by blends of the trail into the 16, 32 or 48 bytes ahead,
   which leave every other byte as it was.  A Blast walk stops at random
   places on a photograph, so a loop per step would miss its exit prediction
   at nearly every start.  The kernels call these only for walks that take
   at least one step: on a photograph over four in five Blast walks stop at
   once, and one scalar compare of two sums settles those for a fraction of
   the vector work (measured: 1.4 times the speed).  Walks that stop at once
   store nothing: measured, the stores cost more than the branch. */
template <int PC>
struct BlastVectors {
    static constexpr bool kAvailable = PC >= 1 && PC <= 4;
};

/* Bytes i < count set (count up to 48), for the three vectors of 16. */
inline __m128i FirstBytes(int index, int count) {
    const __m128i idx = _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                     _mm_set1_epi8(static_cast<char>(16 * index)));
    return _mm_cmplt_epi8(idx, _mm_set1_epi8(static_cast<char>(count)));
}

/* Bytes i >= start set, for the three vectors of 16. */
inline __m128i LastBytes(int index, int start) {
    const __m128i idx = _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                     _mm_set1_epi8(static_cast<char>(16 * index)));
    return _mm_cmpgt_epi8(idx, _mm_set1_epi8(static_cast<char>(start - 1)));
}

inline __m128i Blend(__m128i old, __m128i fresh, __m128i mask) {
    return _mm_or_si128(_mm_and_si128(mask, fresh), _mm_andnot_si128(mask, old));
}

inline __m128i Load(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void Store(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

/* The pixel at p repeated over 16 bytes, from its first byte on. */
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

/* Right walk from s, with s + 17 <= mcount. */
template <int PC>
inline void BlastRightVector(uint8_t *row, int16_t *sums, int32_t s) {
    const int16_t trail = sums[s];
    const __m128i t = _mm_set1_epi16(trail);
    const __m128i a = Load(sums + s + 1), b = Load(sums + s + 9);
    const uint32_t darker = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi16(a, t))) |
                            (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi16(b, t))) << 16);
    int steps = __builtin_ctzll(~static_cast<uint64_t>(darker)) >> 1;
    steps = steps < 10 ? steps : 10;
    if (steps == 0) return; /* a walk that stops at once stores nothing */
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
        Store(target + 16, Blend(Load(target + 16), _mm_srli_si128(p0, 1), FirstBytes(1, bytes)));
    } else if (PC == 4) {
        Store(target + 16, Blend(Load(target + 16), p0, FirstBytes(1, bytes)));
        Store(target + 32, Blend(Load(target + 32), p0, FirstBytes(2, bytes)));
    }
}

/* Left walk from s, with s >= 17. */
template <int PC>
inline void BlastLeftVector(uint8_t *row, int16_t *sums, int32_t s) {
    const int16_t trail = sums[s];
    const __m128i t = _mm_set1_epi16(trail);
    const __m128i a = Load(sums + s - 16), b = Load(sums + s - 8);
    const uint32_t darker = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi16(a, t))) |
                            (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi16(b, t))) << 16);
    /* The bits of a lane come in pairs, so the extra bit 0 changes the count
       only when all sixteen are darker (15 then, capped to 10 as 16 would
       be); without a test for zero the step count has no branch, which
       measured 11 % faster. */
    const uint32_t brighter = ~darker | 1u;
    int steps = __builtin_clz(brighter) >> 1;
    steps = steps < 10 ? steps : 10;
    if (steps == 0) return; /* a walk that stops at once stores nothing */
    const __m128i first = _mm_set1_epi16(static_cast<int16_t>(15 - steps));
    const __m128i idx = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    Store(sums + s - 16, Blend(a, t, _mm_cmpgt_epi16(idx, first)));
    Store(sums + s - 8, Blend(b, t, _mm_cmpgt_epi16(_mm_add_epi16(idx, _mm_set1_epi16(8)), first)));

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
           plane is (i + 1) mod 3. */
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
#else
template <int PC>
struct BlastVectors {
    static constexpr bool kAvailable = false;
};
template <int PC>
inline void BlastRightVector(uint8_t *, int16_t *, int32_t) {}
template <int PC>
inline void BlastLeftVector(uint8_t *, int16_t *, int32_t) {}
#endif

/* Blast to the right: copies of the brighter source over at most ten darker
   targets. */
template <int PC>
void RBlast(uint8_t *row, int16_t mcount, int32_t pc, uint32_t &stateRef, RowScratch &scratch) {
    /* A local copy: the row's byte stores could alias the caller's word. */
    uint32_t state = stateRef;
    const int32_t n = PC > 0 ? PC : pc;
    int16_t *sums = scratch.sums();
    RowSums<PC>(row, mcount, n, sums);
    const StartColumns columns(mcount);
    const int32_t last = mcount - 1;
    for (int32_t count = mcount; count >= 1; --count) {
        int32_t x = NextStart(state, columns);
        if (BlastVectors<PC>::kAvailable && x + 17 <= mcount) {
            /* Most walks stop at once: one scalar compare decides that,
               before any vector work. */
            if (sums[x] <= sums[x + 1]) continue;
            BlastRightVector<PC>(row, sums, x);
            continue;
        }
        /* Every step that goes on copies, so the tenth step is the last. */
        int32_t end = x + 10 < last ? x + 10 : last;
        const int16_t trail = sums[x];
        const uint8_t *source = row + static_cast<int64_t>(x) * n;
        while (x < end && trail > sums[x + 1]) {
            CopyPixel<PC>(row + static_cast<int64_t>(x + 1) * n, source, n);
            sums[x + 1] = trail;
            ++x;
        }
    }
    stateRef = state;
}

/* Blast to the left: the mirror image of the right walk, pairs (x, x - 1). */
template <int PC>
void LBlast(uint8_t *row, int16_t mcount, int32_t pc, uint32_t &stateRef, RowScratch &scratch) {
    /* A local copy: the row's byte stores could alias the caller's word. */
    uint32_t state = stateRef;
    const int32_t n = PC > 0 ? PC : pc;
    int16_t *sums = scratch.sums();
    RowSums<PC>(row, mcount, n, sums);
    const StartColumns columns(mcount);
    for (int32_t count = mcount; count >= 1; --count) {
        int32_t x = NextStart(state, columns);
        if (BlastVectors<PC>::kAvailable && x >= 17) {
            if (sums[x] <= sums[x - 1]) continue; /* the common stop, as above */
            BlastLeftVector<PC>(row, sums, x);
            continue;
        }
        int32_t end = x - 10 > 0 ? x - 10 : 0;
        const int16_t trail = sums[x];
        const uint8_t *source = row + static_cast<int64_t>(x) * n;
        while (x > end && trail > sums[x - 1]) {
            CopyPixel<PC>(row + static_cast<int64_t>(x - 1) * n, source, n);
            sums[x - 1] = trail;
            --x;
        }
    }
    stateRef = state;
}

}  // namespace

/* Picks the specialised loop for the plane count.  A row without columns
   makes no start and draws nothing; plane counts outside 1 to 128 (whose
   sums could leave the int16 range) go to the reference, which defines
   them. */
template <template <int> class Pass>
void Dispatch(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state, RowKernel reference) {
    if (mcount <= 0) return;
    if (pc <= 0 || pc > kMaxPlanes) {
        reference(row, mcount, pc, state);
        return;
    }
    RowScratch scratch(mcount);
    if (!scratch.ok()) {
        reference(row, mcount, pc, state);
        return;
    }
    switch (pc) {
    case 1: Pass<1>::Run(row, mcount, 1, state, scratch); break;
    case 2: Pass<2>::Run(row, mcount, 2, state, scratch); break;
    case 3: Pass<3>::Run(row, mcount, 3, state, scratch); break;
    case 4: Pass<4>::Run(row, mcount, 4, state, scratch); break;
    default: Pass<0>::Run(row, mcount, pc, state, scratch); break;
    }
}

namespace {
template <int PC>
struct RWindPass {
    static void Run(uint8_t *r, int16_t m, int32_t p, uint32_t &s, RowScratch &w) { RWind<PC>(r, m, p, s, w); }
};
template <int PC>
struct LWindPass {
    static void Run(uint8_t *r, int16_t m, int32_t p, uint32_t &s, RowScratch &w) { LWind<PC>(r, m, p, s, w); }
};
template <int PC>
struct RBlastPass {
    static void Run(uint8_t *r, int16_t m, int32_t p, uint32_t &s, RowScratch &w) { RBlast<PC>(r, m, p, s, w); }
};
template <int PC>
struct LBlastPass {
    static void Run(uint8_t *r, int16_t m, int32_t p, uint32_t &s, RowScratch &w) { LBlast<PC>(r, m, p, s, w); }
};
template <int PC>
struct LSmearPass {
    static void Run(uint8_t *r, int16_t m, int32_t p, uint32_t &s, RowScratch &w) { LSmear<PC>(r, m, p, s, w); }
};
template <int PC>
struct RSmearPass {
    static void Run(uint8_t *r, int16_t m, int32_t p, uint32_t &s, RowScratch &w) { RSmear<PC>(r, m, p, s, w); }
};

void FastRWind(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    Dispatch<RWindPass>(row, mcount, pc, state, ReferenceRWind);
}
void FastLWind(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    Dispatch<LWindPass>(row, mcount, pc, state, ReferenceLWind);
}
void FastRBlast(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    Dispatch<RBlastPass>(row, mcount, pc, state, ReferenceRBlast);
}
void FastLBlast(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    Dispatch<LBlastPass>(row, mcount, pc, state, ReferenceLBlast);
}
void FastLSmear(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    Dispatch<LSmearPass>(row, mcount, pc, state, ReferenceLSmear);
}
void FastRSmear(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state) {
    Dispatch<RSmearPass>(row, mcount, pc, state, ReferenceRSmear);
}
}  // namespace

}  // namespace fast

RowKernel FastKernel(int16_t method, int16_t direction) {
    static const RowKernel kTable[2][3] = {
        {fast::FastLWind, fast::FastLBlast, fast::FastLSmear},
        {fast::FastRWind, fast::FastRBlast, fast::FastRSmear},
    };
    if (direction < 0 || direction > 1 || method < 0 || method > 2) return nullptr;
    return kTable[direction][method];
}

}  // namespace windkernels
