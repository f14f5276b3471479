/*
 * The processor test: mFlag starts at 0, is set from GetWinFlags by the
 * first routine that reaches a path choice, and the window system is asked
 * only once.  CTest runs this program with WINFLAGS set to a report with
 * and without bit 0x0002 (the 80286), so each run sees its own answer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "fixm386.h"
#include "force_path.h"
#include "kernel_testing.h"
#include "platform/kernel.h"

namespace {

namespace fx = fixm386;

/* The flag the environment's report should select. */
int16_t ExpectedFlag() {
    const char *text = std::getenv("WINFLAGS");
    if (text == nullptr) return 0;
    return (std::strtoul(text, nullptr, 0) & WF_CPU286) != 0 ? -1 : 1;
}

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ExpectedFlag(), 0) << "run with WINFLAGS set (CTest does)";
        fx::ResetModel();
        RecordProperty("WINFLAGS", std::getenv("WINFLAGS"));
    }
    void TearDown() override { fx::ResetModel(); }
};

TEST_F(ModelTest, FirstChoiceAsksTheWindowSystemOnce) {
    SCOPED_TRACE(std::string("WINFLAGS=") + std::getenv("WINFLAGS") +
                 (ExpectedFlag() < 0 ? ", expecting the 16-bit path" : ", expecting the 32-bit path"));
    const int before = KernelWinFlagsCalls();
    ASSERT_EQ(fx::Model(), 0);
    EXPECT_EQ(fx::FixMul(0x00018000, 0x00018000), 0x00024000);
    EXPECT_EQ(fx::Model(), ExpectedFlag());
    EXPECT_EQ(KernelWinFlagsCalls(), before + 1);
    // Later calls, of every family, do not ask again.
    double d;
    Comp c;
    fx::FracSin(0x00010000);
    fx::FixATan2(3, 4);
    fx::FixDiv(1, 3);
    fx::LongHypot(3, 4);
    fx::Fix2X(5, &d);
    fx::X2Fix(1.5);
    fx::Num2Comp(7.0, &c);
    fx::LongMul(1, 2, &c);
    EXPECT_EQ(KernelWinFlagsCalls(), before + 1);
    EXPECT_EQ(fx::Model(), ExpectedFlag());
}

/* Every family reaches the choice: each one, called first, sets the flag. */
TEST_F(ModelTest, EveryTwoPathRoutineRunsTheTest) {
    double d;
    Comp c;
    const std::pair<const char *, std::function<void()>> routines[] = {
        {"Fix2Frac", [] { fx::Fix2Frac(1); }},
        {"Frac2Fix", [] { fx::Frac2Fix(1); }},
        {"Long2X", [&] { fx::Long2X(0, &d); }},
        {"Fix2X", [&] { fx::Fix2X(1, &d); }},
        {"Frac2X", [&] { fx::Frac2X(1, &d); }},
        {"X2Long", [] { fx::X2Long(5.0); }},
        {"X2Fix", [] { fx::X2Fix(5.0); }},
        {"X2Frac", [] { fx::X2Frac(0.5); }},
        {"Num2Comp", [&] { fx::Num2Comp(5.0, &c); }},
        {"FixMul", [] { fx::FixMul(1, 1); }},
        {"FracMul", [] { fx::FracMul(1, 1); }},
        {"LongMul", [&] { fx::LongMul(1, 1, &c); }},
        {"FixRatio", [] { fx::FixRatio(1, 3); }},
        {"FixDiv", [] { fx::FixDiv(1, 3); }},
        {"FracDiv", [] { fx::FracDiv(1, 3); }},
        {"LongHypot", [] { fx::LongHypot(1, 1); }},
        {"LongSqrt", [] { fx::LongSqrt(9); }},
        {"FixSqrt", [] { fx::FixSqrt(9); }},
        {"FracSqrt", [] { fx::FracSqrt(9); }},
        {"ShortHypot", [] { fx::ShortHypot(3, 4); }},
        {"FracSin", [] { fx::FracSin(1); }},
        {"FracCos", [] { fx::FracCos(1); }},
        {"FixATan2", [] { fx::FixATan2(1, 1); }},
    };
    for (const auto &r : routines) {
        fx::ResetModel();
        const int before = KernelWinFlagsCalls();
        r.second();
        EXPECT_EQ(fx::Model(), ExpectedFlag()) << r.first;
        EXPECT_EQ(KernelWinFlagsCalls(), before + 1) << r.first;
    }
}

/* Results settled before the choice, and the single-path routines, leave
   an untested flag at 0 and never ask the window system. */
TEST_F(ModelTest, AnswersBeforeTheChoiceLeaveTheFlagUntested) {
    const int before = KernelWinFlagsCalls();
    Comp c;
    EXPECT_EQ(fx::X2Fix(0.0), 0);
    EXPECT_EQ(fx::X2Long(0.5), 0);
    EXPECT_EQ(fx::X2Frac(-1e-300), 0);
    EXPECT_EQ(fx::X2Long(1e300), 0x7FFFFFFF);
    EXPECT_EQ(fx::X2Fix(-32768.0), INT32_MIN);
    EXPECT_EQ(fx::X2Frac(2.0), 0x7FFFFFFF);
    EXPECT_EQ(fx::CompValue(*fx::Num2Comp(0.25, &c)), 0);
    EXPECT_EQ(fx::CompValue(*fx::Num2Comp(-1e19, &c)), INT64_MIN);
    EXPECT_EQ(fx::ShortMul(3, 4), 12);
    EXPECT_EQ(fx::FixRound(0x00018000), 2);
    EXPECT_EQ(fx::Fix2Long(0x00030000), 3);
    EXPECT_EQ(fx::Long2Fix(3), 0x00030000);
    EXPECT_EQ(fx::Model(), 0);
    EXPECT_EQ(KernelWinFlagsCalls(), before);
}

}  // namespace
