/*
 * Drives the per-class counts through one reset and then single writes, and compares them with
 * what the label array really holds. After 20000 random writes the counts must equal a full
 * recount; a small hand-made array covers values that are no class, which enter neither a count
 * nor the total.
 */
#include "labelling/labelcounts.h"

#include <gtest/gtest.h>
#include <random>

namespace {

std::vector<long long> recount(const std::vector<int32_t>& labels, int numClasses)
{
    std::vector<long long> n(numClasses, 0);
    for (int32_t v : labels)
        if (v >= 0 && v < numClasses)
            ++n[v];
    return n;
}

TEST(LabelCounts, RandomWritesKeepTheCountsOfAFullRecount)
{
    std::mt19937 rng(7);
    const int classes = 5;
    std::vector<int32_t> labels(1000);
    for (int32_t& v : labels)
        v = static_cast<int32_t>(rng() % classes);
    LabelCounts counts;
    counts.reset(labels.data(), static_cast<int>(labels.size()), classes);
    for (int step = 0; step < 20000; ++step) {
        const int idx = static_cast<int>(rng() % labels.size());
        counts.write(labels.data(), idx, static_cast<int32_t>(rng() % classes));
    }
    const std::vector<long long> expected = recount(labels, classes);
    for (int c = 0; c < classes; ++c)
        EXPECT_EQ(counts.count(c), expected[c]) << "class " << c;
    EXPECT_EQ(counts.total(), 1000);
}

TEST(LabelCounts, ValuesOutsideTheClassesAreNotCounted)
{
    std::vector<int32_t> labels = {0, 1, 7, -3, 1};
    LabelCounts counts;
    counts.reset(labels.data(), 5, 2);
    EXPECT_EQ(counts.count(0), 1);
    EXPECT_EQ(counts.count(1), 2);
    EXPECT_EQ(counts.total(), 3);
    // Index 2 held 7, which was in no count, so the write only adds: class 0 goes from 1 to 2 and
    // the total from 3 to 4. The next write takes index 0 out again, back to 3.
    counts.write(labels.data(), 2, 0);  // from an unknown value into class 0
    EXPECT_EQ(counts.count(0), 2);
    counts.write(labels.data(), 0, 9);  // out of class 0 into nothing
    EXPECT_EQ(counts.count(0), 1);
    EXPECT_EQ(counts.count(9), 0);
    EXPECT_EQ(counts.count(-1), 0);
    EXPECT_EQ(counts.total(), 3);
}

}  // namespace
