/*
 * Writes the shown points as a PLY file: a text header naming the classes and properties, then
 * packed binary records. writeShown is given the header, the grid blocks and a callback that fills
 * one block's records through forShown. The header's property list and the callback's copies must
 * agree in order, type and size, because a reader finds the values by the header alone.
 */
#include "export/plywriter.h"

#include "scan/ptx.h"

#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are written in the machine's byte order");

namespace ptxexport {

namespace {

std::string plyHeader(const ShownPoints& points, long long count)
{
    std::string h = "ply\nformat binary_little_endian 1.0\ncomment written by ptxlabel\n";
    h += "comment label: class id; row, col: grid position in the scan\n";
    for (const ExportClass& c : points.classes)
        h += "comment class " + std::to_string(c.id) + " " + headerText(c.name) + "\n";
    h += "element vertex " + std::to_string(count) + "\n";
    h += "property double x\nproperty double y\nproperty double z\nproperty float intensity\n";
    if (points.colour)
        h += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    h += "property int label\nproperty int row\nproperty int col\nend_header\n";
    return h;
}

}  // namespace

bool writePly(const std::string& path, const ShownPoints& points, WriteReport& report, const Progress& progress)
{
    const std::vector<GridBlock> blocks = gridBlocks(points, blockPositions);
    // The last block's endShown is the number of shown points in all blocks, already capped at
    // points.count, so the vertex count matches the records; no blocks means 0.
    const std::string header = plyHeader(points, blocks.empty() ? 0 : blocks.back().endShown);

    // Packed without padding: 24 + 4 + 12 = 40 bytes, or 43 with colour.
    const std::size_t recordSize = 3 * 8 + 4 + (points.colour ? 3 : 0) + 3 * 4;
    const int cols = points.cols;
    const bool colour = points.colour;
    return writeShown(path, header.data(), header.size(), blocks, [&](const GridBlock& block, BlockBuffer& buf) {
        char* p = buf.room(std::size_t(block.endShown - block.firstShown) * recordSize);
        forShown(points, block, [&](long long k, long long idx) {
            const point& r = points.grid[idx];
            std::memcpy(p, &r.x, 8);
            std::memcpy(p + 8, &r.y, 8);
            std::memcpy(p + 16, &r.z, 8);
            std::memcpy(p + 24, &r.kind_value, 4);
            p += 28;
            if (colour) {
                std::memcpy(p, r.kind_bytes.data(), 3);
                p += 3;
            }
            // With 10 columns, idx 25 gives row 2, col 5.
            const int32_t tail[3] = {classIdOf(points, k), int32_t(idx / cols), int32_t(idx % cols)};
            std::memcpy(p, tail, 12);
            p += 12;
        });
        buf.advance(std::size_t(block.endShown - block.firstShown) * recordSize);
    }, progress, report);
}

}  // namespace ptxexport
