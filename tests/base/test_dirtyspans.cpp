// Spans of changed colours: what a labelling step marks is what is sent.
#include "base/DirtySpans.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Span = DirtySpans::Span;

TEST(DirtySpans, MarksBecomeSortedMergedClippedSpans)
{
    DirtySpans d;
    EXPECT_TRUE(d.empty());
    for (int p : {40, 41, 42, 10, 12, 11, 90, 5000})
        d.add(p);
    d.add(-3, 2);
    EXPECT_FALSE(d.empty());
    EXPECT_EQ(d.spans(1000, 0), (std::vector<Span>{{0, 2}, {10, 13}, {40, 43}, {90, 91}}));
    EXPECT_EQ(d.spans(1000, 30), (std::vector<Span>{{0, 43}, {90, 91}})) << "close spans are joined";
    EXPECT_EQ(d.spans(11, 0), (std::vector<Span>{{0, 2}, {10, 11}})) << "clipped to the size";
    EXPECT_TRUE(d.spans(0, 0).empty());
}

TEST(DirtySpans, AllAndMerge)
{
    DirtySpans a, b;
    a.add(3);
    b.add(7, 9);
    a.merge(b);
    EXPECT_EQ(a.spans(100, 0), (std::vector<Span>{{3, 4}, {7, 9}}));
    b.addAll();
    a.merge(b);
    EXPECT_TRUE(a.all());
    a.add(5);
    EXPECT_EQ(a.spans(100, 0), (std::vector<Span>{{0, 100}}));
    a.clear();
    EXPECT_TRUE(a.empty());
}

// Marks with no upload in between (many steps while nothing draws, a lasso
// over millions of points) stay exact and cheap; past the owner's limit
// everything counts as marked.
TEST(DirtySpans, LongListsStayExactUntilTheLimit)
{
    DirtySpans d;
    for (int i = 0; i < 3000000; ++i)
        d.add(static_cast<int32_t>((int64_t(i) * 7919) % 3000000));
    EXPECT_FALSE(d.all());
    EXPECT_EQ(d.spans(3000000, 0), (std::vector<Span>{{0, 3000000}})) << "scattered marks merge";
    d.clear();
    d.setLimit(1000);
    for (int i = 0; i < 1000; ++i)
        d.add(2 * i);
    EXPECT_FALSE(d.all());
    EXPECT_EQ(d.spans(5000, 0).size(), 1000u);
    d.add(4000);
    EXPECT_TRUE(d.all());
}

}  // namespace
