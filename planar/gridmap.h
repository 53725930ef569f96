// Which shown point stands at each position of the scan grid. The grid
// tools (normals, region growing) read neighbours through it directly
// instead of copying records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class GridMap {
public:
    GridMap() = default;
    // shown: one flag per grid position in grid order; shown point k is the
    // k-th flagged position. Fewer flags than rows x cols leave the rest
    // empty.
    GridMap(int rows, int cols, const std::vector<bool>& shown);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    std::size_t positions() const { return index_.size(); }
    int32_t points() const { return points_; }

    // The shown point at a grid position, -1 where there is none.
    int32_t pointAt(std::size_t pos) const { return index_[pos]; }
    int32_t pointAt(int row, int col) const
    {
        return index_[static_cast<std::size_t>(row) * cols_ + col];
    }
    const int32_t* data() const { return index_.data(); }

    // The grid position of shown point k, -1 when there is no such point.
    long long positionOf(int32_t k) const;

    std::size_t bytes() const;

private:
    int rows_ = 0;
    int cols_ = 0;
    int32_t points_ = 0;
    std::vector<int32_t> index_;
    std::vector<int32_t> rowFirst_;  // rows + 1 entries: first point index of each row
};
