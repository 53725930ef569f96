// The points that can show in a frame. From each point's window position and
// depth (the screen index's projection, made anew for the frame: binning the
// points into cells would cost more than the two passes over them) it finds,
// for every pixel, the nearest point that surely covers it, and keeps every
// point that may cover some pixel and lies within a small depth tolerance of
// that pixel's nearest: a superset of the points a depth-tested draw of all
// of them leaves visible. Drawn in position order with the depth test
// deciding, they give the picture of drawing every point, at the cost of the
// few hundred thousand that an 800 x 600 view can show.
#pragma once

#include "render/VisibleStages.h"
#include "screen/ScreenIndex.h"

#include <Inventor/SbBasic.h>
#include <Inventor/SbMatrix.h>
#include <Inventor/SbVec2s.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class VisibleSet {
public:
    // The viewport, the point size and the projection's depth (the stages'
    // own, render/VisibleStages.h).
    using View = visiblestages::View;
    // Fills the depth mapping from a projection matrix (row vectors, as Coin
    // keeps it); false for projections whose depth also depends on x or y.
    static bool depthMapping(const SbMatrix& projection, View& view);

    static constexpr double kDepthTolerance = visiblestages::kDepthTolerance;

    // Recomputes the set for the points seen through `projection` (whose
    // viewport is view's). Positions at or past numPositions are left out,
    // and with `shown` (one bit per position, position p: bit p % 64 of
    // shown[p / 64]) those whose bit is clear.
    void compute(const ScreenIndex::Points& points, const ScreenIndex::View& projection, const View& view,
                 const uint64_t* shown, int numPositions);

    // The bits of the positions a point set's mask shows (i >= masked or
    // vis[i]), for compute; empty when it shows them all.
    static void shownBits(const SbBool* vis, int masked, int numPositions, std::vector<uint64_t>& out);

    // The positions, ascending.
    const std::vector<uint32_t>& positions() const { return positions_; }
    std::size_t bytes() const;
    double seconds() const { return seconds_; }
    long computations() const { return computations_; }

    // Wall time of each stage of the last computation (render/VisibleStages.h);
    // bounds and seeded only when the last set seeded the first pass.
    struct StageSeconds {
        double bounds = 0, seeded = 0, nearest = 0, tolerated = 0, reachable = 0, cells = 0, choose = 0, gather = 0;
    };
    const StageSeconds& stageSeconds() const { return stages_; }
    // Blocks of positions of the last computation: in all, those the first
    // pass took first (the last set's), those it passed over by their box,
    // and those the second pass looked at.
    struct BlockCounts {
        long blocks = 0, seeds = 0, passedOver = 0, secondPass = 0;
    };
    const BlockCounts& blockCounts() const { return counts_; }

    using Bounds = visiblestages::Bounds;

private:
    void updateBounds(const ScreenIndex::Points& points);

    std::vector<uint32_t> nearestKeys_;  // per viewport pixel, row by row: the nearest sure cover's key
    std::vector<float> tie_;             // the farthest depth that ties with it
    std::vector<float> reachable_;       // the farthest of tie_ that a point at the pixel may cover
    std::vector<float> across_;          // scratch: the same along rows only
    std::vector<float> cells_;           // per cell of pixels, the farthest of tie_ within reach
    std::vector<uint64_t> chosen_;       // one bit per position
    std::vector<uint32_t> positions_;
    std::vector<visiblestages::BlockExtent> extents_;  // per block of positions
    std::vector<uint32_t> seeds_;                      // the blocks in which the last set had points
    std::vector<uint64_t> seeded_;                     // one bit per block: in seeds_
    std::vector<Bounds> bounds_;
    ScreenIndex::Points boundsOf_;
    bool boundsValid_ = false;
    BlockCounts counts_;
    double seconds_ = 0;
    long computations_ = 0;
    StageSeconds stages_;
};
