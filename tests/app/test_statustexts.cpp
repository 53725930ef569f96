/*
 * Pins the exact wording of the status line and label list texts: counts and labelled share, mode
 * and class, grow readiness, and what undo and redo report. Most functions take plain values and
 * return a string; countsText() instead reads a LabelCounts, which has to be reset() on the labels
 * first. The undo and redo texts are chosen from the fields of a StrokeOutcome, filled in by hand
 * here, so no real stroke is needed. Comparing full strings also covers singular and plural forms
 * and the grouping of digits.
 */
#include "app/statusline.h"
#include "labelling/labelcounts.h"
#include "labelling/labelling.h"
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
    // The class index that counts as unlabelled: in the first case two of the four labels are 2,
    // which leaves 50.0%.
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
    // 1000 of 1001 is 99.90...%, shown with one decimal.
    EXPECT_EQ(countsText(counts, none, 1001).toStdString(), "1,001 points \u00b7 99.9% labelled");
    EXPECT_EQ(countsText(counts, -1, 1001).toStdString(), "1,001 points \u00b7 100.0% labelled");
}

TEST(StatusTexts, ModeAndClass)
{
    EXPECT_EQ(modeText(true, "Brush").toStdString(), "Viewing \u2014 Esc to label");
    EXPECT_EQ(modeText(false, "Lasso").toStdString(), "Labelling with Lasso \u2014 Esc to turn the view");
    EXPECT_EQ(classText("wall", 1234567).toStdString(), "Class: wall \u2014 1,234,567 points");
    EXPECT_EQ(classText("wall", 1).toStdString(), "Class: wall \u2014 1 point");
    // Grouped like every other count on the status line.
    EXPECT_EQ(growReadyText(9764774).toStdString(), "Grow is ready: the normals of 9,764,774 points are computed");
    // Only "points" turns singular; the verb belongs to "normals" and stays plural.
    EXPECT_EQ(growReadyText(1).toStdString(), "Grow is ready: the normals of 1 point are computed");
}

TEST(StatusTexts, ShortCountsForTheLabelList)
{
    // The values sit on both sides of each change of form: 99999 is still written in full, 100000
    // starts the "k" form and 1000000 the "M" form with one decimal.
    const std::pair<long long, const char*> cases[] = {
        {0, "0"}, {99999, "99,999"}, {100000, "100 k"}, {999999, "999 k"},
        {1000000, "1.0 M"}, {5054437, "5.0 M"}, {5199999, "5.1 M"}, {123456789, "123.4 M"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(shortCount(n).toStdString(), text) << n;
}

// Covers strokes undone and redone, in full or in part, the empty history, and the notices about
// dropped strokes.
TEST(StatusTexts, UndoRedoAndTheHistoryLettingGo)
{
    struct Case {
        StrokeOutcome o;
        // Picks the function under test: redoneText() when true, undoneText() otherwise.
        bool redo;
        const char* text;
    };
    // The values in order: whether a stroke was undone or redone, its points, how many were
    // refused, how many more steps remain, whether older strokes were dropped, and how many points
    // lay outside the plane. Left-out values are zero or false. A part equal to the whole stroke
    // reads "all", as with 2 of 2 refused, and when both parts are present, as with 7 and 5 of 20,
    // the text names both.
    const Case cases[] = {
        {{true, 1234, 0, 3}, false, "Undid a stroke of 1,234 points (3 more can be undone)"},
        {{true, 1, 0, 0}, false, "Undid a stroke of 1 point (0 more can be undone)"},
        {{}, false, "Nothing more to undo"},
        {{false, 0, 0, 0, true}, false,
         "Nothing more to undo: older strokes are no longer kept (\"Undo steps\" in the tool window keeps more)"},
        {{true, 20, 0, 1}, true, "Redid a stroke of 20 points (1 more can be redone)"},
        {{true, 20, 7, 0}, true,
         "Redid a stroke of 20 points, 7 of them refused: their class is protected or they are hidden now "
         "(0 more can be redone)"},
        {{true, 2, 2, 0}, true,
         "Redid a stroke of 2 points, all refused: their class is protected or they are hidden now (0 more can be "
         "redone)"},
        {{true, 20, 0, 1, false, 5}, true,
         "Redid a stroke of 20 points, 5 of them outside the plane: not labelled (1 more can be redone)"},
        {{true, 20, 7, 0, false, 5}, true,
         "Redid a stroke of 20 points, 7 of them refused: their class is protected or they are hidden now, 5 outside "
         "the plane: not labelled (0 more can be redone)"},
        {{true, 3, 0, 0, false, 3}, true,
         "Redid a stroke of 3 points, all outside the plane: not labelled (0 more can be redone)"},
        {{}, true, "Nothing to redo"},
    };
    for (const Case& c : cases)
        EXPECT_EQ((c.redo ? redoneText(c.o) : undoneText(c.o)).toStdString(), c.text);
    // With true, the memory limit is the cause and the byte count is turned into a unit: 1 << 30
    // reads "1 GB" and 3 << 20 reads "3 MB".
    EXPECT_EQ(trimmedText(3, true, std::size_t(1) << 30, 10).toStdString(),
              "The undo records reached 1 GB: the oldest 3 strokes can no longer be undone");
    EXPECT_EQ(trimmedText(1, true, std::size_t(3) << 20, 10).toStdString(),
              "The undo records reached 3 MB: the oldest stroke can no longer be undone");
    // With false, the step limit is the cause: the text names the 10 strokes kept, and the byte
    // count of 0 does not appear.
    EXPECT_EQ(trimmedText(40, false, 0, 10).toStdString(),
              "Undo keeps the last 10 strokes: the oldest 40 strokes can no longer be undone");
}

}  // namespace
