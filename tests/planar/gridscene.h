// Scans made up for the grid tools: rays from a scanner at the origin on an
// azimuth (rows) x elevation (columns) grid, cast into a scene of simple
// surfaces; each shown point remembers which surface it lies on.
#pragma once

#include "planar/regiongrow.h"

#include <Inventor/SbVec3d.h>
#include <Inventor/SbVec3f.h>

#include <functional>
#include <string>
#include <vector>

struct GridScene {
    int rows = 0, cols = 0;
    std::vector<bool> shown;      // per grid position
    std::vector<SbVec3f> xyz;     // per shown point
    std::vector<int> surface;     // per shown point
    std::vector<int> position;    // per shown point: its grid position
    GrowGrid grid;

    int pointAt(int row, int col) const { return grid.map->pointAt(row, col); }
    std::vector<int32_t> grow(int seed, const GrowSettings& s = GrowSettings()) const
    {
        return growRegion(grid, xyz.data(), nullptr, 0, seed, s);
    }
    // Points of surface id whose window (the 8 grid neighbours, spread as
    // the normals' windows are) holds only points of id or empty positions:
    // farther than one window from any crease, depth jump or other surface.
    std::vector<bool> interior(int id) const;
};

// What a ray meets first: t (range along the unit direction) and the
// surface's id; t <= 0 for nothing.
struct RayHit {
    double t = 0;
    int id = -1;
};
using Caster = std::function<RayHit(const SbVec3d& dir)>;

// Row r looks along azimuth az0 + r * (azSpan / rows), column c at elevation
// el0 + (c + 0.5) * (elSpan / cols), all in degrees. The angular steps come
// from the scan's own estimate, as the window gets them.
GridScene castScene(int rows, int cols, double az0, double azSpan, double el0, double elSpan,
                    const Caster& cast);

// The generated room (samples/roomgen) of rows x cols read back from its
// PTX text; surfaces are the generator's class ids, walls told apart as
// wallFirst + 0..3 (x = -3, x = 4, y = -2.5, y = 3).
GridScene roomScene(const std::string& ptxPath, int rows, int cols);
constexpr int wallFirst = 100;
