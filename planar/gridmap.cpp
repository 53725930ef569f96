/*
 * Numbers the flagged positions row by row and keeps two tables: position to point, and each row's
 * first point. The second narrows the way back from point to position to a search of one row.
 */
#include "planar/gridmap.h"

#include <algorithm>

GridMap::GridMap(int rows, int cols, const std::vector<bool>& shown)
    : rows_(rows > 0 && cols > 0 ? rows : 0), cols_(rows > 0 && cols > 0 ? cols : 0)
{
    const std::size_t n = static_cast<std::size_t>(rows_) * cols_;
    index_.assign(n, -1);
    rowFirst_.assign(static_cast<std::size_t>(rows_) + 1, 0);
    const std::size_t flagged = std::min(n, shown.size());
    int32_t k = 0;
    for (int r = 0; r < rows_; ++r) {
        // In a 2 x 3 grid flagged 011 001, index_ becomes -1 0 1 -1 -1 2 and rowFirst_ becomes 0 2
        // 3.
        rowFirst_[r] = k;
        const std::size_t begin = static_cast<std::size_t>(r) * cols_;
        const std::size_t end = std::min(begin + cols_, flagged);
        for (std::size_t pos = begin; pos < end; ++pos)
            if (shown[pos])
                index_[pos] = k++;
    }
    rowFirst_[rows_] = k;
    points_ = k;
}

long long GridMap::positionOf(int32_t k) const
{
    if (k < 0 || k >= points_)
        return -1;
    // The last row whose first point is at or before k; points keep grid
    // order, so k lies in that row.
    const auto it = std::upper_bound(rowFirst_.begin(), rowFirst_.end() - 1, k);
    // Empty rows share their start with the next row, and upper_bound steps past them: with starts
    // 0 2 2, k = 2 gives row 2.
    const int r = static_cast<int>(it - rowFirst_.begin()) - 1;
    const std::size_t begin = static_cast<std::size_t>(r) * cols_;
    const int32_t* row = index_.data() + begin;
    const int32_t* hit = std::find(row, row + cols_, k);
    return hit == row + cols_ ? -1 : static_cast<long long>(begin + (hit - row));
}

std::size_t GridMap::bytes() const
{
    return index_.capacity() * sizeof(int32_t) + rowFirst_.capacity() * sizeof(int32_t);
}
