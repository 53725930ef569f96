#include "app/statusline.h"
#include "labelling/labelcounts.h"
#include "panels/classrowdelegate.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusTexts, CountsShareAndGrouping)
{
    struct Case {
        std::vector<int32_t> labels;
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
    const std::pair<long long, const char*> cases[] = {
        {0, "0"}, {99999, "99,999"}, {100000, "100 k"}, {999999, "999 k"},
        {1000000, "1.0 M"}, {5054437, "5.0 M"}, {5199999, "5.1 M"}, {123456789, "123.4 M"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(shortCount(n).toStdString(), text) << n;
}

}  // namespace
