/*
 * The fast row kernels against the plain reference kernels: the same bytes
 * and the same generator state for every kind of row, plane count, width and
 * generator state.  The program is built once for each instruction-set path
 * of the fast kernels (see tests/src/kernels/CMakeLists.txt), says which one
 * it runs before the first test, and names it in every failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fast_row.h"
#include "kernels/wind_kernels.h"

namespace {

/* Says which path the fast kernels take, once, before the tests run (not
   when the tests are only listed). */
class PathReport : public ::testing::Environment {
public:
    void SetUp() override { std::printf("fast kernels on the %s path\n", kernels::fast::InstructionSetPath()); }
};
const ::testing::Environment *const kPathReport = ::testing::AddGlobalTestEnvironment(new PathReport);

std::string Path() { return std::string(" on the ") + kernels::fast::InstructionSetPath() + " path"; }

/* The path is the one this program was built for: the build's variant, or
   on x86 the processor's best, which the compiler's own test names. */
TEST(InstructionSetPath, IsTheOneThisProgramWasBuiltFor) {
#if defined(WINDQ7_KERNEL_PATH)
    EXPECT_STREQ(kernels::fast::InstructionSetPath(), WINDQ7_KERNEL_PATH);
#elif defined(__x86_64__) || defined(__i386__)
    EXPECT_STREQ(kernels::fast::InstructionSetPath(), __builtin_cpu_supports("ssse3") ? "SSE2+SSSE3" : "SSE2");
#endif
}

using kernels::RowKernel;

/* The kinds of rows a kernel must get right. */
enum Pattern {
    kRandom, /* independent bytes */
    kFlat, /* one pixel repeated */
    kRampUp, /* channel sums rising by small steps */
    kRampDown, /* falling by one per column and plane: Wind steps that change nothing */
    kAlternating, /* two pixels in turn */
    kFewValues, /* three distinct pixels */
    kLongRuns, /* runs of identical pixels, some hundreds long */
    kNearTies, /* sums within one of each other, colours different */
    kExtremes, /* every byte 0 or 255 */
    kTextOnWhite, /* flat white with short dark blobs */
    kRunsInNoise, /* runs of one pixel between stretches of independent ones */
    kPatternCount
};

const char *PatternName(int p) {
    static const char *kNames[] = {"random",    "flat",      "ramp-up",  "ramp-down",     "alternating",  "few-values",
                                   "long-runs", "near-ties", "extremes", "text-on-white", "runs-in-noise"};
    return kNames[p];
}

std::vector<uint8_t> MakeRow(int pattern, int width, int pc, std::mt19937 &rng) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(pc);
    std::vector<uint8_t> row(bytes);
    if (bytes == 0) return row;
    std::uniform_int_distribution<int> byte(0, 255);
    auto pixel = [&](int x) { return row.data() + static_cast<size_t>(x) * static_cast<size_t>(pc); };
    std::vector<uint8_t> a(static_cast<size_t>(pc)), b(static_cast<size_t>(pc)), c(static_cast<size_t>(pc));
    for (int j = 0; j < pc; ++j)
        a[j] = static_cast<uint8_t>(byte(rng)), b[j] = static_cast<uint8_t>(byte(rng)),
        c[j] = static_cast<uint8_t>(byte(rng));
    switch (pattern) {
    case kRandom:
        for (auto &v : row) v = static_cast<uint8_t>(byte(rng));
        break;
    case kFlat:
        for (int x = 0; x < width; ++x) std::memcpy(pixel(x), a.data(), a.size());
        break;
    case kRampUp: {
        const int step = 1 + (rng() % 3);
        for (int x = 0; x < width; ++x)
            for (int j = 0; j < pc; ++j) pixel(x)[j] = static_cast<uint8_t>((x * step / (j + 1)) & 0xFF);
        break;
    }
    case kRampDown:
        for (int x = 0; x < width; ++x)
            for (int j = 0; j < pc; ++j) pixel(x)[j] = static_cast<uint8_t>(255 - (x % 256));
        break;
    case kAlternating:
        for (int x = 0; x < width; ++x) std::memcpy(pixel(x), (x & 1) ? a.data() : b.data(), a.size());
        break;
    case kFewValues:
        for (int x = 0; x < width; ++x) {
            const int k = static_cast<int>(rng() % 3);
            std::memcpy(pixel(x), k == 0 ? a.data() : k == 1 ? b.data() : c.data(), a.size());
        }
        break;
    case kLongRuns: {
        int x = 0;
        while (x < width) {
            const int run = 1 + static_cast<int>(rng() % 400);
            for (int j = 0; j < pc; ++j) a[j] = static_cast<uint8_t>(byte(rng));
            for (int k = 0; k < run && x < width; ++k, ++x) std::memcpy(pixel(x), a.data(), a.size());
        }
        break;
    }
    case kNearTies:
        /* Each pixel: planes around 128, then one plane nudged so the
               sum is the base sum, one above or one below. */
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int j = 0; j < pc; ++j) {
                pixel(x)[j] = static_cast<uint8_t>(120 + rng() % 16);
                sum += pixel(x)[j];
            }
            const int want = 128 * pc - 1 + static_cast<int>(rng() % 3);
            int j = static_cast<int>(rng() % static_cast<unsigned>(pc));
            int v = pixel(x)[j] + (want - sum);
            if (v < 0) v = 0;
            if (v > 255) v = 255;
            pixel(x)[j] = static_cast<uint8_t>(v);
        }
        break;
    case kExtremes:
        for (auto &v : row) v = (rng() & 1) ? 255 : 0;
        break;
    case kTextOnWhite:
        std::memset(row.data(), 255, bytes);
        for (int x = 0; x < width; ++x)
            if (rng() % 40 == 0) {
                const int len = 1 + static_cast<int>(rng() % 6);
                for (int k = 0; k < len && x < width; ++k, ++x)
                    for (int j = 0; j < pc; ++j) pixel(x)[j] = static_cast<uint8_t>(rng() % 90);
            }
        break;
    case kRunsInNoise: {
        /* Fewer than half of the neighbours alike, with runs of 2 to
               71 pixels in three colours, often side by side, between
               stretches of independent ones: on some wide rows a run fills
               a whole word of Stagger's difference bits, and the kernel
               keeps the bits to skip uniform segments; on the others it
               rotates every segment. */
        int x = 0;
        while (x < width) {
            if (rng() % 2) {
                const int noise = 1 + static_cast<int>(rng() % 120);
                for (int k = 0; k < noise && x < width; ++k, ++x)
                    for (int j = 0; j < pc; ++j) pixel(x)[j] = static_cast<uint8_t>(byte(rng));
            } else {
                const int run = 2 + static_cast<int>(rng() % 70);
                const int k = static_cast<int>(rng() % 3);
                const uint8_t *p = k == 0 ? a.data() : k == 1 ? b.data() : c.data();
                for (int i = 0; i < run && x < width; ++i, ++x) std::memcpy(pixel(x), p, a.size());
            }
        }
        break;
    }
    }
    return row;
}

struct Pass {
    int16_t method;
    int16_t direction;
    const char *name;
};

const Pass kPasses[] = {
    {kernels::kWind, kernels::kLeft, "LWind"},     {kernels::kWind, kernels::kRight, "RWind"},
    {kernels::kBlast, kernels::kLeft, "LBlast"},   {kernels::kBlast, kernels::kRight, "RBlast"},
    {kernels::kStagger, kernels::kLeft, "LSmear"}, {kernels::kStagger, kernels::kRight, "RSmear"},
};

class FastKernelTest : public ::testing::TestWithParam<Pass> {
protected:
    /* Runs both kernels on a copy of the row from the same state and
       compares bytes and final state; `rows` rows in a row, each starting
       from the row the previous one left, the state carried on. */
    void Compare(int pattern, int width, int pc, uint32_t state, int rows = 1) {
        const RowKernel reference = kernels::ReferenceKernel(GetParam().method, GetParam().direction);
        const RowKernel fast = kernels::FastKernel(GetParam().method, GetParam().direction);
        ASSERT_NE(reference, nullptr) << GetParam().name;
        ASSERT_NE(fast, nullptr) << GetParam().name << Path();
        std::vector<uint8_t> expected = MakeRow(pattern, width, pc, rng_);
        std::vector<uint8_t> actual = expected;
        uint32_t expectedState = state, actualState = state;
        for (int k = 0; k < rows; ++k) {
            reference(expected.data(), static_cast<int16_t>(width), static_cast<int16_t>(pc), expectedState);
            fast(actual.data(), static_cast<int16_t>(width), static_cast<int16_t>(pc), actualState);
        }
        ASSERT_EQ(actualState, expectedState)
            << Where(PatternName(pattern), width, pc, state) << ": final generator state";
        if (actual != expected) {
            size_t i = 0;
            while (actual[i] == expected[i]) ++i;
            FAIL() << Where(PatternName(pattern), width, pc, state) << ": first difference at byte " << i << " (pixel "
                   << i / static_cast<size_t>(pc) << "), fast " << int(actual[i]) << ", reference " << int(expected[i]);
        }
    }

    static std::string Where(const char *rowKind, int width, int pc, uint32_t state) {
        return "Fast" + std::string(GetParam().name) + Path() + ": " + rowKind + " row, width " +
               std::to_string(width) + " planes " + std::to_string(pc) + " state " + std::to_string(state);
    }

    std::mt19937 rng_{20261223};
};

const int kPlaneCounts[] = {1, 2, 3, 4, 5, 7, 16, 128};

/* Every pattern and plane count on all widths up to 40: the edges of every
   walk (first and last columns, one- and two-pixel rows, empty rows). */
TEST_P(FastKernelTest, NarrowRowsEveryWidth) {
    for (int pattern = 0; pattern < kPatternCount; ++pattern)
        for (int pc : kPlaneCounts)
            for (int width = 0; width <= 40; ++width) {
                Compare(pattern, width, pc, static_cast<uint32_t>(rng_()));
                if (HasFatalFailure()) return;
            }
}

/* Wider rows: around the 64-column blocks of the search structure and a few
   hundred to a few thousand columns, two rows in a row so that the working
   arrays are reused after a wider row.  The reference Stagger costs the
   square of the width on flat rows, so the widest of these rows are taken
   with three planes only. */
TEST_P(FastKernelTest, WideRows) {
    const int kWidths[] = {63, 64, 65, 127, 128, 129, 200, 511, 513};
    for (int pattern = 0; pattern < kPatternCount; ++pattern) {
        for (int pc : {1, 2, 3, 4, 5})
            for (int width : kWidths) {
                Compare(pattern, width, pc, static_cast<uint32_t>(rng_()), 2);
                if (HasFatalFailure()) return;
            }
        for (int width : {1000, 2049, 3001}) {
            Compare(pattern, width, 3, static_cast<uint32_t>(rng_()));
            if (HasFatalFailure()) return;
        }
        for (int pc : {7, 16, 128}) {
            Compare(pattern, 300, pc, static_cast<uint32_t>(rng_()));
            if (HasFatalFailure()) return;
        }
    }
}

/* The widest row a pass accepts, on rows whose walks stay short enough for
   the reference to finish quickly. */
TEST_P(FastKernelTest, WidestRow) {
    Compare(kRandom, 32767, 1, static_cast<uint32_t>(rng_()));
    if (GetParam().method != kernels::kStagger) {
        Compare(kExtremes, 32767, 3, static_cast<uint32_t>(rng_()));
        Compare(kTextOnWhite, 32767, 4, static_cast<uint32_t>(rng_()));
    }
}

/* Generator states at the edges: 0, 1, all ones, high bit alone. */
TEST_P(FastKernelTest, GeneratorStates) {
    for (uint32_t state : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu})
        for (int pattern : {kRandom, kFewValues, kTextOnWhite}) {
            Compare(pattern, 97, 3, state);
            if (HasFatalFailure()) return;
        }
}

/* Plane counts the kernels do not accept (0, above 128) behave as the
   reference defines them: the same bytes and state.  (A negative count
   would address the bytes before the row, for the reference as for any
   kernel; the callers refuse it.) */
TEST_P(FastKernelTest, PlaneCountsOutsideTheRange) {
    for (int pc : {0, 129, 200})
        for (int width : {0, 1, 5}) {
            const RowKernel reference = kernels::ReferenceKernel(GetParam().method, GetParam().direction);
            const RowKernel fast = kernels::FastKernel(GetParam().method, GetParam().direction);
            std::vector<uint8_t> expected(static_cast<size_t>(width) * 200 + 1, 77);
            for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>(i * 37);
            std::vector<uint8_t> actual = expected;
            uint32_t s1 = 5, s2 = 5;
            reference(expected.data(), static_cast<int16_t>(width), static_cast<int16_t>(pc), s1);
            fast(actual.data(), static_cast<int16_t>(width), static_cast<int16_t>(pc), s2);
            EXPECT_EQ(actual, expected) << Where("bytes 37 i", width, pc, 5);
            EXPECT_EQ(s1, s2) << Where("bytes 37 i", width, pc, 5) << ": final generator state";
        }
}

INSTANTIATE_TEST_SUITE_P(AllPasses, FastKernelTest, ::testing::ValuesIn(kPasses),
                         [](const ::testing::TestParamInfo<Pass> &p) { return std::string(p.param.name); });

}  // namespace
