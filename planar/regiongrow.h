// Region growing on the scan grid: from one shown point, a breadth-first
// walk over the 8 grid neighbours that follows a surface until it bends away,
// jumps in depth, or the grid runs out of points.
#pragma once

#include "labelling/shownmap.h"
#include "planar/gridnormals.h"

#include <Inventor/SbBasic.h>
#include <Inventor/SbVec3f.h>

#include <cstdint>
#include <memory>
#include <vector>

// What the walk reads of one scan; built once, on first use.
struct GrowGrid {
    std::shared_ptr<const ShownMap> map = std::make_shared<const ShownMap>();
    GridNormals normals;
    double angularStep = 0;  // the larger of the scanner's two steps, radians
    bool wrapRows = false;   // a full turn: the last row meets the first
    GridNormals::Window window;

    // The smallest angle a normal's window spans, radians: finer grids spread
    // their windows to reach it (the range noise of a few millimetres would
    // swamp a fit over neighbours a millimetre apart).
    static const double windowAngle;

    // dphi, dtheta: the scanner's angular steps along a row (elevation) and
    // from row to row (azimuth). Computes every normal on at most threads
    // threads (0: one per core).
    void build(std::shared_ptr<const ShownMap> shown, const SbVec3f* xyz, double dphi, double dtheta,
               int threads = 0);
    // The same with the normals' tasks handed to run (GridNormals::compute);
    // false when not all of them ran.
    bool build(std::shared_ptr<const ShownMap> shown, const SbVec3f* xyz, double dphi, double dtheta,
               const GridNormals::Runner& run);
    // The same with a map of its own, of a rows x cols grid (see ShownMap).
    void build(int rows, int cols, const std::vector<bool>& shown, const SbVec3f* xyz,
               double dphi, double dtheta, int threads = 0);
    bool built() const { return map->positions() > 0; }
    std::size_t bytes() const { return map->bytes() + normals.bytes(); }
};

struct GrowSettings {
    // A neighbour is taken within this many times the scanner's spacing at
    // the current point's range, the spacing widened for grazing incidence.
    double maxStep = 3.0;
    // Largest angle, in degrees, between a neighbour's normal and the seed's
    // (with followCurves: the normal of the point it is reached from); the
    // step to the neighbour may not climb off that plane more steeply either.
    // From 90 on, every direction passes.
    double maxAngle = 10.0;
    bool followCurves = false;

    // Steps never need to be shorter or flatter than this, in scan units: it
    // stands for the range noise.
    static constexpr double minStep = 0.01;
    // Beyond this incidence (cosine) the spacing is not widened any further.
    static constexpr double minIncidence = 0.15;
};

// The shown points of the surface around seed, in the order the walk reaches
// them, the seed first. Points hidden in visible (numVisible entries; points
// past its end count as shown) are neither taken nor walked through. Empty
// when seed is not a shown point.
std::vector<int32_t> growRegion(const GrowGrid& grid, const SbVec3f* xyz, const SbBool* visible,
                                int numVisible, int32_t seed, const GrowSettings& settings);
