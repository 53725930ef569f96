/*
 * Exercises the undo history directly, without a labelling around it. Strokes are opened with
 * new_seg, filled with add_pt and taken back with undo, which hands the removed segment to the
 * caller, so push_seg can put it back. The later tests follow the stamp, which moves on touch and
 * returns to its earlier value as strokes are undone.
 */
#include "labelling/seg_hist.h"

#include <gtest/gtest.h>

namespace {

int tag[12];  // distinct addresses standing in for tool nodes

TEST(SegHist, UndoOnEmptyHistoryGivesEmptySegmentWithoutTool)
{
    seg_hist h;
    seg s = h.undo();
    EXPECT_TRUE(s.pts.empty());
    EXPECT_EQ(s.sel, nullptr);
    EXPECT_TRUE(h.segs.empty());
}

TEST(SegHist, RecordsGoToTheNewestSegmentInOrder)
{
    seg_hist h;
    h.new_seg(&tag[0]);
    h.add_pt(4, 1, 0);
    h.new_seg(&tag[1]);
    h.add_pt(7, 2, 3);
    // The same point twice in one stroke stays two records, each with its own old type: 3, then 2.
    h.add_pt(7, 2, 2);

    ASSERT_EQ(h.segs.size(), 2u);
    EXPECT_EQ(h.segs[0].pts.size(), 1u);
    seg s = h.undo();
    EXPECT_EQ(s.sel, &tag[1]);
    ASSERT_EQ(s.pts.size(), 2u);
    EXPECT_EQ(s.pts[0].idx, 7);
    EXPECT_EQ(s.pts[0].type, 2);
    EXPECT_EQ(s.pts[0].old_type, 3);
    EXPECT_EQ(s.pts[1].old_type, 2);

    s = h.undo();
    EXPECT_EQ(s.sel, &tag[0]);
    ASSERT_EQ(s.pts.size(), 1u);
    EXPECT_EQ(s.pts[0].idx, 4);
    EXPECT_TRUE(h.segs.empty());
}

TEST(SegHist, KeepsOnlyTheLastTenStrokes)
{
    seg_hist h;
    // Eleven strokes against a limit of ten: stroke 0 falls out, so the front is tag[1] and undo
    // runs from 10 down to 1.
    for (int i = 0; i < 11; ++i) {
        h.new_seg(&tag[i]);
        h.add_pt(i, 1, 0);
    }
    ASSERT_EQ(h.segs.size(), 10u);
    EXPECT_EQ(h.segs.front().sel, &tag[1]);
    for (int i = 10; i >= 1; --i) {
        seg s = h.undo();
        EXPECT_EQ(s.sel, &tag[i]);
        ASSERT_EQ(s.pts.size(), 1u);
        EXPECT_EQ(s.pts[0].idx, i);
    }
    EXPECT_EQ(h.undo().sel, nullptr);
}

TEST(SegHist, PushSegRestoresTheHistoryAndIgnoresTheLimit)
{
    seg_hist h;
    for (int i = 0; i < 10; ++i)
        h.new_seg(&tag[i]);
    h.add_pt(3, 5, 6);
    seg s = h.undo();
    h.push_seg(s);
    ASSERT_EQ(h.segs.size(), 10u);
    EXPECT_EQ(h.segs.back().sel, &tag[9]);
    ASSERT_EQ(h.segs.back().pts.size(), 1u);
    EXPECT_EQ(h.segs.back().pts[0].type, 5);

    // Pushing the same segment again goes past the limit to 11; new_seg then adds one and drops
    // one, so the size stays 11.
    h.push_seg(s);
    EXPECT_EQ(h.segs.size(), 11u);
    h.new_seg(&tag[10]);
    EXPECT_EQ(h.segs.size(), 11u) << "new_seg drops one segment per call";
}

}  // namespace

namespace {

TEST(SegHistStamp, SameLabelsSameStamp)
{
    seg_hist h;
    const std::uint64_t start = h.stamp();
    h.new_seg(&tag[0]);
    EXPECT_EQ(h.stamp(), start) << "an open stroke that changed nothing";
    // Type and old type are both 2 here, and add_pt alone leaves the stamp as it was.
    h.add_pt(1, 2, 2);
    EXPECT_EQ(h.stamp(), start) << "a record that changed nothing";
    h.touch();
    const std::uint64_t first = h.stamp();
    EXPECT_NE(first, start);
    h.touch();
    EXPECT_EQ(h.stamp(), first) << "one stamp per stroke";

    h.new_seg(&tag[1]);
    h.touch();
    const std::uint64_t second = h.stamp();
    EXPECT_NE(second, first);
    h.undo();
    EXPECT_EQ(h.stamp(), first);
    h.new_seg(&tag[2]);
    h.touch();
    EXPECT_NE(h.stamp(), second) << "a new stroke is never taken for an undone one";
    EXPECT_NE(h.stamp(), first);
    // Only the strokes of tag[2] and tag[0] are left, so two undos reach the starting stamp.
    h.undo();
    h.undo();
    EXPECT_EQ(h.stamp(), start);

    h.new_seg(&tag[3]);
    h.touch();
    const std::uint64_t before = h.stamp();
    seg s = h.undo();
    h.push_seg(s);
    EXPECT_EQ(h.stamp(), before) << "taken out and put back unchanged";
    h.restamp();
    EXPECT_NE(h.stamp(), before) << "judged anew";
}

TEST(SegHistStamp, DroppedStrokesStayInTheFloor)
{
    seg_hist h;
    std::vector<std::uint64_t> after;
    for (int i = 0; i < 12; ++i) {
        h.new_seg(&tag[i % 12]);
        h.touch();
        after.push_back(h.stamp());
    }
    while (!h.segs.empty())
        h.undo();
    // Of twelve strokes, 0 and 1 were dropped, so the emptied history rests at the stamp taken
    // after stroke 1, not at the initial one.
    EXPECT_EQ(h.stamp(), after[1]) << "the two oldest strokes can no longer be undone";
}

}  // namespace
