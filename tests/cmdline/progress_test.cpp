/* The progress bar's line: percent, bar, rate and time left. */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cmdline/progress.h"

namespace {

// Formats one line per case from fixed counts and seconds, so no clock is involved, then measures
// the bar of a half-done run on its own.
TEST(ProgressLine, RateTimeLeftAndWidth) {
    struct {
        int64_t done, total;
        double seconds;
        // Pixels per row, which turn rows into a pixel rate: 500 rows of 2000 in 1 s give 1.0
        // MP/s.
        uint32_t width;
        int columns;
        // Fragments that must appear somewhere in the line; their order is not checked. For 1 of
        // 10000 rows in 2 s, the 9999 left at 0.5 rows/s take 19998 s, hence 5:33:18.
        std::vector<const char *> expect;
    } cases[] = {
        {50, 100, 5.0, 100, 80, {"a.png  50% [", "] 10 rows/s  0:05 left"}},
        {500, 1000, 1.0, 2000, 80, {" 50% [", "1.0 MP/s  0:01 left"}},
        {1, 10000, 2.0, 10, 80, {"  0% [", "] 0.5 rows/s  5:33:18 left"}},
        {0, 100, 0.0, 100, 80, {"  0% [", "--  --:-- left"}},
        {99, 100, 9.9, 100, 30, {" 99% 10 rows/s"}},  // too narrow for the bar
    };
    for (const auto &c : cases) {
        std::string line = cmdline::FormatProgressLine("a.png", c.done, c.total, c.seconds, c.width, c.columns);
        for (const char *part : c.expect) EXPECT_NE(line.find(part), std::string::npos) << line;
        // Strictly less, so at least one column stays free.
        EXPECT_LT(int(line.size()), c.columns) << line;
    }
    // The bar fills in proportion.
    std::string half = cmdline::FormatProgressLine("", 50, 100, 1.0, 10, 80);
    size_t open = half.find('['), close = half.find(']');
    ASSERT_NE(close, std::string::npos);
    std::string bar = half.substr(open + 1, close - open - 1);
    // Doubling the count avoids a rounded division, so this holds only if the bar has an even
    // number of cells.
    EXPECT_EQ(std::count(bar.begin(), bar.end(), '#') * 2, long(bar.size())) << half;
}

}  // namespace
