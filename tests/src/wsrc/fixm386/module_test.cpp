/*
 * The built module, opened with a plain dlopen: all 27 fixed-point exports
 * are found by name and give the library's results through the C ABI.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "windq7/fixmath.h"

#ifndef WINDQ7_MODULE_PATH
#error "WINDQ7_MODULE_PATH must name the built module"
#endif

namespace {

class ModuleExports : public ::testing::Test {
protected:
    // The module is opened once for the suite. RTLD_NOW makes an unresolved symbol fail the open
    // itself instead of a later call, and RTLD_LOCAL keeps the exports out of the global scope, so
    // the tests must look them up through handle_.
    static void SetUpTestSuite() { handle_ = dlopen(WINDQ7_MODULE_PATH, RTLD_NOW | RTLD_LOCAL); }
    static void TearDownTestSuite() {
        if (handle_) dlclose(handle_);
        handle_ = nullptr;
    }
    // A failed open shows up here: the fatal assertion ends the set-up, and gtest then skips the
    // test body, which would otherwise look names up on a null handle.
    void SetUp() override { ASSERT_NE(handle_, nullptr) << dlerror(); }
    template <typename Fn>
    Fn Get(const char *name) {
        void *p = dlsym(handle_, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<Fn>(p);
    }
    static void *handle_;
};
void *ModuleExports::handle_ = nullptr;

// decltype takes the signature from the header's declaration without evaluating the name, so the
// test needs no link-time definition of the routine, and #name hands dlsym the same spelling.
#define GET(name) Get<decltype(&name)>(#name)

TEST_F(ModuleExports, AllTwentySevenByName) {
#define NAME_OF(result, NAME, Name, params, args) #NAME,
    const char *names[] = {WINDQ7_FIXMATH_ROUTINES(NAME_OF)};
#undef NAME_OF
    ASSERT_EQ(sizeof names / sizeof names[0], 27u);
    for (const char *n : names) EXPECT_NE(dlsym(handle_, n), nullptr) << n;
    // The mixed-case names of the library are not visible.
    EXPECT_EQ(dlsym(handle_, "FixMul"), nullptr);
}

TEST_F(ModuleExports, ResultsThroughTheCInterface) {
    EXPECT_EQ(GET(FRACSQRT)(0x40000000), 0x40000000);
    EXPECT_EQ(GET(FIXSQRT)(0x00040000), 0x00020000);
    EXPECT_EQ(GET(LONGSQRT)(16), 4);
    EXPECT_EQ(GET(LONGHYPOT)(3, 4), 5);
    EXPECT_EQ(GET(SHORTHYPOT)(-32768, 0), 32768);
    double d = 0, *dp;
    dp = GET(FIX2X)(static_cast<int32_t>(0xFFFFFFFFu), &d);
    EXPECT_EQ(dp, &d);
    EXPECT_EQ(d, -1.0 / 65536);
    EXPECT_EQ(*GET(FRAC2X)(static_cast<int32_t>(0x80000000u), &d), -2.0);
    EXPECT_EQ(*GET(LONG2X)(0x7FFFFFFF, &d), 2147483647.0);
    EXPECT_EQ(GET(FRAC2FIX)(0x7FFFFFFF), 0x0001FFFF);
    // Shifting 3.0 left by 14 gives 0xC0000000; the sign bit is then taken from the argument, so
    // this positive input answers 0x40000000.
    EXPECT_EQ(GET(FIX2FRAC)(0x00030000), 0x40000000);
    EXPECT_EQ(GET(FIX2LONG)(static_cast<int32_t>(0x80000000u)), -32768);
    EXPECT_EQ(GET(LONG2FIX)(0x12345678), 0x56780000);
    EXPECT_EQ(GET(X2FRAC)(-1.0), static_cast<int32_t>(0xC0000000u));
    EXPECT_EQ(GET(X2LONG)(-1.5), -1);
    EXPECT_EQ(GET(X2FIX)(32768.0), 0x7FFFFFFF);
    Comp c;
    std::memset(&c, 0, sizeof c);
    EXPECT_EQ(GET(NUM2COMP)(4294967301.0, &c), &c);
    EXPECT_EQ(c.hi, 1);
    EXPECT_EQ(c.lo, 5u);
    GET(LONGMUL)(-1, 7, &c);
    // The product is -7: the high half 0xFFFFFFFF comes first in memory, then the low half
    // 0xFFFFFFF9, each little-endian.
    const uint8_t bytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xF9, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(&c, bytes, 8));
    EXPECT_EQ(GET(SHORTMUL)(-32768, -32768), 0x40000000);
    EXPECT_EQ(GET(FIXMUL)(0x00018000, 0x00018000), 0x00024000);
    EXPECT_EQ(GET(FRACMUL)(0x20000000, 0x20000000), 0x10000000);
    EXPECT_EQ(GET(FIXROUND)(static_cast<int32_t>(0xFFFE8000u)), -2);
    // -65536 / 3 is -21845.33, truncated toward zero to -21845.
    EXPECT_EQ(GET(FIXRATIO)(-1, 3), static_cast<int32_t>(0xFFFFAAABu));
    EXPECT_EQ(GET(FIXDIV)(0x00010000, 0x00030000), 0x00005555);
    EXPECT_EQ(GET(FRACDIV)(1, 3), 0x15555555);
    EXPECT_EQ(GET(FRACSIN)(0x00010000), 0x35DAA2B1);
    EXPECT_EQ(GET(FRACCOS)(0x00010000), 0x22945A21);
    // The tangent of the result is the second argument over the first: 3.0 and 4.0 give atan(4/3),
    // about 0.9273.
    EXPECT_EQ(GET(FIXATAN2)(0x00030000, 0x00040000), 0x0000ED64);
    EXPECT_EQ(GET(FIXATAN2)(static_cast<int32_t>(0xFFFF0000u), 0), 0x00032440);
}

}  // namespace
