// The grid map of the shown points against a walk of the flags.
#include "labelling/shownmap.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// What a walk of the flags gives: the point at every position, the
// position of every point.
struct Walk {
    // One entry per position: the number of the point shown there, or -1.
    std::vector<int32_t> pointAt;
    std::vector<long long> positionOf;
};

// Points are numbered in position order, and positions past the end of the flags count as hidden.
// Flags {1, 0, 1} over four positions give pointAt 0, -1, 1, -1 and positionOf 0, 2.
Walk walk(std::size_t positions, const std::vector<bool>& shown)
{
    Walk w;
    int32_t k = 0;
    for (std::size_t pos = 0; pos < positions; ++pos) {
        const bool on = pos < shown.size() && shown[pos];
        w.pointAt.push_back(on ? k++ : -1);
        if (on)
            w.positionOf.push_back(static_cast<long long>(pos));
    }
    return w;
}

void expectAsWalk(const ShownMap& map, const std::vector<bool>& shown)
{
    const Walk w = walk(map.positions(), shown);
    ASSERT_EQ(map.points(), static_cast<int32_t>(w.positionOf.size()));
    for (std::size_t pos = 0; pos < map.positions(); ++pos) {
        ASSERT_EQ(map.pointAt(pos), w.pointAt[pos]) << pos;
        ASSERT_EQ(map.shown(pos), w.pointAt[pos] >= 0) << pos;
    }
    for (std::size_t k = 0; k < w.positionOf.size(); ++k)
        ASSERT_EQ(map.positionOf(static_cast<int32_t>(k)), w.positionOf[k]) << k;
    std::vector<int32_t> visited;
    // Hidden positions must be visited too, with k = -1, and in order: the number of visits so far
    // has to equal pos.
    map.forEachPosition([&](std::size_t pos, int32_t k) {
        EXPECT_EQ(visited.size(), pos);
        visited.push_back(k);
    });
    EXPECT_EQ(visited, w.pointAt);
    std::vector<long long> shownAt;
    map.forEachShown([&](std::size_t pos, int32_t k) {
        EXPECT_EQ(static_cast<std::size_t>(k), shownAt.size());
        shownAt.push_back(static_cast<long long>(pos));
    });
    EXPECT_EQ(shownAt, w.positionOf);
    // Parts of the grid that start and end inside words and on their edges.
    const std::size_t n = map.positions();
    // The starts and lengths are chosen around 64-bit words: 63 to 64 is the last bit of word 0
    // alone, 64 to 128 is all of word 1, and 1 to 131 touches three words.
    for (std::size_t first : {std::size_t(0), std::size_t(1), std::size_t(63), std::size_t(64), n / 3, n})
        for (std::size_t end : {first, first + 1, first + 64, first + 130, n / 2, n, n + 5}) {
            if (end < first)
                continue;
            int32_t before = 0;
            // On a small grid first can lie past the end, as 63 does on the 1 x 1 grid;
            // pointsBefore must then give the count of all points.
            for (std::size_t pos = 0; pos < std::min(first, n); ++pos)
                before += w.pointAt[pos] >= 0;
            ASSERT_EQ(before, map.pointsBefore(first)) << first;
            std::vector<std::pair<std::size_t, int32_t>> got, want;
            map.forEachShownIn(first, end, [&](std::size_t pos, int32_t k) { got.emplace_back(pos, k); });
            // The clamp sets the rule for an end past the grid: n + 5 visits the same points as n.
            for (std::size_t pos = first; pos < std::min(end, n); ++pos)
                if (w.pointAt[pos] >= 0)
                    want.emplace_back(pos, w.pointAt[pos]);
            ASSERT_EQ(want, got) << first << " to " << end;
        }
}

TEST(ShownMap, PointsAndPositionsMatchAWalk)
{
    // Grids that end inside a word and on its edge, dense, sparse, empty.
    struct Case {
        int rows, cols;
        double share;
    };
    // 17 x 61 is 1037 positions, 16 full words and 13 bits; 129 x 65 is 8385, which leaves a
    // single bit in the last word; 8 x 8 and 13 x 64 end exactly on a word's edge.
    const Case cases[] = {{1, 1, 1.0}, {3, 7, 0.5}, {8, 8, 1.0}, {17, 61, 0.9}, {40, 100, 0.05},
                          {13, 64, 0.0}, {129, 65, 0.7}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << ", " << c.share);
        std::bernoulli_distribution on(c.share);
        std::vector<bool> shown(static_cast<std::size_t>(c.rows) * c.cols);
        for (std::size_t i = 0; i < shown.size(); ++i)
            shown[i] = on(rng);
        const ShownMap map(c.rows, c.cols, shown);
        EXPECT_EQ(map.rows(), c.rows);
        EXPECT_EQ(map.cols(), c.cols);
        expectAsWalk(map, shown);
        // The same map from words.
        std::vector<uint64_t> words = ShownMap::emptyWords(c.rows, c.cols);
        // Position p is bit p & 63 of word p >> 6, counted from the lowest bit: position 70 is bit
        // 6 of word 1.
        for (std::size_t p = 0; p < shown.size(); ++p)
            if (shown[p])
                words[p >> 6] |= uint64_t(1) << (p & 63);
        expectAsWalk(ShownMap(c.rows, c.cols, words), shown);
    }
}

TEST(ShownMap, ShortFlagsEmptyGridsAndStrayBits)
{
    // Row 1 empty, the flags shorter than the grid: the rest is empty.
    const int rows = 4, cols = 5;
    // 17 flags for 20 positions, so 16 is the last position with a flag and 17 to 19 have none.
    std::vector<bool> shown(rows * cols - 3, false);
    const std::vector<int> on = {0, 3, 4, 11, 12, 16};
    for (int pos : on)
        shown[pos] = true;
    const ShownMap map(rows, cols, shown);
    expectAsWalk(map, shown);
    EXPECT_EQ(-1, map.pointAt(1, 0));
    EXPECT_EQ(-1, map.pointAt(3, 4));  // past the flags
    EXPECT_EQ(-1, map.pointAt(std::size_t(rows * cols)));  // past the grid
    EXPECT_EQ(-1, map.positionOf(-1));
    // Point numbers run from 0 to points() - 1, so with the six points here 6 is the first number
    // out of range.
    EXPECT_EQ(-1, map.positionOf(map.points()));
    EXPECT_EQ(0, ShownMap(0, 7, shown).points());
    EXPECT_EQ(0u, ShownMap(-2, 7, shown).positions());
    EXPECT_EQ(0, ShownMap().points());
    // Bits past the grid's end are no points.
    EXPECT_EQ(2, ShownMap(1, 2, std::vector<uint64_t>{~uint64_t(0)}).points());
    EXPECT_EQ(0, ShownMap(1, 2, std::vector<uint64_t>{}).points());
}

TEST(ShownMap, CountsBitsAsTheBuiltIn)
{
    std::mt19937_64 rng(5);
    std::vector<uint64_t> words = {0, ~uint64_t(0), 1, uint64_t(1) << 63, 0x8000000000000001ULL};
    // The AND of two draws leaves each bit set with a chance of one in four, which gives sparser
    // words than a plain draw.
    for (int i = 0; i < 1000; ++i)
        words.push_back(rng() & rng());
    for (uint64_t w : words)
        ASSERT_EQ(ShownMap::bitsIn(w), __builtin_popcountll(w)) << w;
}

TEST(ShownMap, AboutOneAndAHalfBitsAPosition)
{
    const ShownMap map(1000, 1000, std::vector<bool>(1000000, true));
    EXPECT_EQ(map.points(), 1000000);
    // The bound is 187500 bytes plus 64 of slack. One bit per position alone takes 125000, so
    // 62500 and the slack are left for everything else the map stores.
    EXPECT_LE(map.bytes(), 1000000 * 1.5 / 8 + 64);
}

}  // namespace
