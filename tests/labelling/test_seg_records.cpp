/*
 * Checks a compact store of point records against a plain vector holding the same records.
 * strokeRecords makes repeatable input, the tests add it to one or more stores, and expectSame
 * compares what indexing, iterating and the two walks give back. Copies, moved-from stores and
 * cleared stores go through the same comparison. Spare blocks are counted across stores, so the
 * last test compares that count with an earlier reading instead of a fixed number.
 */
#include "labelling/seg_records.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The plain list of records the compact store replaces is the oracle.
void expectSame(const seg_records& got, const std::vector<pt_id>& want)
{
    ASSERT_EQ(got.size(), want.size());
    ASSERT_EQ(got.empty(), want.empty());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "record " << i;
    std::size_t i = 0;
    for (const pt_id& r : got) {
        ASSERT_EQ(r, want[i]) << "iterating, record " << i;
        ++i;
    }
    i = 0;
    got.forEach([&](const pt_id& r) {
        ASSERT_LT(i, want.size());
        EXPECT_EQ(r, want[i]);
        ++i;
    });
    EXPECT_EQ(i, want.size());
    // Starts from the count the forward walk left in i, so i must not be reset here: with three
    // records it goes 3, 2, 1, 0. A failed ASSERT inside either lambda leaves only that one call.
    got.forEachReverse([&](const pt_id& r) {
        ASSERT_GT(i, 0u);
        --i;
        EXPECT_EQ(r, want[i]);
    });
    EXPECT_EQ(i, 0u);
    if (!want.empty()) {
        EXPECT_EQ(got.back(), want.back());
    }
}

// Strokes as the tools make them: long runs of one (class, old class) pair,
// a few classes asked, negative and large class values, and a point now and
// then recorded twice.
std::vector<pt_id> strokeRecords(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<pt_id> out;
    const int32_t olds[] = {0, 3, -20, 7, 2147483647, -2147483647 - 1, 1};
    int32_t type = 1, old = 0, idx = 0;
    while (out.size() < n) {
        if (rng() % 50 == 0)
            old = olds[rng() % 7];
        if (rng() % 4000 == 0)
            type = static_cast<int32_t>(rng() % 5);
        idx += static_cast<int32_t>(rng() % 3);
        out.push_back({idx, type, old});
        // This extra record can take the list one past n: if the push above made it n long, n + 1
        // records are returned.
        if (rng() % 100 == 0)
            out.push_back({idx, type, type});
    }
    return out;
}

TEST(SegRecords, HoldWhatWasAddedAcrossBlocks)
{
    for (std::size_t n : {std::size_t(0), std::size_t(1), seg_records::kBlock - 1, seg_records::kBlock,
                          seg_records::kBlock + 1, 3 * seg_records::kBlock + 17}) {
        SCOPED_TRACE(n);
        const std::vector<pt_id> want = strokeRecords(n, static_cast<unsigned>(n));
        seg_records r;
        for (const pt_id& p : want)
            r.push_back(p);
        expectSame(r, want);
    }
}

TEST(SegRecords, CopiesAreDeepAndMovesLeaveNothing)
{
    const std::vector<pt_id> want = strokeRecords(2 * seg_records::kBlock + 5, 7);
    seg_records a;
    for (const pt_id& p : want)
        a.push_back(p);
    seg_records b(a);
    b.add(1, 2, 3);
    expectSame(a, want);
    std::vector<pt_id> longer = want;
    longer.push_back({1, 2, 3});
    expectSame(b, longer);

    // c holds a record before the assignment, so the copy has to replace its content, not add to
    // it.
    seg_records c;
    c.add(9, 9, 9);
    c = a;
    expectSame(c, want);
    c.add(1, 2, 3);  // the copy's pair table is its own
    expectSame(c, longer);
    expectSame(a, want);

    seg_records d(std::move(a));
    expectSame(d, want);
    expectSame(a, {});
    a.add(5, 6, 7);  // a moved-from store takes records again
    expectSame(a, {{5, 6, 7}});
    seg_records e;
    e = std::move(d);
    expectSame(e, want);
    expectSame(d, {});
}

TEST(SegRecords, MoreDistinctPairsThanTheTableHolds)
{
    std::vector<pt_id> want;
    // No pair repeats in this loop, since k % 400 and k / 400 together determine k: k = 401 gives
    // class 1 and old class -19.
    for (int32_t k = 0; k < 70000; ++k)
        want.push_back({k, k % 400, k / 400 - 20});
    // Pairs seen before the table filled keep their number afterwards.
    for (int32_t k = 0; k < 1000; ++k)
        want.push_back({k, k % 400, k / 400 - 20});
    // This pair was first added at k = 8801: 8801 % 400 is 1 and 8801 / 400 - 20 is 2.
    want.push_back({-1, 1, 2});
    seg_records r;
    for (const pt_id& p : want)
        r.push_back(p);
    expectSame(r, want);
    const seg_records copy = r;
    expectSame(copy, want);
}

TEST(SegRecords, ClearedBlocksServeTheNextStroke)
{
    const std::vector<pt_id> want = strokeRecords(5 * seg_records::kBlock, 3);
    seg_records a;
    for (const pt_id& p : want)
        a.push_back(p);
    // Read while a still holds its blocks; earlier tests in the same process may have left spares
    // of their own.
    const std::size_t before = seg_records::spareBlocks();
    a.clear();
    expectSame(a, {});
    EXPECT_EQ(seg_records::spareBlocks(), before + 5);

    seg_records b;
    for (const pt_id& p : want)
        b.push_back(p);
    EXPECT_EQ(seg_records::spareBlocks(), before) << "the same blocks, not new ones";
    expectSame(b, want);
    a.add(4, 1, 0);
    expectSame(a, {{4, 1, 0}});
}

}  // namespace
