#include "export/shownpoints.h"

#include "classes/classify.h"
#include "base/prefix_sum.h"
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

ShownPoints describeShown(const ptx_master& scan, const std::vector<bool>& shown, const int32_t* classIdx,
                          long long count, const classify& classes)
{
    ShownPoints points;
    points.grid = scan.in_memory ? scan.pts.data() : nullptr;
    points.rows = points.grid ? scan.rows : 0;
    points.cols = points.grid ? scan.cols : 0;
    points.colour = dynamic_cast<const color_ptx*>(&scan) != nullptr;
    points.shown = &shown;
    points.classIdx = classIdx;
    points.count = classIdx ? count : 0;
    points.classes = catalogueClasses(classes);
    return points;
}

ScanPoints::ScanPoints(const ptx_master& scan, const classify& classes)
{
    const auto* labelled = dynamic_cast<const labelled_ptx*>(&scan);
    const long long grid = scan.in_memory ? std::min<long long>(scan.pts.size(), 1LL * scan.rows * std::max(scan.cols, 0)) : 0;
    // The catalogue is asked once per label byte, when a walk of the grid
    // first meets it, so its messages come out as the window's do.
    constexpr int unresolved = INT_MIN;
    int classOf[256];
    std::fill(std::begin(classOf), std::end(classOf), unresolved);
    shown_.assign(std::size_t(std::max(grid, 0LL)), false);
    for (long long idx = 0; idx < grid; ++idx) {
        const point& p = scan.pts[std::size_t(idx)];
        if (!p.valid)
            continue;
        const char label = labelled ? labelled->labels[std::size_t(idx)] : char(-20);
        int& cls = classOf[static_cast<unsigned char>(label)];
        if (cls == unresolved)
            cls = classes.getIdxById(static_cast<signed char>(label));
        if (cls < 0 || classIdx_.size() >= std::size_t(INT_MAX))
            continue;
        shown_[std::size_t(idx)] = true;
        classIdx_.push_back(cls);
    }
    points_ = describeShown(scan, shown_, classIdx_.data(), static_cast<long long>(classIdx_.size()), classes);
}

std::vector<GridBlock> gridBlocks(const ShownPoints& points, long long size)
{
    const long long grid = points.shown ? std::min<long long>(points.positions(), points.shown->size()) : 0;
    size = std::max(size, 1LL);
    const int n = int((grid + size - 1) / size);
    const std::vector<bool>& shown = *points.shown;
    const std::vector<long long> start = ptxtext::part_starts<long long>(n, ptxtext::machine_threads(), [&](int b) {
        long long k = 0;
        for (long long idx = b * size, end = std::min(grid, idx + size); idx < end; ++idx)
            k += shown[std::size_t(idx)];
        return k;
    });
    std::vector<GridBlock> blocks(static_cast<std::size_t>(n));
    for (int b = 0; b < n; ++b) {
        GridBlock& blk = blocks[std::size_t(b)];
        blk.first = b * size;
        blk.end = std::min(grid, blk.first + size);
        blk.firstShown = std::min(start[std::size_t(b)], points.count);
        blk.endShown = std::min(start[std::size_t(b) + 1], points.count);
    }
    return blocks;
}

}  // namespace ptxexport
