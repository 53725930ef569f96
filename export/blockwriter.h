// The body of every export: the grid's blocks are encoded on all cores, each
// into a buffer of its worker, and handed to the output in grid order, so a
// file of any size is written with a few buffers' worth of memory.
#pragma once

#include "export/shownpoints.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ptxtext {
class output;
}

namespace ptxexport {

// Shown points written so far of the total; called after each block.
using Progress = std::function<void(long long done, long long total)>;

// Bytes of one encoded block, written in place through room() and advance().
class BlockBuffer {
public:
    void clear() { used_ = 0; }
    // Room for n more bytes at the returned place; advance() says how many were used.
    char* room(std::size_t n)
    {
        // Grows by halves: a worker's buffer stays near its biggest block.
        if (bytes_.size() - used_ < n)
            bytes_.resize(std::max(bytes_.size() + bytes_.size() / 2, used_ + n));
        return bytes_.data() + used_;
    }
    void advance(std::size_t n) { used_ += n; }
    const char* data() const { return bytes_.data(); }
    std::size_t size() const { return used_; }

private:
    std::vector<char> bytes_;
    std::size_t used_ = 0;
};

// Grid positions per block: a block's bytes (some tens per point) stay
// near 700 kB, so the buffers of 16 workers hold well under 64 MB.
constexpr long long blockPositions = 1 << 14;

// What a writer reports: the shown points it wrote, or why it wrote none.
struct WriteReport {
    long long points = 0;
    std::string error;
};

// Writes head, then the blocks: encode(block, buffer) is called for every
// block on all cores and the buffers are put in grid order. Whole or not at
// all: the bytes go to a temporary file beside path, renamed over it once
// all are written, so false (report.error says why) leaves a file at path
// as it was. Stops early once a write has failed.
bool writeShown(const std::string& path, const char* head, std::size_t headSize, const std::vector<GridBlock>& blocks,
                const std::function<void(const GridBlock&, BlockBuffer&)>& encode, const Progress& progress,
                WriteReport& report);

// For each shown point of the block, in order: visit(k, gridIndex).
template <class Visit> void forShown(const ShownPoints& points, const GridBlock& block, Visit&& visit)
{
    points.map->forEachShownIn(std::size_t(block.first), std::size_t(block.end), [&](std::size_t pos, int32_t k) {
        if (k < block.endShown)
            visit(static_cast<long long>(k), static_cast<long long>(pos));
    });
}

// The class id of shown point k, and -20 (no class) for an index the
// catalogue lacks.
inline int classIdOf(const ShownPoints& points, long long k)
{
    const int32_t c = points.classIdx[k];
    return c >= 0 && std::size_t(c) < points.classes.size() ? points.classes[std::size_t(c)].id : -20;
}

// A class name as one line of a file's header: bytes below a blank and DEL
// become '?', so a name cannot end the line or hide in it.
std::string headerText(const std::string& name);

}  // namespace ptxexport
