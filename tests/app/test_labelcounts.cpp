/*
 * Checks class counts that are kept up to date one write at a time against a count made from
 * scratch, then the texts built from such counts. A test owns the label array: reset() counts it
 * once for a given number of classes, and after that changes go through write(), which is handed
 * the same array so that the labels and the counts move together. The status text cases feed a
 * freshly reset LabelCounts to countsText() and compare whole strings, so a changed separator or
 * rounding fails them.
 */
#include "app/labelcounts.h"
#include "app/statusline.h"
#include "panels/classrowdelegate.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// The oracle: a plain walk that skips values outside 0..numClasses-1, which also keeps ++n[v]
// inside the vector.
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
    // With 20000 writes over 1000 positions, each is hit about 20 times, so the value being
    // replaced is mostly one that write() itself stored. About one write in five repeats the class
    // already there and must leave the counts as they were.
    for (int step = 0; step < 20000; ++step) {
        const int idx = static_cast<int>(rng() % labels.size());
        counts.write(labels.data(), idx, static_cast<int32_t>(rng() % classes));
    }
    // Recounting the array afterwards also catches a write() that adjusts its counts without
    // storing the label.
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
    // Only 0, 1 and 1 count; 7 and -3 belong to neither class, so the total is 3 and not the
    // array's length of 5.
    EXPECT_EQ(counts.total(), 3);
    counts.write(labels.data(), 2, 0);  // from an unknown value into class 0
    EXPECT_EQ(counts.count(0), 2);
    counts.write(labels.data(), 0, 9);  // out of class 0 into nothing
    EXPECT_EQ(counts.count(0), 1);
    EXPECT_EQ(counts.count(9), 0);
    EXPECT_EQ(counts.count(-1), 0);
    // 3 at the start, plus one for 7 becoming 0, less one for 0 becoming 9.
    EXPECT_EQ(counts.total(), 3);
}

TEST(StatusTexts, CountsShareAndGrouping)
{
    struct Case {
        std::vector<int32_t> labels;
        // Passed separately because the counts cover hidden points too; a value below the total
        // switches the text to the "2 of 6 points shown" form.
        long long visible;
        const char* text;
    };
    const int none = 2;
    const Case cases[] = {
        {{0, 1, 2, 2}, 4, "4 points \u00b7 50.0% labelled"},
        {{0, 0, 0}, 3, "3 points \u00b7 100.0% labelled"},
        {{2}, 1, "1 point \u00b7 0.0% labelled"},
        {{}, 0, "0 points \u00b7 0.0% labelled"},
        {{0, 1, 1, 2, 2, 2}, 2, "2 of 6 points shown \u00b7 50.0% labelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LabelCounts counts;
        counts.reset(c.labels.data(), static_cast<int>(c.labels.size()), 3);
        EXPECT_EQ(countsText(counts, none, c.visible).toStdString(), c.text);
    }
    // One "none" point in 1001 is not 100%.
    std::vector<int32_t> many(1001, 0);
    many[0] = none;
    LabelCounts counts;
    counts.reset(many.data(), 1001, 3);
    EXPECT_EQ(countsText(counts, none, 1001).toStdString(), "1,001 points \u00b7 99.9% labelled");
    // With -1 no class stands for unlabelled, so the point in class 2 counts as labelled as well.
    EXPECT_EQ(countsText(counts, -1, 1001).toStdString(), "1,001 points \u00b7 100.0% labelled");
}

TEST(StatusTexts, ModeAndClass)
{
    EXPECT_EQ(modeText(true, "Brush").toStdString(), "Viewing \u2014 Esc to label");
    EXPECT_EQ(modeText(false, "Lasso").toStdString(), "Labelling with Lasso \u2014 Esc to turn the view");
    EXPECT_EQ(classText("wall", 1234567).toStdString(), "Class: wall \u2014 1,234,567 points");
    EXPECT_EQ(classText("wall", 1).toStdString(), "Class: wall \u2014 1 point");
}

TEST(StatusTexts, ShortCountsForTheLabelList)
{
    // Digits are cut off, not rounded: 999999 stays "999 k" and 5199999 gives "5.1 M". Below
    // 100000 the number is written out in full.
    const std::pair<long long, const char*> cases[] = {
        {0, "0"}, {99999, "99,999"}, {100000, "100 k"}, {999999, "999 k"},
        {1000000, "1.0 M"}, {5054437, "5.0 M"}, {5199999, "5.1 M"}, {123456789, "123.4 M"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(shortCount(n).toStdString(), text) << n;
}

}  // namespace
