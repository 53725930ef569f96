/*
 * Packs shown flags into 64-bit words and builds the running counts that turn a position into a
 * point number and back. Both constructors end in rank(), which masks stray bits, fills before_
 * and sets points_; the look-ups rely on these agreeing with words_. A grid with a side of zero or
 * less becomes an empty 0 x 0 map.
 */
#include "labelling/shownmap.h"

#include <algorithm>
#include <climits>

namespace {

std::size_t gridSize(int rows, int cols)
{
    return rows > 0 && cols > 0 ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) : 0;
}

}  // namespace

std::vector<uint64_t> ShownMap::emptyWords(int rows, int cols)
{
    return std::vector<uint64_t>((gridSize(rows, cols) + 63) / 64, 0);
}

ShownMap::ShownMap(int rows, int cols, const std::vector<bool>& shown)
    : ShownMap(rows, cols, emptyWords(rows, cols))
{
    const std::size_t n = std::min(positions_, shown.size());
    for (std::size_t pos = 0; pos < n; ++pos)
        if (shown[pos])
            words_[pos >> 6] |= uint64_t(1) << (pos & 63);
    rank();
}

ShownMap::ShownMap(int rows, int cols, std::vector<uint64_t> words)
    : rows_(gridSize(rows, cols) ? rows : 0), cols_(gridSize(rows, cols) ? cols : 0),
      positions_(gridSize(rows, cols)), words_(std::move(words))
{
    // Pads a short word list with clear flags and cuts a long one, so that words_ matches the
    // grid.
    words_.resize((positions_ + 63) / 64, 0);
    rank();
}

void ShownMap::rank()
{
    // Bits past the grid would pass for points.
    if (positions_ & 63)
        words_.back() &= (uint64_t(1) << (positions_ & 63)) - 1;
    before_.resize(words_.size());
    long long k = 0;
    for (std::size_t w = 0; w < words_.size(); ++w) {
        // Point indices are ints: what lies beyond them is not shown.
        if (k + bitsIn(words_[w]) > INT_MAX) {
            // The word that would cross the limit goes too, and the constant tail keeps before_
            // sorted for the binary search in positionOf().
            std::fill(words_.begin() + static_cast<std::ptrdiff_t>(w), words_.end(), 0);
            std::fill(before_.begin() + static_cast<std::ptrdiff_t>(w), before_.end(), static_cast<int32_t>(k));
            break;
        }
        before_[w] = static_cast<int32_t>(k);
        k += bitsIn(words_[w]);
    }
    points_ = static_cast<int32_t>(k);
}

long long ShownMap::positionOf(int32_t k) const
{
    if (k < 0 || k >= points_)
        return -1;
    // The last word with at most k points before it holds point k.
    const std::size_t w = static_cast<std::size_t>(std::upper_bound(before_.begin(), before_.end(), k) - before_.begin()) - 1;
    // With before_ = {0, 3, 3, 5}, k = 3 lands on word 2: word 1 is empty, so its equal count is
    // passed over.
    uint64_t bits = words_[w];
    for (int32_t skip = k - before_[w]; skip > 0; --skip)
        bits &= bits - 1;
    return static_cast<long long>((w << 6) + static_cast<std::size_t>(__builtin_ctzll(bits)));
}

std::size_t ShownMap::bytes() const
{
    return words_.capacity() * sizeof(uint64_t) + before_.capacity() * sizeof(int32_t);
}
