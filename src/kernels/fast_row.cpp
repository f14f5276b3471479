/*
 * The set-up of a row for the fast kernels: the working arrays beside it,
 * the processor's instruction sets, and the channel sums of the whole row.
 */
#include "fast_row.h"

#include <cstdlib>

#if defined(WINDKERNELS_RUNTIME_SSSE3)
#include <cpuid.h>
/* The shuffled version is compiled for SSSE3 beside the rest. */
#define WINDKERNELS_SSSE3_TARGET __attribute__((target("ssse3")))
#else
#define WINDKERNELS_SSSE3_TARGET
#endif
#if defined(WINDKERNELS_SSSE3)
#include <tmmintrin.h>
#endif

namespace kernels {
namespace fast {

RowScratch::RowScratch(int32_t mcount) {
    /* One block: the difference words first (8-byte aligned), then the sums
       and the block minima, each with its padding.  One column more than
       the row's, and one word and one block more, so that the searches'
       "one past the end" entries exist. */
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

#if defined(WINDKERNELS_SSSE3)
namespace {

/* Shuffles that spread plane c of eight three-plane pixels over eight
   16-bit lanes: byte 3 k + c of the 24 goes to the low byte of lane k, from
   the first 16-byte load when it lies there (below 16) and from the second,
   taken 8 bytes on, otherwise; an index of -1 (top bit set) gives a zero
   byte, the lanes' high bytes. */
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

/* RowSums for three planes with byte shuffles; only when kHasByteShuffle. */
WINDKERNELS_SSSE3_TARGET void RowSumsThreePlanesShuffled(const uint8_t *row, int32_t mcount, int16_t *sums) {
    const __m128i *first = reinterpret_cast<const __m128i *>(kPlaneShuffles.first);
    const __m128i *second = reinterpret_cast<const __m128i *>(kPlaneShuffles.second);
    int32_t x = 0;
    /* Eight pixels (24 bytes) a time while the second load (bytes 8 to 23
       past the first) stays inside the row. */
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
    for (; x < mcount; ++x) sums[x] = PixelSum<3>(row + static_cast<int64_t>(x) * 3, 3);
}
}  // namespace
#endif

#if defined(WINDKERNELS_RUNTIME_SSSE3)
namespace {
bool DetectByteShuffle() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0;
}
}  // namespace

const bool kHasByteShuffle = DetectByteShuffle();
#endif

template <int PC>
void RowSums(const uint8_t *row, int32_t mcount, int32_t pc, int16_t *sums) {
#if defined(WINDKERNELS_SSSE3)
    if (PC == 3 && kHasByteShuffle) {
        RowSumsThreePlanesShuffled(row, mcount, sums);
        return;
    }
#endif
    const int32_t n = Shape<PC>::Planes(pc);
    int32_t x = 0;
#if defined(__SSE2__)
    /* One, two and four planes: eight pixels, eight 16-bit lanes of sums, a
       time with SSE2.  Two planes add each 16-bit lane's low byte (the mask
       0x00FF) to its high byte; four planes do that, then add neighbouring
       lanes in pairs with a multiply-add by one and pack the eight 32-bit
       results back to 16 bits (they are at most 1020, so nothing
       saturates). */
    if constexpr (PC == 1 || PC == 2 || PC == 4) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lowBytes = _mm_set1_epi16(0x00FF);
        for (; x + 8 <= mcount; x += 8) {
            const uint8_t *p = row + static_cast<int64_t>(x) * PC;
            __m128i sum;
            if (PC == 1) {
                sum = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), zero);
            } else if (PC == 2) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                sum = _mm_add_epi16(_mm_and_si128(v, lowBytes), _mm_srli_epi16(v, 8));
            } else {
                const __m128i ones = _mm_set1_epi16(1);
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
                const __m128i pairsA = _mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_srli_epi16(a, 8));
                const __m128i pairsB = _mm_add_epi16(_mm_and_si128(b, lowBytes), _mm_srli_epi16(b, 8));
                sum = _mm_packs_epi32(_mm_madd_epi16(pairsA, ones), _mm_madd_epi16(pairsB, ones));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + x), sum);
        }
    }
#endif
    for (; x < mcount; ++x) sums[x] = PixelSum<PC>(row + static_cast<int64_t>(x) * n, n);
}

template void RowSums<0>(const uint8_t *, int32_t, int32_t, int16_t *);
template void RowSums<1>(const uint8_t *, int32_t, int32_t, int16_t *);
template void RowSums<2>(const uint8_t *, int32_t, int32_t, int16_t *);
template void RowSums<3>(const uint8_t *, int32_t, int32_t, int16_t *);
template void RowSums<4>(const uint8_t *, int32_t, int32_t, int16_t *);

}  // namespace fast
}  // namespace kernels
