#include "export/textwriter.h"

#include "scan/ptx.h"
#include "scan/textout.h"

#include <charconv>

namespace ptxexport {

namespace {

// Room for four "%f" numbers of any size, a label and the blanks.
constexpr std::size_t lineRoom = 4 * 330 + 32;
constexpr std::size_t typicalLine = 64;

}  // namespace

bool writeText(const std::string& path, const ShownPoints& points, WriteReport& report, const Progress& progress)
{
    return writeShown(path, "", 0, gridBlocks(points, blockPositions), [&](const GridBlock& block, BlockBuffer& buf) {
        // Lines of scans in metres are some 50 bytes: room for the block at once.
        buf.room(std::size_t(block.endShown - block.firstShown) * typicalLine);
        forShown(points, block, [&](long long k, long long idx) {
            const point& r = points.grid[idx];
            char* start = buf.room(lineRoom);
            char* p = start;
            for (double v : {r.x, r.y, r.z, static_cast<double>(r.kind_value)}) {
                p = ptxtext::format_fixed6(p, v);
                *p++ = ' ';
            }
            p = std::to_chars(p, p + 24, classIdOf(points, k)).ptr;
            *p++ = '\n';
            buf.advance(std::size_t(p - start));
        });
    }, progress, report);
}

}  // namespace ptxexport
