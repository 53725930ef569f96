// The subset drawn while the camera moves.
#include "render/PointLod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

TEST(PointLod, EvenSubsetIsAscendingBoundedAndFixed)
{
    EXPECT_TRUE(pointlod::evenSubset(0, 10).empty());
    EXPECT_EQ(pointlod::evenSubset(5, 10), (std::vector<int32_t>{0, 1, 2, 3, 4})) << "small sets whole";
    for (int32_t n : {1001, 123457, 30000000}) {
        SCOPED_TRACE(n);
        const std::vector<int32_t> s = pointlod::evenSubset(n, 1000);
        ASSERT_EQ(s.size(), 1000u);
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
        EXPECT_EQ(std::adjacent_find(s.begin(), s.end()), s.end());
        for (std::size_t k = 0; k < s.size(); ++k) {
            EXPECT_GE(s[k], static_cast<int64_t>(k) * n / 1000);
            EXPECT_LT(s[k], static_cast<int64_t>(k + 1) * n / 1000) << "one from each block";
        }
        EXPECT_EQ(s, pointlod::evenSubset(n, 1000));
    }
}

// A scan grid whose width is a multiple of the stride must not show the
// subset as a few full columns.
TEST(PointLod, SubsetOfAGridIsNotStriped)
{
    const int cols = 6000, rows = 5000;
    const std::vector<int32_t> s = pointlod::evenSubset(cols * rows, 500000);
    std::set<int> columns;
    for (int32_t p : s)
        columns.insert(p % cols);
    EXPECT_GT(columns.size(), static_cast<std::size_t>(cols * 9 / 10));
}

}  // namespace
