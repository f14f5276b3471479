/*
 * The word sweeps of word_sweeps.h, sampled: every 4099th word (about a
 * million per sweep; fewer under the sanitizers).  fixm386_word_sweeps runs
 * them over every word.
 */
#include <gtest/gtest.h>

#include "paths.h"
#include "word_sweeps.h"

namespace {

TEST(Fixm386WordSweeps, EveryStrideOfWordsAgreesWithReference) {
    const uint64_t stride = 4099 * static_cast<uint64_t>(fxt::kScale);
    for (const auto &sweep : fxt::words::All()) EXPECT_EQ(fxt::words::Run(sweep, stride), 0u) << sweep.name;
}

}  // namespace
