/*
 * Turns projected points into the ascending list of positions that may show, one stage after
 * another. A first pass lowers a shared key per pixel to that of the nearest sure cover, and the
 * keys become tolerated depths, which are then widened over pixel neighbourhoods and over cells. A
 * second pass sets one bit for each point that reaches those depths, and the bits are listed last.
 * Errors go one way throughout: what hides others is taken small, what may be hidden is taken
 * large. A stage reads what earlier ones finished, so their order matters; within a stage, tasks
 * run side by side.
 */
#include "render/VisibleStages.h"

#include "base/parallel.h"
#include "base/prefix_sum.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

namespace visiblestages {

namespace {

// How far the renderer's window position may lie from the projection's, in
// pixels: its own rounding, its subpixel snapping.
constexpr double kEdge = 1.0 / 32;
// The same for the normalised depth against the near and far planes.
constexpr double kClipSlack = 1e-5;

using ptxtext::keepNearer;

int threads()
{
    return ptxtext::machine_threads();
}

}  // namespace

// Takes the interval [lo, hi] in which the window coordinate may lie and derives two pixel ranges:
// those covered wherever in it the centre is (sure) and those covered for some place in it
// (maybe). With pixel 100, sixteenths 0 and both halves 1.5, the interval is 99.96875 to
// 100.09375, which gives sure pixels 99 to 100 and maybe pixels 98 to 101.
Axis axisOf(int pixel, int sixteenths, int origin, int size, double sureHalf, double maybeHalf)
{
    double lo, hi;
    if (pixel == 0) {
        // Truncation toward zero puts (-1, 1) on pixel 0.
        lo = -1.0;
        hi = 1.0;
    } else {
        lo = pixel + sixteenths / 16.0 - kEdge;
        hi = pixel + (sixteenths + 1) / 16.0 + kEdge;
    }
    // Pixel c is covered when its centre c + 0.5 lies within half the point
    // size of the point's centre.
    Axis a;
    // The low end of the sure range comes from hi and its high end from lo, the worst case on each
    // side, so the range can be empty (sureHi < sureLo). The maybe range pairs them the other way.
    a.sureLo = static_cast<int>(std::ceil(hi - sureHalf - 0.5));
    a.sureHi = static_cast<int>(std::floor(lo + sureHalf - 0.5));
    a.maybeLo = static_cast<int>(std::ceil(lo - maybeHalf - 0.5));
    a.maybeHi = static_cast<int>(std::floor(hi + maybeHalf - 0.5));
    // Neither flag holds when the interval straddles an edge: the point may then be clipped or
    // not. With origin 0, pixel 0's interval starts at -1, so a point there is never inside and
    // never serves as a sure cover.
    a.inside = lo >= origin && hi <= origin + size;
    a.outside = hi < origin || lo > origin + size;
    return a;
}

// Tabulates axisOf as offsets from the point's own pixel, one entry per sixteenth, so that points
// away from the edges need a lookup only. before and after are the farthest a maybe footprint goes
// towards lower and higher pixels: both are 2 for a half size of 1.5.
Footprints::Footprints(double sureHalf, double maybeHalf)
{
    for (int k = 0; k < 16; ++k) {
        // A pixel far from 0 and from the viewport's edges.
        const int p = 1 << 14;
        const Axis a = axisOf(p, k, 0, 1 << 15, sureHalf, maybeHalf);
        sureLo[k] = a.sureLo - p;
        sureHi[k] = a.sureHi - p;
        maybeLo[k] = a.maybeLo - p;
        maybeHi[k] = a.maybeHi - p;
        before = std::max(before, -maybeLo[k]);
        after = std::max(after, maybeHi[k]);
    }
}

namespace {

// Without antialiasing the GL rounds the point size; which way is its
// choice, so the sure footprint takes the smaller, the maybe the larger.
double sureHalfOf(float pointSize)
{
    // Sizes below 1 count as 1. A size of 2.6 gives halves of 1.3 (sure) and 1.5 (maybe), and 2.4
    // gives 1.0 and 1.2.
    const float size = std::max(1.0f, pointSize);
    return std::min<double>(size, std::max(1.0f, std::round(size))) / 2;
}

double maybeHalfOf(float pointSize)
{
    const float size = std::max(1.0f, pointSize);
    return std::max<double>(size, std::round(size)) / 2;
}

// The smallest float at least v, and the largest at most v: a float is at
// least (at most) v exactly when it is at least (at most) them.
float floatAtLeast(double v)
{
    // The conversion rounds to the nearest float, which may fall just below v; one step up then
    // restores the bound.
    const float f = static_cast<float>(v);
    return f < v ? std::nextafter(f, HUGE_VALF) : f;
}

float floatAtMost(double v)
{
    const float f = static_cast<float>(v);
    return f > v ? std::nextafter(f, -HUGE_VALF) : f;
}

}  // namespace

// The initialisers build on one another (pixels on w and h, foot on sureHalf and maybeHalf), so
// those members have to be declared before the ones that read them. Negative sizes and counts
// become 0.
Frame::Frame(const View& view, const uint64_t* shown, int numPositions)
    : ox(view.origin[0]), oy(view.origin[1]), w(std::max<int>(view.size[0], 0)), h(std::max<int>(view.size[1], 0)),
      pixels(static_cast<std::size_t>(w) * h), n(std::max(0, numPositions)), sureHalf(sureHalfOf(view.pointSize)),
      maybeHalf(maybeHalfOf(view.pointSize)), foot(sureHalf, maybeHalf), a_(view.a), b_(view.b),
      perspective_(view.perspective), shown_(shown)
{
    // Eye depths of the clip planes, moved inwards for points that are to hide others and outwards
    // for points that are merely to be kept. eyeOf reads a_, b_ and perspective_, which the
    // initialisers have set.
    sureNear = eyeOf(-1 + kClipSlack);
    sureFar = eyeOf(1 - kClipSlack);
    maybeNear = eyeOf(-1 - kClipSlack);
    maybeFar = eyeOf(1 + kClipSlack);
    // Rounded inwards to floats, so that comparing a float depth with them decides the same as
    // comparing it with the doubles.
    sureNearF_ = floatAtLeast(sureNear);
    sureFarF_ = floatAtMost(sureFar);
    maybeNearF_ = floatAtLeast(maybeNear);
    maybeFarF_ = floatAtMost(maybeFar);
    const double span = view.depthFar - view.depthNear;
    // The tolerance is in window depth, where the whole normalised range of 2 maps onto span. A
    // span of 1 doubles it, a span of 0.5 makes it four times as large; an empty or reversed range
    // is treated as a span of 1.
    tieNdc_ = span > 0 ? 2 * kDepthTolerance / span : 2 * kDepthTolerance;
    // Within these limits a maybe footprint stays inside the viewport and needs no clamping. With
    // before and after both 2, origin 0 and width 800, they are 2 and 797. The minimum of 1 keeps
    // the border pixels out even for tiny points.
    innerX0_ = ox + std::max(1, foot.before);
    innerX1_ = ox + w - 1 - std::max(1, foot.after);
    innerY0_ = oy + std::max(1, foot.before);
    innerY1_ = oy + h - 1 - std::max(1, foot.after);
    smallSure_ = true;
    // True when no sure footprint is more than two pixels wide or high, so that its four corners
    // are all of it; nearestRun's fast path relies on this. Size 2 passes, size 3 does not
    // (sixteenth 8 covers three pixels).
    for (int k = 0; k < 16; ++k)
        smallSure_ = smallSure_ && foot.sureHi[k] - foot.sureLo[k] <= 1;
    cell = ScreenIndex::cellSize;
    // Rounded up, so a partial cell at the right or top edge still counts.
    cellsX = (w + cell - 1) / cell;
    cellsY = (h + cell - 1) / cell;
    // Must be no less than the distance from a point's pixel to the farthest pixel it may cover,
    // because cellFarthest widens each cell by it. A half size of 1.5 gives 4, while the wide
    // interval of pixel 0 reaches 3 pixels back.
    reach = static_cast<int>(std::ceil(maybeHalf)) + 2;
}

// d is the distance in front of the eye. With a = 2 and b = -3 in perspective, d = 1 gives -1 and
// d = 3 gives 1.
double Frame::ndcOf(double d) const
{
    return perspective_ ? a_ + b_ / d : a_ + b_ * d;
}

// The inverse of ndcOf. In perspective z approaches a as the distance grows, so a z at or past a
// has no finite distance and yields infinity, which as a limit lets every depth through.
double Frame::eyeOf(double z) const
{
    if (!perspective_)
        return (z - a_) / b_;
    const double q = z - a_;  // b < 0: the far side of the plane at infinity
    return q < 0 ? b_ / q : std::numeric_limits<double>::infinity();
}

float Frame::tolerated(float d) const
{
    // A pixel without a sure cover holds infinity and keeps it, so it turns no point away.
    if (!std::isfinite(d))
        return d;
    // The tolerance is added in normalised depth and carried back, so in perspective it widens
    // with distance. With a = 2, b = -3 and a tolerance of 0.01, depth 1 tolerates about 1.003 and
    // depth 2.5 about 2.521.
    return static_cast<float>(std::nextafter(eyeOf(ndcOf(d) + tieNdc_), HUGE_VAL));
}

// Returns false, leaving r unset, when the centre surely lies outside the viewport. A true result
// may still come with an empty rectangle (x0 > x1 or y0 > y1), over which the callers' loops do
// nothing. centreInside tells whether the point surely escapes clipping at the sides, and a sure
// cover needs that too.
bool Frame::footprint(const Point& e, bool sure, Rect& r) const
{
    if (inner(e)) {
        r.x0 = e.pixel[0] + (sure ? foot.sureLo[e.sx] : foot.maybeLo[e.sx]);
        r.x1 = e.pixel[0] + (sure ? foot.sureHi[e.sx] : foot.maybeHi[e.sx]);
        r.y0 = e.pixel[1] + (sure ? foot.sureLo[e.sy] : foot.maybeLo[e.sy]);
        r.y1 = e.pixel[1] + (sure ? foot.sureHi[e.sy] : foot.maybeHi[e.sy]);
        r.centreInside = true;
        return true;
    }
    const Axis ax = axisOf(e.pixel[0], e.sx, ox, w, sureHalf, maybeHalf);
    const Axis ay = axisOf(e.pixel[1], e.sy, oy, h, sureHalf, maybeHalf);
    if (ax.outside || ay.outside)
        return false;
    // Clamped so that every pixel of the rectangle is a valid index into the per-pixel arrays.
    r.x0 = std::max(sure ? ax.sureLo : ax.maybeLo, ox);
    r.x1 = std::min(sure ? ax.sureHi : ax.maybeHi, ox + w - 1);
    r.y0 = std::max(sure ? ay.sureLo : ay.maybeLo, oy);
    r.y1 = std::min(sure ? ay.sureHi : ay.maybeHi, oy + h - 1);
    r.centreInside = ax.inside && ay.inside;
    return true;
}

// A pixel just outside the viewport goes to the border cell beside it.
int Frame::cellOf(const Point& e) const
{
    const int cx = std::clamp((e.pixel[0] - ox) / cell, 0, cellsX - 1);
    const int cy = std::clamp((e.pixel[1] - oy) / cell, 0, cellsY - 1);
    return cy * cellsX + cx;
}

Projector::Projector(const ScreenIndex::Points& points, const ScreenIndex::View& view) : points_(points)
{
    std::memcpy(m_, view.mvp.getValue(), sizeof m_);
    std::memcpy(e_, view.modelView.getValue(), sizeof e_);
    // Half sizes and centre take normalised -1..1 to window pixels: with origin 0 and width 800,
    // 0.5 becomes 0.5 * 400 + 400 = 600.
    halfX_ = 0.5f * view.size[0];
    halfY_ = 0.5f * view.size[1];
    centreX_ = view.origin[0] + halfX_;
    centreY_ = view.origin[1] + halfY_;
}

// Plain loops over small arrays, without branches, that the compiler turns
// into vector code; twice as wide where the processor has AVX2 (the callers
// have clones for it). Only the operations change width, not their order or
// rounding (no fused multiply-add), so every clone gives the same bits.
inline __attribute__((always_inline)) void Projector::project(int first, int end, Raw& out) const
{
    alignas(32) float px[kBlock], py[kBlock], pz[kBlock];
    alignas(32) int named[kBlock];
    const int count = std::max(0, std::min(kBlock, end - first));
    out.count = count;
    // Slots past count are zeroed and left unnamed, so their ok is 0 and the loops below can
    // always run the full, fixed kBlock.
    for (int j = count; j < kBlock; ++j) {
        px[j] = py[j] = pz[j] = 0.0f;
        named[j] = 0;
    }
    if (points_.coordIndex) {
        for (int j = 0; j < count; ++j) {
            const int32_t c = points_.coordIndex[first + j];
            // An index out of range loads coordinate 0 instead, which avoids a branch, and named
            // later clears the slot's ok. Coordinate 0 must therefore be readable.
            named[j] = c >= 0 && c < points_.numCoords;
            const SbVec3f& p = points_.coords[named[j] ? c : 0];
            px[j] = p[0];
            py[j] = p[1];
            pz[j] = p[2];
        }
    } else {
        const float* p = points_.coords[first].getValue();
        for (int j = 0; j < count; ++j) {
            named[j] = first + j < points_.numCoords;
            px[j] = p[3 * j];
            py[j] = p[3 * j + 1];
            pz[j] = p[3 * j + 2];
        }
    }
    const float(*m)[4] = m_;
    const float(*e)[4] = e_;
    alignas(32) float wx[kBlock], wy[kBlock];
    for (int j = 0; j < kBlock; ++j) {
        const float x = px[j], y = py[j], z = pz[j];
        const float w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
        wx[j] = (x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0]) / w * halfX_ + centreX_;
        wy[j] = (x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1]) / w * halfY_ + centreY_;
        // Minus the eye-space z: positive in front of the eye, and smaller is nearer.
        out.depth[j] = -(x * e[0][2] + y * e[1][2] + z * e[2][2] + e[3][2]);
        // Finite (times 0 they are 0), in front of the eye, and within the
        // range of a pixel; NaN fails every test.
        out.ok[j] = named[j] & (x * 0.0f == 0.0f) & (y * 0.0f == 0.0f) & (z * 0.0f == 0.0f) & (w > 0.0f) &
                    (wx[j] > -32768.0f) & (wx[j] < 32767.0f) & (wy[j] > -32768.0f) & (wy[j] < 32767.0f);
    }
    for (int j = 0; j < kBlock; ++j) {
        // Converting NaN or a huge float to int is undefined, so slots that are not ok are
        // replaced by 0 before the casts. The range test in ok also ensures that the pixel fits
        // the shorts it is later stored in.
        const float cx = out.ok[j] ? wx[j] : 0.0f, cy = out.ok[j] ? wy[j] : 0.0f;
        // Toward zero, as the index truncates; sixteenths right of and above
        // the window's origin only.
        out.x[j] = static_cast<int>(cx);
        out.y[j] = static_cast<int>(cy);
        // For 100.53, times 16 is 1608.48, cut to 1608, whose low four bits are 8. sub keeps x in
        // its low four bits and y in the next four, so 8 and 3 pack to 56.
        const int sx = cx >= 0.0f ? static_cast<int>(cx * 16.0f) & 15 : 0;
        const int sy = cy >= 0.0f ? static_cast<int>(cy * 16.0f) & 15 : 0;
        out.sub[j] = sx | (sy << 4);
    }
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
// project is forced inline so that its loops are compiled within each clone, at that clone's
// vector width.
__attribute__((target_clones("avx2", "default")))
#endif
void Projector::block(int first, int end, Block& out) const
{
    Raw r;
    project(first, end, r);
    out.count = r.count;
    for (int j = 0; j < r.count; ++j) {
        out.pixel[j] = SbVec2s(static_cast<short>(r.x[j]), static_cast<short>(r.y[j]));
        out.sub[j] = static_cast<uint8_t>(r.sub[j]);
        out.ok[j] = r.ok[j] != 0;
        out.depth[j] = r.depth[j];
    }
}

Runs::Runs(const Projector& projection, const Frame& frame) : projection_(projection), frame_(frame)
{
    const int n = frame.n;
    // About 4096 positions a task, but at most 1024 tasks. A million positions give 245 tasks of
    // 4096 each, the last one short.
    tasks_ = std::max(1, std::min((n + 4095) / 4096, 1024));
    // Rounded up to a multiple of 64, so no two tasks share a block or a word of the position
    // bits. chooseCandidates sets bits without atomics on the strength of this.
    perTask_ = ((n + tasks_ - 1) / tasks_ + 63) / 64 * 64;
    // A stride with no common factor with the task count visits each task exactly once while
    // keeping successive ones far apart: 245 tasks get 36.
    stride_ = tasks_ / 7 + 1;
    while (std::gcd(stride_, tasks_) != 1)
        ++stride_;
}

// Gives each block of positions the box of its points. Tasks take 1024 blocks each and write only
// their own entries, so they need no locking.
void blockBounds(const ScreenIndex::Points& points, std::vector<Bounds>& out)
{
    const int n = std::max(0, points.coordIndex ? points.numIndices : points.numCoords);
    constexpr int kBlock = ScreenIndex::Projection::kBlock;
    const int blocks = (n + kBlock - 1) / kBlock;
    out.assign(static_cast<std::size_t>(blocks), Bounds());
    ptxtext::run_tasks((blocks + 1023) / 1024, threads(), [&](int task, int) {
        for (int b = task * 1024; b < std::min(blocks, (task + 1) * 1024); ++b) {
            Bounds& box = out[static_cast<std::size_t>(b)];
            for (int i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
                const int32_t c = points.coordIndex ? points.coordIndex[i] : i;
                // Points with a bad index or non-finite coordinates are left out here, just as
                // project clears their ok. The box therefore need not hold them, and a block with
                // nothing else keeps an empty box.
                if (c < 0 || c >= points.numCoords)
                    continue;
                const SbVec3f& p = points.coords[c];
                if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])))
                    continue;
                for (int k = 0; k < 3; ++k) {
                    box.lo[k] = std::min(box.lo[k], p[k]);
                    box.hi[k] = std::max(box.hi[k], p[k]);
                }
            }
        }
    });
}

BlockTest::BlockTest(const Frame& frame, const ScreenIndex::View& projection, const std::vector<Bounds>& bounds,
                     const std::vector<float>& cells)
    : frame_(frame), bounds_(bounds), cells_(cells)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Widened to double, so that the corner arithmetic adds little error of its own to the
            // margins in hidden.
            mvp_[r][c] = projection.mvp[r][c];
            mv_[r][c] = projection.modelView[r][c];
        }
}

bool BlockTest::behind(const BlockExtent& e) const
{
    // When the cells are not of this frame's size the answer is false and nothing is passed over.
    return cells_.size() == static_cast<std::size_t>(frame_.cellsX) * frame_.cellsY && extentBehind(frame_, cells_, e);
}

// Projects the box's corners and compares their nearest depth with the farthest tolerated depth of
// each cell the box touches. True means that no point of the block can lower a key or be kept.
// Cells made from only some of the points serve as well: keys only go down, so the final limits
// are no farther. False is always a correct answer, it just costs time.
bool BlockTest::hidden(int block) const
{
    if (block < 0 || static_cast<std::size_t>(block) >= bounds_.size())
        return false;
    const Bounds& box = bounds_[static_cast<std::size_t>(block)];
    if (box.empty())
        return true;  // no point with finite coordinates
    const Frame& f = frame_;
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL, near = HUGE_VAL;
    // Depth is linear in position, and with w positive at all corners the window position is
    // extreme at a corner too, so eight corners bound every point inside. The bits of corner pick
    // hi or lo: 5 takes hi x, lo y, hi z.
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {corner & 1 ? box.hi[0] : box.lo[0], corner & 2 ? box.hi[1] : box.lo[1],
                             corner & 4 ? box.hi[2] : box.lo[2]};
        auto column = [&](const double(&m)[4][4], int c, double& magnitude) {
            // The sum of the terms' absolute values. Rounding error scales with it rather than
            // with the result, which may be small after cancellation, so the margins below are
            // taken from it.
            magnitude =
                std::fabs(p[0] * m[0][c]) + std::fabs(p[1] * m[1][c]) + std::fabs(p[2] * m[2][c]) + std::fabs(m[3][c]);
            return p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
        };
        double mw, mx, my, md;
        const double cw = column(mvp_, 3, mw);
        if (!(cw > 1e-4 * mw))
            return false;  // near the eye's plane: the box says little
        const double nx = column(mvp_, 0, mx) / cw, ny = column(mvp_, 1, my) / cw;
        const double wx = (nx + 1.0) * 0.5 * f.w + f.ox;
        const double wy = (ny + 1.0) * 0.5 * f.h + f.oy;
        // The points' float arithmetic stays well within these margins.
        const double dx = 1e-4 * (mx + mw * (1 + std::fabs(nx))) / cw * f.w + 1;
        const double dy = 1e-4 * (my + mw * (1 + std::fabs(ny))) / cw * f.h + 1;
        x0 = std::min(x0, wx - dx);
        x1 = std::max(x1, wx + dx);
        y0 = std::min(y0, wy - dy);
        y1 = std::max(y1, wy + dy);
        // Moved towards the eye by its margin, so that an error can only make the block look
        // nearer and be kept.
        near = std::min(near, -column(mv_, 2, md) - 1e-5 * md);
    }
    // Beyond this range the points' own pixels are not valid and the conversion to int below could
    // overflow.
    const double limit = 1 << 15;
    if (!(x0 > -limit && x1 < limit && y0 > -limit && y1 < limit))
        return false;
    // Parts of the box outside the viewport count towards the border cells. With 8-pixel cells,
    // origin 0 and width 800, both 799 and 805 land in cell 99.
    auto cellOf = [&](double v, int o, int count) {
        return std::clamp(static_cast<int>(std::floor(v)) - o, 0, count * f.cell - 1) / f.cell;
    };
    const int cx0 = cellOf(x0, f.ox, f.cellsX), cx1 = cellOf(x1, f.ox, f.cellsX);
    const int cy0 = cellOf(y0, f.oy, f.cellsY), cy1 = cellOf(y1, f.oy, f.cellsY);
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 64)
        return false;
    // One cell that is not strictly nearer is enough to keep the block, since an equal depth still
    // ties. A cell that reaches an uncovered pixel holds infinity and so hides nothing.
    for (int cy = cy0; cy <= cy1; ++cy)
        for (int cx = cx0; cx <= cx1; ++cx)
            if (!(near > cells_[static_cast<std::size_t>(cy) * f.cellsX + cx]))
                return false;
    return true;
}

namespace {

// One task's run of the first pass, a block at a time: the block's points
// are sorted out (wanted, between the planes, inner) and their keys and
// pixels found in vector code, then each inner point of a small footprint
// lowers four keys with nothing else to decide, and the rest (near the
// viewport's edges, or bigger) go the general way.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
long nearestRun(const Frame& f, const Projector& project, int first, int last, const uint64_t* listed,
                const BlockTest* test, uint32_t* keys, BlockExtent* extents)
{
    // first has to be a multiple of K: listed, the shown words and extents are all indexed by p /
    // K, and slot j of a block is bit j of its shown word.
    long passedOver = 0;
    constexpr int K = Projector::kBlock;
    static_assert(K == 64, "a block's shown bits are one word");
    // Infinity's key doubles as the mark for a slot with nothing to write on the fast path.
    const uint32_t none = keyOf(std::numeric_limits<float>::infinity());
    const bool small = f.smallSure();
    alignas(32) int lo[16], span[16], empty[16];
    // Per sixteenth, the sure range as a start and an extent. For size 1 the range is empty at
    // sixteenth 0 (from 0 to -1), so such a point surely covers nothing; the extent is then held
    // at 0 and empty says so.
    for (int k = 0; k < 16; ++k) {
        lo[k] = f.foot.sureLo[k];
        span[k] = std::max(f.foot.sureHi[k] - f.foot.sureLo[k], 0);
        empty[k] = f.foot.sureHi[k] < f.foot.sureLo[k];
    }
    // One pixel beyond each edge is let in, because the renderer may place such a point just
    // inside. With an origin of 100, pixel 99 at sixteenth 15 may lie as far as 100.03.
    const int xMin = f.ox - 1, xMax = f.ox + f.w, yMin = f.oy - 1, yMax = f.oy + f.h;
    const int w = f.w;
    Projector::Raw b;
    alignas(32) uint32_t fastKey[K];
    alignas(32) int at[K], dx[K], dy[K], slow[K];
    for (int p = first; p < last; p += K) {
        const int block = p / K;
        if (listed && (listed[block >> 6] >> (block & 63) & 1))
            continue;
        if (test && test->hidden(block)) {
            // An extent without a nearest depth makes extentBehind answer true, so the second pass
            // skips this block as well.
            extents[block] = BlockExtent();
            ++passedOver;
            continue;
        }
        project.project(p, last, b);
        const uint64_t shown = f.shownWord(block);
        uint32_t nearKey = ~uint32_t(0);
        int x0 = std::numeric_limits<int>::max(), x1 = std::numeric_limits<int>::min();
        int y0 = x0, y1 = x1, anySlow = 0;
        for (int j = 0; j < K; ++j) {
            const int x = b.x[j], y = b.y[j];
            const float d = b.depth[j];
            // Joined with & rather than &&, so that the loop has no branches and can be
            // vectorised.
            const int want = b.ok[j] & (x >= xMin) & (x <= xMax) & (y >= yMin) & (y <= yMax) &
                             static_cast<int>(shown >> j & 1);
            const int maybe = want & f.maybeDepth(d);
            const int sure = want & f.sureDepth(d);
            const uint32_t key = keyOf(d);
            // The extent is made from the points that may be drawn, not just the sure ones,
            // because chooseCandidates skips whole blocks by it and must not lose one of them.
            nearKey = std::min(nearKey, maybe ? key : ~uint32_t(0));
            x0 = std::min(x0, maybe ? x : std::numeric_limits<int>::max());
            x1 = std::max(x1, maybe ? x : std::numeric_limits<int>::min());
            y0 = std::min(y0, maybe ? y : std::numeric_limits<int>::max());
            y1 = std::max(y1, maybe ? y : std::numeric_limits<int>::min());
            const int sx = b.sub[j] & 15, sy = b.sub[j] >> 4;
            const int fast = sure & static_cast<int>(small) & f.innerPixel(x, y);
            // Sure points that the fast path cannot take. A fast point whose footprint is empty is
            // neither slow nor given a key, so it writes nothing.
            slow[j] = sure & !fast;
            anySlow |= slow[j];
            fastKey[j] = fast && !(empty[sx] | empty[sy]) ? key : none;
            // The index of the footprint's lowest pixel; dx is 0 or 1 and dy is 0 or a row. For
            // pixel (100, 50), offsets of -1, origin 0 and width 800 it is 49 * 800 + 99 = 39299,
            // and with both extents 1 the others are 39300, 40099 and 40100.
            at[j] = fast ? (y - f.oy + lo[sy]) * w + (x - f.ox + lo[sx]) : 0;
            dx[j] = span[sx];
            dy[j] = span[sy] * w;
        }
        BlockExtent& out = extents[block];
        out = BlockExtent();
        // Fails when no point of the block may be drawn; the extent then keeps its default.
        if (x0 <= x1) {
            out.nearest = depthOf(nearKey);
            auto cellOf = [](int v, int origin, int cell, int cells) {
                return static_cast<uint16_t>(std::clamp((v - origin) / cell, 0, cells - 1));
            };
            out.cx0 = cellOf(x0, f.ox, f.cell, f.cellsX);
            out.cx1 = cellOf(x1, f.ox, f.cell, f.cellsX);
            out.cy0 = cellOf(y0, f.oy, f.cell, f.cellsY);
            out.cy1 = cellOf(y1, f.oy, f.cell, f.cellsY);
        }
        // Behind what the test knows by the points themselves: they would
        // lower no key (the sure ones are among those of the extent).
        if (test && test->behind(out)) {
            ++passedOver;
            continue;
        }
        for (int j = 0; j < K; ++j) {
            const uint32_t key = fastKey[j];
            if (key == none)
                continue;
            // With an extent of 0 some of the four corners are the same pixel; lowering a key
            // twice to the same value does no harm.
            uint32_t* r = keys + at[j];
            keepNearer(r, key);
            keepNearer(r + dx[j], key);
            keepNearer(r + dy[j], key);
            keepNearer(r + dy[j] + dx[j], key);
        }
        if (anySlow)
            for (int j = 0; j < K; ++j) {
                if (!slow[j])
                    continue;
                const Point e{p + j, SbVec2s(static_cast<short>(b.x[j]), static_cast<short>(b.y[j])), b.sub[j] & 15,
                              b.sub[j] >> 4, b.depth[j]};
                const uint32_t key = keyOf(e.depth);
                Rect r;
                if (f.inner(e)) {
                    r.x0 = e.pixel[0] + f.foot.sureLo[e.sx];
                    r.x1 = e.pixel[0] + f.foot.sureHi[e.sx];
                    r.y0 = e.pixel[1] + f.foot.sureLo[e.sy];
                    r.y1 = e.pixel[1] + f.foot.sureHi[e.sy];
                } else if (!f.footprint(e, true, r) || !r.centreInside) {
                    // A centre that may fall outside the viewport may be clipped along with its
                    // whole point, so it must not hide anything.
                    continue;
                }
                for (int y = r.y0; y <= r.y1; ++y)
                    for (int x = r.x0; x <= r.x1; ++x)
                        keepNearer(keys + f.at(x, y), key);
            }
    }
    return passedOver;
}

}  // namespace

void nearestCovers(const Frame& f, const Runs& runs, uint32_t* keys, BlockExtent* extents)
{
    // Infinity's key stands for a pixel without a cover; the tasks only ever lower it.
    std::fill(keys, keys + f.pixels, keyOf(std::numeric_limits<float>::infinity()));
    ptxtext::run_tasks(runs.tasks(), threads(), [&](int task, int) {
        int first, last;
        runs.range(task, first, last);
        nearestRun(f, runs.projector(), first, last, nullptr, nullptr, keys, extents);
    });
}

// Does the first pass for the listed blocks alone. It does not reset keys, which must already hold
// infinity's key or that of a real cover.
void nearestOfBlocks(const Frame& f, const Runs& runs, const std::vector<uint32_t>& blocks, uint32_t* keys,
                     BlockExtent* extents)
{
    constexpr int kPerTask = 32;
    const int tasks = static_cast<int>((blocks.size() + kPerTask - 1) / kPerTask);
    const int K = Projector::kBlock;
    // As Runs does: tasks taken one after another far apart, so that threads
    // working side by side seldom lower the same pixels' keys.
    int stride = tasks / 7 + 1;
    // The same coprime rule: 320 blocks make 10 tasks, the stride goes from 2 to 3, and the order
    // is 0, 3, 6, 9, 2, 5, 8, 1, 4, 7.
    while (std::gcd(stride, std::max(tasks, 1)) != 1)
        ++stride;
    ptxtext::run_tasks(tasks, threads(), [&](int taken, int) {
        const int task = static_cast<int>(static_cast<long long>(taken) * stride % tasks);
        const std::size_t end = std::min(blocks.size(), static_cast<std::size_t>(task + 1) * kPerTask);
        for (std::size_t i = static_cast<std::size_t>(task) * kPerTask; i < end; ++i) {
            const int first = static_cast<int>(blocks[i]) * K;
            // The list may come from an earlier set with more positions, so blocks past the
            // present count are dropped.
            if (first < f.n)
                nearestRun(f, runs.projector(), first, std::min(f.n, first + K), nullptr, nullptr, keys, extents);
        }
    });
}

// Completes the first pass after nearestOfBlocks: listed names the blocks already done, and test
// holds the cells made from their keys. A block passed over lies behind every pixel it could
// cover, so the keys end up as a pass over all blocks would leave them. Returns how many were
// passed over.
long nearestOfRest(const Frame& f, const Runs& runs, const uint64_t* listed, const BlockTest& test, uint32_t* keys,
                   BlockExtent* extents)
{
    std::atomic<long> passedOver{0};
    ptxtext::run_tasks(runs.tasks(), threads(), [&](int task, int) {
        int first, last;
        runs.range(task, first, last);
        passedOver += nearestRun(f, runs.projector(), first, last, listed, &test, keys, extents);
    });
    return passedOver;
}

// For the second pass this has to run after the last key is lowered, or the limits would be
// farther than needed and more points kept.
void toleratedDepths(const Frame& f, const uint32_t* keys, float* tie)
{
    ptxtext::run_tasks(f.h, threads(), [&](int row, int) {
        const std::size_t first = static_cast<std::size_t>(row) * f.w;
        for (int x = 0; x < f.w; ++x)
            tie[first + x] = f.tolerated(depthOf(keys[first + x]));
    });
}

// A maximum over the square from before to after around each pixel, taken along rows and then
// along columns. With both at 2 that is 5 + 5 looks a pixel rather than 25. An inner point deeper
// than the result lies behind the limit at every pixel it may cover.
void reachableDepths(const Frame& f, const float* tie, float* across, float* reach)
{
    const int w = f.w, h = f.h;
    ptxtext::run_tasks(h, threads(), [&](int row, int) {
        const float* r = tie + static_cast<std::size_t>(row) * w;
        float* out = across + static_cast<std::size_t>(row) * w;
        for (int x = 0; x < w; ++x) {
            float far = 0.0f;
            for (int k = std::max(0, x - f.foot.before); k <= std::min(w - 1, x + f.foot.after); ++k)
                far = std::max(far, r[k]);
            out[x] = far;
        }
    });
    // Reads neighbouring rows of across, so the first loop must have finished for all rows, and
    // reach needs a buffer of its own.
    ptxtext::run_tasks(h, threads(), [&](int row, int) {
        float* out = reach + static_cast<std::size_t>(row) * w;
        std::fill(out, out + w, 0.0f);
        for (int k = std::max(0, row - f.foot.before); k <= std::min(h - 1, row + f.foot.after); ++k) {
            const float* r = across + static_cast<std::size_t>(k) * w;
            for (int x = 0; x < w; ++x)
                out[x] = std::max(out[x], r[x]);
        }
    });
}

// Each cell takes the maximum over its own pixels and a margin of reach around them, so a point
// can be judged by the cell its pixel falls in. With 8-pixel cells and a reach of 4, cell 1 looks
// at pixels 4 to 19.
void cellFarthest(const Frame& f, const float* tie, std::vector<float>& cells)
{
    cells.assign(static_cast<std::size_t>(f.cellsX) * f.cellsY, 0.0f);
    ptxtext::run_tasks(f.cellsY, threads(), [&](int cy, int) {
        for (int cx = 0; cx < f.cellsX; ++cx) {
            float far = 0.0f;
            const int x0 = std::max(0, cx * f.cell - f.reach), x1 = std::min(f.w - 1, cx * f.cell + f.cell - 1 + f.reach);
            const int y0 = std::max(0, cy * f.cell - f.reach), y1 = std::min(f.h - 1, cy * f.cell + f.cell - 1 + f.reach);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    far = std::max(far, tie[static_cast<std::size_t>(y) * f.w + x]);
            cells[static_cast<std::size_t>(cy) * f.cellsX + cx] = far;
        }
    });
}

ExtentTest::ExtentTest(const Frame& frame, const std::vector<BlockExtent>& extents, const std::vector<float>& cells)
    : frame_(frame), extents_(extents), cells_(cells)
{
}

// Reads the extents that the first pass wrote for this frame. A block without one is reported as
// not hidden and is looked at.
bool ExtentTest::hidden(int block) const
{
    if (block < 0 || static_cast<std::size_t>(block) >= extents_.size())
        return false;
    return extentBehind(frame_, cells_, extents_[static_cast<std::size_t>(block)]);
}

// Judges a whole block by its nearest point: if that one lies behind the limit of every cell in
// the block's range, so do the others.
bool extentBehind(const Frame& f, const std::vector<float>& cells, const BlockExtent& e)
{
    if (!(e.nearest < HUGE_VALF))
        return true;  // nothing that may be drawn
    // Points spread over many cells: looking costs more than it may save.
    if ((e.cx1 - e.cx0 + 1) * (e.cy1 - e.cy0 + 1) > 64)
        return false;
    // cellFarthest covers each cell's reach, so every pixel a point of the
    // block may cover is in a cell of the block's.
    for (int cy = e.cy0; cy <= e.cy1; ++cy)
        for (int cx = e.cx0; cx <= e.cx1; ++cx)
            if (!(e.nearest > cells[static_cast<std::size_t>(cy) * f.cellsX + cx]))
                return false;
    return true;
}

// The second pass: sets the bit of each point at least as near as the tolerated depth of some
// pixel it may cover. bits must come in zeroed, since bits are only set here, and tie, reach and
// cells must all come from the finished keys. Returns the number of blocks looked at.
long chooseCandidates(const Frame& f, const Runs& runs, const ExtentTest& blocks, const float* tie,
                      const float* reach, const std::vector<float>& cells, uint64_t* bits)
{
    std::atomic<long> looked{0};
    ptxtext::run_tasks(runs.tasks(), threads(), [&](int task, int) {
        long mine = 0;
        auto skip = [&](int block) {
            const bool hidden = blocks.hidden(block);
            mine += !hidden;
            return hidden;
        };
        runs.each(task, skip, [&](const Point& e) {
            const float d = e.depth;
            if (!f.maybeDepth(d))
                return;  // surely clipped
            // Most hidden points are turned away with one look.
            if (f.inner(e) ? d > reach[f.at(e.pixel[0], e.pixel[1])] : d > cells[static_cast<std::size_t>(f.cellOf(e))])
                return;
            // The look above covers a wider area than the point does, so what passes it is checked
            // against the pixels of its own footprint. The first pixel that lets it through ends
            // the search.
            Rect r;
            if (!f.footprint(e, false, r))
                return;
            bool keep = false;
            for (int y = r.y0; y <= r.y1 && !keep; ++y)
                for (int x = r.x0; x <= r.x1 && !keep; ++x)
                    keep = d <= tie[f.at(x, y)];
            // Position 130 is bit 2 of word 2. A plain |= is enough because a task's positions
            // fill whole words.
            if (keep)
                bits[e.position >> 6] |= uint64_t(1) << (e.position & 63);
        });
        looked += mine;
    });
    return looked;
}

// Counts the bits of each chunk first, so that the chunks' starts are known and all of them can be
// written at once. Chunks follow one another in order, which keeps the list ascending.
void gatherPositions(const uint64_t* bits, std::size_t words, std::vector<uint32_t>& out)
{
    const std::size_t chunks = std::min<std::size_t>(words, 64);
    auto range = [&](std::size_t c) {
        // Neighbouring chunks share the same bound, so no word is skipped or taken twice: 100
        // words in 64 chunks begin 0..1, 1..3.
        return std::pair<std::size_t, std::size_t>(words * c / chunks, words * (c + 1) / chunks);
    };
    const std::vector<std::size_t> start =
        ptxtext::part_starts<std::size_t>(static_cast<int>(chunks), threads(), [&](int c) {
            std::size_t k = 0;
            for (std::size_t i = range(c).first; i < range(c).second; ++i)
                k += static_cast<std::size_t>(__builtin_popcountll(bits[i]));
            return k;
        });
    out.resize(start.back());
    ptxtext::run_tasks(static_cast<int>(chunks), threads(), [&](int c, int) {
        uint32_t* o = out.data() + start[static_cast<std::size_t>(c)];
        // Takes the lowest set bit and then clears it with word & (word - 1): bits 1 and 3 of word
        // 2 give 129 and 131.
        for (std::size_t i = range(c).first; i < range(c).second; ++i)
            for (uint64_t word = bits[i]; word; word &= word - 1)
                *o++ = static_cast<uint32_t>(i * 64 + static_cast<std::size_t>(__builtin_ctzll(word)));
    });
}

}  // namespace visiblestages
