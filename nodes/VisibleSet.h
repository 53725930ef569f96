// The points that can show in a frame. From each point's window position and
// depth (the screen index's projection) it finds, for every pixel, the
// nearest point that surely covers it, and keeps every point that may cover
// some pixel and lies within a small depth tolerance of that pixel's
// nearest: a superset of the points a depth-tested draw of all of them
// leaves visible. Drawn in position order with the depth test deciding,
// they give the picture of drawing every point, at the cost of the few
// hundred thousand that an 800 x 600 view can show.
#pragma once

#include <Inventor/SbBasic.h>
#include <Inventor/SbMatrix.h>
#include <Inventor/SbVec2s.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class ScreenIndex;

class VisibleSet {
public:
    struct View {
        SbVec2s origin{0, 0};  // the viewport, in window pixels
        SbVec2s size{0, 0};
        float pointSize = 1;
        // Normalised depth of a point at eye depth d: a + b / d for a
        // perspective projection, a + b * d for an orthographic one.
        bool perspective = true;
        double a = 0, b = 0;
        double depthNear = 0, depthFar = 1;  // the GL depth range
    };
    // Fills the depth mapping from a projection matrix (row vectors, as Coin
    // keeps it); false for projections whose depth also depends on x or y.
    static bool depthMapping(const SbMatrix& projection, View& view);

    // Window depths closer than this count as a tie: the depth buffer's
    // quantisation and the renderer's own rounding decide between them.
    static constexpr double kDepthTolerance = 1.0 / (1 << 20);

    // Recomputes the set for the index's entries. Positions at or past
    // numPositions are left out; position i is left out when i < masked and
    // !vis[i]. The index must hold subpixel positions.
    void compute(const ScreenIndex& index, const View& view, const SbBool* vis, int masked, int numPositions);

    // The positions, ascending.
    const std::vector<uint32_t>& positions() const { return positions_; }
    std::size_t bytes() const;
    double seconds() const { return seconds_; }
    long computations() const { return computations_; }

private:
    std::vector<float> nearest_;  // per viewport pixel, row by row
    std::vector<uint64_t> chosen_;  // one bit per position
    std::vector<uint32_t> positions_;
    double seconds_ = 0;
    long computations_ = 0;
};
