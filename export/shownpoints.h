// The shown points of a scan as every export reads them, whether they come
// from the window's labelling or from a scan and its label file read
// without one: the scan's records, the grid map of the shown points, and
// the class index of each (shown point k has class classIdx[k]).
#pragma once

#include "labelling/shownmap.h"

#include <cstdint>
#include <string>
#include <vector>

struct point;
class classify;
class ptx_master;

namespace ptxexport {

struct ExportClass {
    int id = 0;
    std::string name;
};

struct ShownPoints {
    const point* grid = nullptr;  // rows * cols records, in memory
    int rows = 0;
    int cols = 0;
    bool colour = false;                       // the records hold red, green and blue
    const ShownMap* map = nullptr;     // which positions hold which shown point
    const int32_t* classIdx = nullptr;  // class index of every shown point
    long long count = 0;                // entries of classIdx
    std::vector<ExportClass> classes;   // by class index

    long long positions() const { return grid ? static_cast<long long>(rows) * cols : 0; }
};

// Id and name of every class of the catalogue, by class index.
std::vector<ExportClass> catalogueClasses(const classify& classes);

// The window's labelling described for the exports: the scan's records,
// the map of the shown points, and the class index of each.
ShownPoints describeShown(const ptx_master& scan, const ShownMap& map, const int32_t* classIdx, long long count,
                          const classify& classes);

// A scan read without a window, described for the exports: the positions
// that hold a return whose label names a class of the catalogue are shown,
// as the window shows them; the catalogue reports ids it lacks as it does
// when the window builds its view.
class ScanPoints {
public:
    ScanPoints(const ptx_master& scan, const classify& classes);
    const ShownPoints& points() const { return points_; }

private:
    ShownMap map_;
    std::vector<int32_t> classIdx_;
    ShownPoints points_;
};

// Grid positions [first, end) and the shown points [firstShown, endShown)
// that lie in them.
struct GridBlock {
    long long first = 0, end = 0;
    long long firstShown = 0, endShown = 0;
};

// The grid cut into blocks of `size` positions (the last may be shorter).
// Shown points beyond count are not written.
std::vector<GridBlock> gridBlocks(const ShownPoints& points, long long size);

}  // namespace ptxexport
