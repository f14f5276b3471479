/*
 * What the fast row kernels share: the instruction-set path of the build,
 * the working arrays beside a row, the row's channel sums, the start loop
 * with its division-free start column, the plane-count shapes and the one
 * switch that picks a pass's shape, and pixels of up to four planes held in
 * a 32-bit word.
 *
 * The fast kernels keep every channel sum of the row in an int16 array and
 * update it only where a pixel changes, so a step of a walk compares two
 * array entries instead of adding 2 x pc bytes.
 */
#ifndef WINDQ7_FAST_ROW_H
#define WINDQ7_FAST_ROW_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/wind_kernels.h"

/* The instruction-set paths.  The vector code is compiled wherever the
   compiler targets SSE2 (every x86-64 build unless it is told -mno-sse2);
   without SSE2 every kernel runs its portable scalar code.  On x86 with
   SSE2, the row sums for three planes have a second version with SSSE3's
   byte shuffle, compiled beside it and chosen at run time when the
   processor has one; a build that defines WINDKERNELS_NO_RUNTIME_DETECTION
   keeps to what the compiler targets and never asks the processor.  Where
   the compiler targets SSSE3 itself (a build for a newer x86, or
   WebAssembly's SIMD128 through emscripten's SSSE3 header) the shuffled
   version is the only one, with nothing to ask.  WINDKERNELS_SSSE3 says
   that the shuffled version is compiled. */
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSSE3__)
#define WINDKERNELS_SSSE3 1
#elif defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && !defined(WINDKERNELS_NO_RUNTIME_DETECTION)
#define WINDKERNELS_SSSE3 1
#define WINDKERNELS_RUNTIME_SSSE3 1
#endif

namespace kernels {
namespace fast {

#if defined(WINDKERNELS_RUNTIME_SSSE3)
/* Whether the processor has SSSE3's byte shuffle, found once when the
   program or module is loaded (false until then, which is also right). */
extern const bool kHasByteShuffle;
#elif defined(WINDKERNELS_SSSE3)
constexpr bool kHasByteShuffle = true;
#endif

/* The path the fast kernels take in this build on this processor: "scalar",
   "SSE2" or "SSE2+SSSE3", for programs that report what they ran.  Alone
   in its own file, so that it is linked only into the programs that ask. */
const char *InstructionSetPath();

/* Channel sums are kept in blocks of 2^6 = 64 columns for the Stagger
   search: one minimum per block, and one 64-bit word of difference bits
   per block. */
constexpr int32_t kBlockShift = 6;
constexpr int32_t kBlock = 1 << kBlockShift;

/* The working arrays beside one row, for one kernel call: on the stack for
   rows of up to about 2300 pixels, else in one heap block, so the memory
   is O(row width) and lives only as long as the call (nothing is kept per
   thread, so the module holding the kernels can be unloaded and loaded
   again).  The two int16 arrays have kPad spare entries before and after
   the row's, two vectors of eight lanes, so that the searches may read
   whole 8-lane vectors (and the 16 sums ahead of or behind a column)
   across either end; what they read there is masked off.  When the heap
   block cannot be had, ok() is false and the caller runs the reference
   kernel, which needs no memory. */
constexpr int32_t kPad = 16;

class RowScratch {
public:
    explicit RowScratch(int32_t mcount);
    ~RowScratch();
    RowScratch(const RowScratch &) = delete;
    RowScratch &operator=(const RowScratch &) = delete;

    bool ok() const { return sums_ != nullptr; }
    int16_t *sums() { return sums_; } /* S(x) for every column */
    int16_t *blockMin() { return blockMin_; } /* minimum of S over each block */
    uint64_t *diff() { return diff_; } /* bit x: pixel x differs from pixel x + 1 */

private:
    /* 5 KB on the stack: a row of n columns needs 8 (n / 64 + 2) bytes of
       difference words and 2 (n + n / 64 + 2 + 4 kPad) bytes of sums and
       minima, which fits for n up to about 2300. */
    static constexpr size_t kLocalWords = 640;
    uint64_t local_[kLocalWords];
    void *heap_ = nullptr;
    int16_t *sums_ = nullptr;
    int16_t *blockMin_ = nullptr;
    uint64_t *diff_ = nullptr;
};

/* The plane-count shapes the fast passes are compiled for: PC = 1, 2, 3 or
   4 fixes the count at compile time, and such a pixel fits a 32-bit word
   (LoadPixel); PC = 0 is any count from 1 to kMaxPlanes, taken at run time.
   RunPass below is the one place that picks the shape for a row. */
template <int PC>
struct Shape {
    static constexpr bool kWord = PC >= 1 && PC <= 4;
    static constexpr int32_t Planes(int32_t pc) { return PC > 0 ? PC : pc; }
};

/* Sum of one pixel's planes.  Up to 128 planes the sum stays below 32768,
   so the int16 value is the same as the reference's. */
template <int PC>
inline int16_t PixelSum(const uint8_t *pixel, int32_t pc) {
    const int32_t n = Shape<PC>::Planes(pc);
    int32_t sum = 0;
    for (int32_t j = 0; j < n; ++j) sum += pixel[j];
    return static_cast<int16_t>(sum);
}

/* The channel sum of every column of the row into sums[0 .. mcount). */
template <int PC>
void RowSums(const uint8_t *row, int32_t mcount, int32_t pc, int16_t *sums);

/* r mod d for 0 <= r < 2^15 and 1 <= d < 2^15 without a division.  With
   M = floor((2^32 - 1) / d) + 1, M exceeds 2^32 / d by less than 1, so the
   low word of M r is the fraction of r / d scaled by 2^32 plus an error
   below r < 2^15.  That error is smaller than the 2^32 / d > 2^17 between
   neighbouring fractions, and multiplied by d it stays below 2^30, so the
   high word of (low word of M r) x d is exactly the remainder.  (For d = 1,
   M wraps to 0 and the result is 0.)  The tests check every divisor at the
   edges of its residues, and every numerator for a spread of divisors. */
struct StartColumns {
    uint32_t magic;
    uint32_t divisor;
    explicit StartColumns(int16_t mcount)
        : magic(UINT32_C(0xFFFFFFFF) / static_cast<uint32_t>(mcount) + 1u), divisor(static_cast<uint32_t>(mcount)) {}
    int32_t operator()(uint32_t r) const {
        uint32_t fraction = magic * r;
        return static_cast<int32_t>((static_cast<uint64_t>(fraction) * divisor) >> 32);
    }
};

/* The next start column: one draw from the generator (NextRandom's bits 16
   to 30 of the new state, 0 to 32767, always non-negative, so the
   reference's abs() changes nothing) reduced modulo the column count. */
inline int32_t NextStart(uint32_t &state, const StartColumns &columns) {
    state = state * kRandomMultiplier + kRandomIncrement;
    return columns((state >> 16) & 0x7FFFu);
}

/* The start loop every fast pass shares, as the reference kernels share
   theirs: mcount starts (mcount > 0), each at a column drawn from the
   generator, with the pass's walk run from each.  The state is worked on in
   a local copy: the walks' byte stores into the row could alias the
   caller's word, which would then go back to memory at every store.  The
   count is tested after each start (mcount > 0), which measured a few per
   cent faster than a loop that tests it first. */
template <typename Walk>
inline void StartLoop(int16_t mcount, uint32_t &stateRef, Walk &&walk) {
    uint32_t state = stateRef;
    const StartColumns columns(mcount);
    int32_t count = mcount;
    do {
        walk(NextStart(state, columns));
    } while (--count != 0);
    stateRef = state;
}

/* Runs a fast pass over one row: Pass<PC, kLeft>::Run(row, mcount, pc,
   state, scratch) in the shape for the row's plane count.  A row without
   columns makes no start and draws nothing; plane counts outside 1 to 128
   (whose sums could leave the int16 range) go to the reference, which
   defines them, and so does a wide row whose working arrays cannot be had. */
template <template <int, bool> class Pass, bool kLeft>
void RunPass(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state, RowKernel reference) {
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
    case 1: Pass<1, kLeft>::Run(row, mcount, 1, state, scratch); break;
    case 2: Pass<2, kLeft>::Run(row, mcount, 2, state, scratch); break;
    case 3: Pass<3, kLeft>::Run(row, mcount, 3, state, scratch); break;
    case 4: Pass<4, kLeft>::Run(row, mcount, 4, state, scratch); break;
    default: Pass<0, kLeft>::Run(row, mcount, pc, state, scratch); break;
    }
}

/* The six fast passes (fast_wind.cpp, fast_blast.cpp, fast_stagger.cpp). */
void FastLWind(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);
void FastRWind(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);
void FastLBlast(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);
void FastRBlast(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);
void FastLSmear(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);
void FastRSmear(uint8_t *row, int16_t mcount, int16_t pc, uint32_t &state);

/* Pixel copies and comparisons; for a run-time plane count an inline loop,
   since most pixels are a few bytes and a call to memcpy or memcmp would
   cost more than the work. */
template <int PC>
inline void CopyPixel(uint8_t *target, const uint8_t *source, int32_t pc) {
    if (PC > 0) {
        std::memcpy(target, source, static_cast<size_t>(PC));
        return;
    }
    for (int32_t j = 0; j < pc; ++j) target[j] = source[j];
}

template <int PC>
inline bool SamePixel(const uint8_t *a, const uint8_t *b, int32_t pc) {
    if (PC > 0) return std::memcmp(a, b, static_cast<size_t>(PC)) == 0;
    for (int32_t j = 0; j < pc; ++j)
        if (a[j] != b[j]) return false;
    return true;
}

/* A pixel of one to four planes in a 32-bit word, the planes in its bytes
   from the lowest; three planes are assembled from a two-byte and a
   one-byte access, since a three-byte copy through memory stalls on its
   way into a register. */
template <int PC>
inline uint32_t LoadPixel(const uint8_t *p) {
    if (PC == 1) return p[0];
    if (PC == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    if (PC == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    uint16_t low;
    std::memcpy(&low, p, 2);
    return low | (static_cast<uint32_t>(p[2]) << 16);
}

template <int PC>
inline void StorePixel(uint8_t *p, uint32_t v) {
    if (PC == 1) {
        p[0] = static_cast<uint8_t>(v);
    } else if (PC == 2) {
        const uint16_t low = static_cast<uint16_t>(v);
        std::memcpy(p, &low, 2);
    } else if (PC == 4) {
        std::memcpy(p, &v, 4);
    } else {
        const uint16_t low = static_cast<uint16_t>(v);
        std::memcpy(p, &low, 2);
        p[2] = static_cast<uint8_t>(v >> 16);
    }
}

}  // namespace fast
}  // namespace kernels

#endif
