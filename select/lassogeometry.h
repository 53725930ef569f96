// Two-dimensional geometry of the freehand lasso, on window pixel positions:
// stroke trimming, segment and polygon tests, projection to pixels, and an
// exact raster of the even-odd inside test for fast per-point lookups.
#pragma once

#include <Inventor/SbBox2s.h>
#include <Inventor/SbMatrix.h>
#include <Inventor/SbVec2s.h>
#include <Inventor/SbVec3f.h>
#include <Inventor/lists/SbList.h>

#include <cstdint>
#include <vector>

// Cuts the stroke in place to the loop it closes at its first self-crossing
// and prints what it did.
void trim_coords(SbList<SbVec2s>& coords);

// Whether segment p1-p2 and segment p3-p4 meet. Touching end points count;
// collinear overlaps do not.
int line_line_intersect(const SbVec2s& p1, const SbVec2s& p2, const SbVec2s& p3, const SbVec2s& p4);

// Even-odd rule over the implicitly closed polygon. On an axis-aligned
// rectangle the left and bottom edges are inside, the right and top outside.
int point_in_poly(const SbList<SbVec2s>& poly, const SbVec2s& p);

// Whether segment q0-q1 meets the polygon's boundary, or with inclusive set
// also whether an end point lies inside.
int poly_line_intersect(const SbList<SbVec2s>& poly, const SbVec2s& q0, const SbVec2s& q1, int inclusive);

int poly_poly_intersect(const SbList<SbVec2s>& poly1, const SbList<SbVec2s>& poly2);

// Whether the quadrilateral overlaps the polygon, counting it only when its
// corners run counter-clockwise on screen (it faces the viewer).
int test_quad_intersect(const SbList<SbVec2s>& poly, const SbVec2s& w0, const SbVec2s& w1,
                        const SbVec2s& w2, const SbVec2s& w3);

// Window pixel of a point under a model-view-projection matrix (row vectors),
// clamped into the 16-bit range.
SbVec2s project_pt(const SbMatrix& matrix, const SbVec3f& point, const SbVec2s& origin, const SbVec2s& size);

// Answers point_in_poly for one polygon with a bit lookup. The even-odd test
// of an integer pixel depends only on the pixel, so the answers over the
// polygon's bounding box are computed once, row by row, with the very same
// crossing arithmetic; every pixel outside the box is outside. A box too big
// to raster falls back to the per-point walk.
class LassoRaster {
public:
    LassoRaster() = default;
    explicit LassoRaster(const SbList<SbVec2s>& poly) { build(poly); }

    void build(const SbList<SbVec2s>& poly);
    bool contains(const SbVec2s& p) const;
    bool rastered() const { return rastered_; }

    // Pixels beyond this count are not rastered (16 MB of bits).
    static constexpr int64_t maxPixels = int64_t(1) << 27;

private:
    SbList<SbVec2s> poly_;
    int x0_ = 0, y0_ = 0, x1_ = -1, y1_ = -1;  // pixel box, inclusive
    int64_t wordsPerRow_ = 0;
    std::vector<uint64_t> bits_;
    bool rastered_ = false;
};
