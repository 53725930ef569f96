// Which grid position holds which shown point: shown point k is the k-th
// grid position, in grid order, that holds one. A bit per position and the
// number of points before every word of bits, so the map of a 30 M-point
// scan takes about 7 MB, and both ways are constant time (a position's
// point) or a binary search (a point's position). Exports, the autosave,
// the comparison and the grid tools all read this one map.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class ShownMap {
public:
    ShownMap() = default;
    // One flag per position of a rows x cols grid, in grid order; fewer
    // flags leave the rest empty, more are not read.
    ShownMap(int rows, int cols, const std::vector<bool>& shown);
    // Flags as words: position p is bit p % 64 of words[p / 64]. Bits past
    // rows x cols are not read.
    ShownMap(int rows, int cols, std::vector<uint64_t> words);

    // Words of flags for a rows x cols grid, all clear.
    static std::vector<uint64_t> emptyWords(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    std::size_t positions() const { return positions_; }
    int32_t points() const { return points_; }

    bool shown(std::size_t pos) const { return pos < positions_ && (words_[pos >> 6] >> (pos & 63) & 1); }
    // Set bits of w. Inline: without the instruction the compiler calls a
    // library function for __builtin_popcountll, a call per look-up.
    static int bitsIn(uint64_t w)
    {
        w = w - ((w >> 1) & 0x5555555555555555ULL);
        w = (w & 0x3333333333333333ULL) + ((w >> 2) & 0x3333333333333333ULL);
        w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
        return static_cast<int>((w * 0x0101010101010101ULL) >> 56);
    }
    // The shown point at a position, -1 where there is none.
    int32_t pointAt(std::size_t pos) const
    {
        if (pos >= positions_)
            return -1;
        const uint64_t w = words_[pos >> 6];
        const uint64_t bit = uint64_t(1) << (pos & 63);
        if (!(w & bit))
            return -1;
        return before_[pos >> 6] + static_cast<int32_t>(bitsIn(w & (bit - 1)));
    }
    int32_t pointAt(int row, int col) const
    {
        return pointAt(static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col));
    }
    // Shown points at positions before pos (all of them from the end on).
    int32_t pointsBefore(std::size_t pos) const
    {
        if (pos >= positions_)
            return points_;
        const uint64_t below = (uint64_t(1) << (pos & 63)) - 1;
        return before_[pos >> 6] + static_cast<int32_t>(bitsIn(words_[pos >> 6] & below));
    }
    // The grid position of shown point k, -1 when there is no such point.
    long long positionOf(int32_t k) const;
    // The flags as words (position p: bit p % 64 of word p / 64) and the
    // points before each word, for loops that look up many neighbours.
    const uint64_t* words() const { return words_.data(); }
    const int32_t* pointsBeforeWords() const { return before_.data(); }

    // f(position, point) for every position in grid order, point -1 where
    // none is shown.
    template <class F> void forEachPosition(F f) const
    {
        int32_t k = 0;
        for (std::size_t w = 0, pos = 0; pos < positions_; ++w) {
            const uint64_t bits = words_[w];
            const std::size_t end = std::min(positions_, pos + 64);
            if (!bits) {
                for (; pos < end; ++pos)
                    f(pos, int32_t(-1));
                continue;
            }
            for (uint64_t b = 1; pos < end; ++pos, b <<= 1)
                f(pos, (bits & b) ? k++ : int32_t(-1));
        }
    }
    // f(position, point) for every shown point, in order.
    template <class F> void forEachShown(F f) const
    {
        int32_t k = 0;
        for (std::size_t w = 0; w < words_.size(); ++w)
            for (uint64_t bits = words_[w]; bits; bits &= bits - 1)
                f((w << 6) + static_cast<std::size_t>(__builtin_ctzll(bits)), k++);
    }

    // f(position, point) for every shown point at positions [first, end),
    // in order: a part of the grid, e.g. for one worker.
    template <class F> void forEachShownIn(std::size_t first, std::size_t end, F f) const
    {
        end = std::min(end, positions_);
        if (first >= end)
            return;
        int32_t k = pointsBefore(first);
        for (std::size_t w = first >> 6; w <= (end - 1) >> 6; ++w) {
            uint64_t bits = words_[w];
            if (w == first >> 6)
                bits &= ~((uint64_t(1) << (first & 63)) - 1);
            if (w == (end - 1) >> 6 && (end & 63))
                bits &= (uint64_t(1) << (end & 63)) - 1;
            for (; bits; bits &= bits - 1)
                f((w << 6) + static_cast<std::size_t>(__builtin_ctzll(bits)), k++);
        }
    }

    std::size_t bytes() const;

private:
    void rank();

    int rows_ = 0;
    int cols_ = 0;
    std::size_t positions_ = 0;
    int32_t points_ = 0;
    std::vector<uint64_t> words_;
    std::vector<int32_t> before_;  // shown points before each word
};
