/*
 * Works on lasso strokes in whole window pixels. trim_coords cuts a raw stroke down to a loop, and
 * the even-odd and segment tests then decide whether points, lines and faces meet it. Two small
 * helpers, one for which rows an edge covers and one for where it crosses a row, feed both the
 * per-point test and the raster, so the two cannot disagree. LassoRaster has to be built before it
 * is asked; it keeps its own copy of the polygon for boxes too large to raster.
 */
#include "select/lassogeometry.h"

#include "screen/ScreenIndex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// x at which the horizontal line through y crosses the edge from (xj, yj) to
// (xi, yi). Shared by point_in_poly and the raster so both decide alike.
inline double crossing_x(int xi, int yi, int xj, int yj, int y)
{
    // Needs yi != yj, which callers ensure by asking only for rows the edge spans. For the edge
    // (0, 0) to (10, 4) at y = 1, with i the upper end, this is 10 + (-10)(-3)/(-4) = 2.5.
    return xi + double(xj - xi) * double(y - yi) / double(yj - yi);
}

// Half-open in y: the lower end counts, the upper does not. Where edges covering 0 to 5 and 5 to 9
// share a vertex, row 5 is counted once, and a horizontal edge spans no row.
inline bool spans(int yi, int yj, int y) { return (yi <= y && y < yj) || (yj <= y && y < yi); }

}  // namespace

// Keeps the stored points i to j - 1 between the two crossing segments; the crossing point itself
// is not added. For (0,0) (10,0) (10,10) (5,10) (5,-5) the last segment crosses the first, leaving
// (10,0) (10,10) (5,10).
void trim_coords(SbList<SbVec2s>& coords)
{
    const int n = coords.getLength();
    printf("length before trim: %d\n", n);
    if (n <= 2) {
        puts("none trimmed");
        return;
    }
    for (int k = 2; k < n; k++)
        printf("pts: %d %d\n", coords[k][0], coords[k][1]);
    if (n <= 3) {
        puts("none trimmed");
        return;
    }
    for (int j = 3; j < n; j++) {
        // Stops at j - 2 because the segment before the current one shares coords[j - 1], and
        // touching ends count as meeting.
        for (int i = 1; i <= j - 2; i++) {
            if (!line_line_intersect(coords[j], coords[j - 1], coords[i], coords[i - 1]))
                continue;
            printf("these intersected: %d %d to %d %d and %d %d to %d %d\n", coords[i - 1][0],
                   coords[i - 1][1], coords[i][0], coords[i][1], coords[j - 1][0], coords[j - 1][1],
                   coords[j][0], coords[j][1]);
            printf("line consists of points from %d to %d\n", i, j - 1);
            SbList<SbVec2s> loop(j - i);
            for (int k = i; k < j; k++)
                loop.append(coords[k]);
            // n and the indices no longer fit the list after this, so the search ends here.
            coords = loop;
            printf("after trim: %d\n", coords.getLength());
            return;
        }
    }
    puts("none trimmed");
}

int line_line_intersect(const SbVec2s& p1, const SbVec2s& p2, const SbVec2s& p3, const SbVec2s& p4)
{
    // Strict comparisons, so boxes that only touch go on to the exact test.
    if (std::min(p1[0], p2[0]) > std::max(p3[0], p4[0]) || std::min(p3[0], p4[0]) > std::max(p1[0], p2[0]))
        return 0;
    if (std::min(p1[1], p2[1]) > std::max(p3[1], p4[1]) || std::min(p3[1], p4[1]) > std::max(p1[1], p2[1]))
        return 0;
    // 64-bit: differences of clamped projections span 17 bits, their
    // products would overflow 32.
    const int64_t ax = p2[0] - p1[0], ay = p2[1] - p1[1];
    const int64_t bx = p3[0] - p4[0], by = p3[1] - p4[1];
    const int64_t cx = p1[0] - p3[0], cy = p1[1] - p3[1];
    const int64_t f = ay * bx - ax * by;
    const int64_t d = by * cx - bx * cy;
    const int64_t e = ax * cy - ay * cx;
    // d / f is the position along p1-p2 and e / f along p3-p4; both must lie in 0 to 1, checked
    // without dividing. For (0,0)-(4,0) and (1,-1)-(1,3), f = 16, d = 4 and e = 4: they meet a
    // quarter of the way along each.
    if (f > 0)
        return d >= 0 && d <= f && e >= 0 && e <= f;
    if (f < 0)
        return d <= 0 && d >= f && e <= 0 && e >= f;
    // f is zero for parallel segments and for one of zero length, so a repeated point adds no
    // crossing.
    return 0;
}

int point_in_poly(const SbList<SbVec2s>& poly, const SbVec2s& p)
{
    const int n = poly.getLength();
    bool inside = false;
    // j trails i and starts at the last vertex, which brings in the closing edge. An empty polygon
    // has no edges and contains nothing.
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const int xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
        if (spans(yi, yj, p[1]) && p[0] < crossing_x(xi, yi, xj, yj, p[1]))
            inside = !inside;
    }
    return inside;
}

int poly_line_intersect(const SbList<SbVec2s>& poly, const SbVec2s& q0, const SbVec2s& q1, int inclusive)
{
    // Without this a segment lying wholly inside would be missed, as it meets no edge.
    if (inclusive && (point_in_poly(poly, q0) || point_in_poly(poly, q1)))
        return 1;
    const int n = poly.getLength();
    for (int i = 0, j = n - 1; i < n; j = i++)
        if (line_line_intersect(poly[j], poly[i], q0, q1))
            return 1;
    return 0;
}

static bool any_point_inside(const SbList<SbVec2s>& points, const SbList<SbVec2s>& poly)
{
    for (int k = 0; k < points.getLength(); k++)
        if (point_in_poly(poly, points[k]))
            return true;
    return false;
}

int poly_poly_intersect(const SbList<SbVec2s>& poly1, const SbList<SbVec2s>& poly2)
{
    if (poly1.getLength() < poly2.getLength()) {
        if (any_point_inside(poly1, poly2) || any_point_inside(poly2, poly1))
            return 1;
    } else {
        if (any_point_inside(poly2, poly1) || any_point_inside(poly1, poly2))
            return 1;
    }
    const int n1 = poly1.getLength(), n2 = poly2.getLength();
    if (n1 == 0)
        return 0;
    // Corners alone don't settle it: two bars crossing like a plus overlap with no corner of
    // either inside the other.
    for (int i = 0, j = n1 - 1; i < n1; j = i++)
        for (int k = 0, l = n2 - 1; k < n2; l = k++)
            if (line_line_intersect(poly1[j], poly1[i], poly2[l], poly2[k]))
                return 1;
    return 0;
}

int test_quad_intersect(const SbList<SbVec2s>& poly, const SbVec2s& w0, const SbVec2s& w1,
                        const SbVec2s& w2, const SbVec2s& w3)
{
    // Full-width differences: a face whose projection spans more than 32767
    // pixels must not flip its orientation.
    const int64_t ux = w1[0] - w0[0], uy = w1[1] - w0[1];
    const int64_t vx = w3[0] - w0[0], vy = w3[1] - w0[1];
    // Cross product of the edges leaving w0; w2 is not consulted. With w0 (0,0), w1 (4,0), w3
    // (0,3) it is 12 and the face counts; swapping w1 and w3 gives -12. Zero, a face seen edge-on,
    // is rejected too.
    if (ux * vy - uy * vx <= 0)
        return 0;
    SbList<SbVec2s> quad(4);
    quad.append(w0);
    quad.append(w1);
    quad.append(w2);
    quad.append(w3);
    return poly_poly_intersect(poly, quad);
}

SbVec2s project_pt(const SbMatrix& matrix, const SbVec3f& point, const SbVec2s& origin, const SbVec2s& size)
{
    return ScreenIndex::pixelOf(matrix, point, origin, size);
}

void LassoRaster::build(const SbList<SbVec2s>& poly)
{
    poly_ = poly;
    bits_.clear();
    rastered_ = false;
    const int n = poly.getLength();
    x0_ = y0_ = 0;
    // An upper bound below the lower makes contains() refuse every pixel of an empty polygon.
    x1_ = y1_ = -1;
    if (n == 0)
        return;
    x0_ = x1_ = poly[0][0];
    y0_ = y1_ = poly[0][1];
    for (int k = 1; k < n; k++) {
        x0_ = std::min<int>(x0_, poly[k][0]);
        x1_ = std::max<int>(x1_, poly[k][0]);
        y0_ = std::min<int>(y0_, poly[k][1]);
        y1_ = std::max<int>(y1_, poly[k][1]);
    }
    // 64-bit, since a box across the full 16-bit range has 65536 * 65536 pixels.
    const int64_t width = int64_t(x1_) - x0_ + 1, height = int64_t(y1_) - y0_ + 1;
    if (width * height > maxPixels)
        return;

    // Crossing positions bucketed by row. An edge crosses pixel x of its row
    // when x < t, which for an integer x is x < ceil(t).
    std::vector<int64_t> start(size_t(height) + 1, 0);
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const int lo = std::min<int>(poly[i][1], poly[j][1]), hi = std::max<int>(poly[i][1], poly[j][1]);
        // Same rows as spans(). Counting one slot late lets the running sum turn counts 2, 4, 2
        // into row starts 0, 2, 6, 8.
        for (int y = lo; y < hi; y++)
            start[size_t(y - y0_) + 1]++;
    }
    for (size_t r = 1; r < start.size(); r++)
        start[r] += start[r - 1];
    std::vector<int> cuts(size_t(start.back()));
    // Write positions that advance as cuts are placed; start stays unchanged because the fill
    // below needs the row limits.
    std::vector<int64_t> fill(start.begin(), start.end() - 1);
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const int xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
        const int lo = std::min(yi, yj), hi = std::max(yi, yj);
        for (int y = lo; y < hi; y++)
            cuts[size_t(fill[size_t(y - y0_)]++)] = int(std::ceil(crossing_x(xi, yi, xj, yj, y)));
    }

    wordsPerRow_ = (width + 63) / 64;
    bits_.assign(size_t(wordsPerRow_ * height), 0);
    auto setRange = [&](uint64_t* row, int64_t from, int64_t to) {  // [from, to) in box columns
        from = std::max<int64_t>(from, 0);
        to = std::min<int64_t>(to, width);
        for (int64_t x = from; x < to;) {
            const int64_t bit = x & 63, count = std::min<int64_t>(64 - bit, to - x);
            // A full word is handled apart because shifting a 64-bit value by 64 is undefined.
            const uint64_t mask = count == 64 ? ~uint64_t(0) : ((uint64_t(1) << count) - 1) << bit;
            row[x >> 6] |= mask;
            x += count;
        }
    };
    for (int64_t r = 0; r < height; r++) {
        int* first = cuts.data() + start[size_t(r)];
        int* last = cuts.data() + start[size_t(r) + 1];
        std::sort(first, last);
        const int64_t m = last - first;
        uint64_t* row = bits_.data() + r * wordsPerRow_;
        // Left of every cut all m crossings count (m is even for a closed
        // polygon); between cut k and cut k+1, m-k-1 of them.
        for (int64_t k = 0; k < m; k++) {
            // With cuts 2, 5, 8, 11 the columns 2 to 4 and 8 to 10 are filled: three and one
            // crossings lie to their right.
            if ((m - k - 1) % 2 == 0)
                continue;
            const int64_t to = k + 1 < m ? int64_t(first[k + 1]) : int64_t(x1_) + 1;
            setRange(row, int64_t(first[k]) - x0_, to - x0_);
        }
    }
    rastered_ = true;
}

bool LassoRaster::contains(const SbVec2s& p) const
{
    if (p[0] < x0_ || p[0] > x1_ || p[1] < y0_ || p[1] > y1_)
        return false;
    if (!rastered_)
        return point_in_poly(poly_, p);
    const int64_t x = p[0] - x0_;
    // Column 70 of the box is bit 6 of the row's second word.
    const uint64_t word = bits_[size_t((p[1] - y0_) * wordsPerRow_ + (x >> 6))];
    return (word >> (x & 63)) & 1;
}
