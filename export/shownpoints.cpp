/*
 * Builds the description of shown points that the writers read, either from a given map and class
 * array or, in ScanPoints, by walking the scan's grid and its labels. gridBlocks then cuts the
 * grid into ranges. The parts share one rule of order: the k-th shown position of the map, in grid
 * order, owns classIdx[k].
 */
#include "export/shownpoints.h"

#include "classes/classify.h"
#include "scan/ptx.h"

#include <algorithm>
#include <climits>

namespace ptxexport {

std::vector<ExportClass> catalogueClasses(const classify& classes)
{
    std::vector<ExportClass> out;
    out.reserve(classes.names.size());
    for (int i = 0; i < classes.size(); ++i)
        out.push_back({classes.ids[std::size_t(i)], classes.names[std::size_t(i)]});
    return out;
}

ShownPoints describeShown(const ptx_master& scan, const ShownMap& map, const int32_t* classIdx, long long count,
                          const classify& classes)
{
    ShownPoints points;
    // A scan not held in memory gets a null grid and zero rows and columns, so positions() is 0
    // and gridBlocks returns no blocks.
    points.grid = scan.in_memory ? scan.pts.data() : nullptr;
    points.rows = points.grid ? scan.rows : 0;
    points.cols = points.grid ? scan.cols : 0;
    points.colour = dynamic_cast<const color_ptx*>(&scan) != nullptr;
    points.map = &map;
    points.classIdx = classIdx;
    points.count = classIdx ? count : 0;
    points.classes = catalogueClasses(classes);
    return points;
}

ScanPoints::ScanPoints(const ptx_master& scan, const classify& classes)
{
    // Intensity and colour scans keep their labels in different places.
    const auto* labelled = dynamic_cast<const scan_labels*>(&scan);
    const label_span ids = labelled ? labelled->label_ids() : label_span{};
    const long long grid = scan.in_memory ? std::min<long long>(scan.pts.size(), 1LL * scan.rows * std::max(scan.cols, 0)) : 0;
    // The catalogue is asked once per label byte, when a walk of the grid
    // first meets it, so its messages come out as the window's do.
    constexpr int unresolved = INT_MIN;
    int classOf[256];
    std::fill(std::begin(classOf), std::end(classOf), unresolved);
    std::vector<uint64_t> words = ShownMap::emptyWords(scan.rows, scan.cols);
    for (long long idx = 0; idx < grid; ++idx) {
        const point& p = scan.pts[std::size_t(idx)];
        if (!p.valid)
            continue;
        const char label = std::size_t(idx) < ids.size ? ids[std::size_t(idx)] : char(-20);
        // The unsigned cast keeps the index in 0 to 255: label -20 uses slot 236, and the signed
        // cast below hands -20 back to the catalogue.
        int& cls = classOf[static_cast<unsigned char>(label)];
        if (cls == unresolved)
            cls = classes.getIdxById(static_cast<signed char>(label));
        if (cls < 0 || classIdx_.size() >= std::size_t(INT_MAX))
            continue;
        // Position 70 is bit 6 of word 1. The bit and the class are added together, so the map and
        // classIdx_ stay in step.
        words[std::size_t(idx) >> 6] |= uint64_t(1) << (idx & 63);
        classIdx_.push_back(cls);
    }
    map_ = ShownMap(scan.rows, scan.cols, std::move(words));
    // Described last: points_ keeps pointers to map_ and to classIdx_'s storage, which could move
    // if the vector still grew.
    points_ = describeShown(scan, map_, classIdx_.data(), static_cast<long long>(classIdx_.size()), classes);
}

std::vector<GridBlock> gridBlocks(const ShownPoints& points, long long size)
{
    const long long grid = points.map && points.grid ? std::min<long long>(points.positions(), points.map->positions()) : 0;
    size = std::max(size, 1LL);
    // Rounded up: 10 positions in blocks of 4 make 3 blocks, the last [8, 10); an empty grid makes
    // none.
    std::vector<GridBlock> blocks(static_cast<std::size_t>((grid + size - 1) / size));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        GridBlock& blk = blocks[b];
        blk.first = static_cast<long long>(b) * size;
        blk.end = std::min(grid, blk.first + size);
        blk.firstShown = std::min<long long>(points.map->pointsBefore(std::size_t(blk.first)), points.count);
        blk.endShown = std::min<long long>(points.map->pointsBefore(std::size_t(blk.end)), points.count);
    }
    return blocks;
}

}  // namespace ptxexport
