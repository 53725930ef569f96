// The stages by which VisibleSet finds the points that can show, each a step
// of its own with its input and output in plain arrays, so that each can be
// checked against the plain computation it stands for:
//   blockBounds      the box of every block of positions (kept while the points stay)
//   nearestCovers    per pixel, the nearest point that surely covers it; per block
//                    of positions, the nearest depth and the cells of its points.
//                    Also in two steps: some blocks first (nearestOfBlocks), then
//                    the rest but those whose box lies behind what the first found
//                    (nearestOfRest with a BlockTest)
//   toleratedDepths  per pixel, the farthest depth that still ties with that nearest
//   reachableDepths  per pixel, the farthest tolerated depth of any pixel a point there may cover
//   cellFarthest     per cell of pixels, the same over the cell and its reach
//   ExtentTest       whether a whole block of positions lies behind every cell it reaches
//   chooseCandidates one bit per position that may win a pixel: it may be drawn, and
//                    is not behind the tolerated depth of every pixel it may cover
//   gatherPositions  those positions, ascending
// Depths are eye distances (the projection's depth) throughout: window depth
// grows with them, so a pixel's nearest in one is its nearest in the other,
// and the tolerance and the planes are turned into eye distances once per
// pixel, not once per point.
#pragma once

#include "base/depthkeys.h"
#include "screen/ScreenIndex.h"

#include <Inventor/SbBasic.h>
#include <Inventor/SbVec2s.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace visiblestages {

// What the set is computed for besides the points (VisibleSet::View).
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

// Window depths closer than this count as a tie: the depth buffer's
// quantisation and the renderer's own rounding decide between them.
constexpr double kDepthTolerance = 1.0 / (1 << 20);

// One axis of a point's footprint, in window pixels: the pixels it covers
// wherever in its subpixel cell it lies (sure), those it covers somewhere
// there (maybe), and whether its centre is inside the viewport (GL drops a
// point whose centre is outside) surely, or surely not.
struct Axis {
    int sureLo, sureHi, maybeLo, maybeHi;
    bool inside, outside;
};
Axis axisOf(int pixel, int sixteenths, int origin, int size, double sureHalf, double maybeHalf);

// An axis's footprint relative to the point's pixel for each of the sixteen
// subpixel places: axisOf's arithmetic done once per frame.
struct Footprints {
    int sureLo[16], sureHi[16], maybeLo[16], maybeHi[16];
    int before = 0, after = 0;  // the most any footprint reaches below and above its pixel
    Footprints(double sureHalf, double maybeHalf);
};

// One projected point.
struct Point {
    int position;
    SbVec2s pixel;
    int sx, sy;  // sixteenths of a pixel
    float depth;
};

// Pixels, inclusive, within the viewport.
struct Rect {
    int x0, x1, y0, y1;
    bool centreInside;  // the point's centre surely inside the viewport
};

// Depths as unsigned keys in the same order, so that threads can keep a
// pixel's nearest with an atomic minimum.
using ptxtext::depthOf;
using ptxtext::keyOf;

// What every stage of one computation shares: the viewport, the point
// size's footprints, the planes and the tolerance, which positions count.
class Frame {
public:
    // shown: one bit per position (position p: bit p % 64 of shown[p / 64]),
    // the positions that count; null for all of them.
    Frame(const View& view, const uint64_t* shown, int numPositions);

    int ox, oy, w, h;
    std::size_t pixels;
    int n;  // positions
    double sureHalf, maybeHalf;
    Footprints foot;
    // Eye distances between which a point surely (maybe) lies between the planes.
    double sureNear, sureFar, maybeNear, maybeFar;
    int cell, cellsX, cellsY;  // the cells of cellFarthest
    int reach;                 // how far beyond its cell a point there may cover pixels

    // Normalised depth of eye distance d, and back.
    double ndcOf(double d) const;
    double eyeOf(double z) const;
    // The farthest eye distance that ties with a pixel's nearest d.
    float tolerated(float d) const;

    bool wanted(int position, const SbVec2s& pixel) const
    {
        return pixel[0] >= ox - 1 && pixel[0] <= ox + w && pixel[1] >= oy - 1 && pixel[1] <= oy + h &&
               (!shown_ || (shown_[position >> 6] >> (position & 63) & 1));
    }
    // The shown bits of positions [64 word, 64 word + 64).
    uint64_t shownWord(int word) const { return shown_ ? shown_[word] : ~uint64_t(0); }
    bool sureDepth(float d) const { return d >= sureNearF_ && d <= sureFarF_; }
    bool maybeDepth(float d) const { return d >= maybeNearF_ && d <= maybeFarF_; }
    // Whether the point's footprints lie inside the viewport wherever in its
    // pixel it is: there the tables stand in for axisOf.
    // inner() for a pixel, as 1 or 0 for vector code.
    int innerPixel(int x, int y) const
    {
        return (x >= innerX0_) & (x <= innerX1_) & (y >= innerY0_) & (y <= innerY1_);
    }
    bool inner(const Point& e) const
    {
        return e.pixel[0] >= innerX0_ && e.pixel[0] <= innerX1_ && e.pixel[1] >= innerY0_ &&
               e.pixel[1] <= innerY1_;
    }
    // Whether no sure footprint spans more than two pixels on an axis: then
    // an inner point's sure pixels are the corners of a 2 x 2 square that
    // may fold onto one row or column (a minimum does not mind twice).
    bool smallSure() const { return smallSure_; }
    // The pixels the point covers surely (or maybe), inside the viewport;
    // false when its centre is surely outside it, so that the GL does not
    // draw it at all.
    bool footprint(const Point& e, bool sure, Rect& r) const;
    std::size_t at(int x, int y) const { return static_cast<std::size_t>(y - oy) * w + (x - ox); }
    int cellOf(const Point& e) const;

private:
    double a_, b_, tieNdc_;
    bool perspective_;
    const uint64_t* shown_;
    int innerX0_, innerX1_, innerY0_, innerY1_;
    bool smallSure_;
    // The planes as the floats that give a float depth the same answer.
    float sureNearF_, sureFarF_, maybeNearF_, maybeFarF_;
};

// The positions in runs, whole words of the chosen bits each, so that a task
// writes only bits of its own; many more runs than threads, so that the
// threads stay busy when other work takes some of the cores. Tasks taken one
// after another get runs far apart, so that threads working side by side
// seldom share a pixel's cache line.
// Every point's window position, pixel, sixteenths and eye distance, a block
// of positions at a time, as ScreenIndex::Projection gives them but in
// single precision throughout: the set needs them to well within kEdge of
// the renderer's own, not to the bit of the tools' index, and whole blocks
// then run through the vector units.
class Projector {
public:
    using Block = ScreenIndex::Projection::Block;
    static constexpr int kBlock = ScreenIndex::Projection::kBlock;
    Projector(const ScreenIndex::Points& points, const ScreenIndex::View& view);
    // Fills out for positions [first, min(first + kBlock, end)).
    void block(int first, int end, Block& out) const;
    // The same as plain arrays for vector code: pixel x, y, subpixel and
    // ok (1 or 0) for the whole block, 0 past count.
    struct Raw {
        int count;
        alignas(32) int x[kBlock], y[kBlock], sub[kBlock], ok[kBlock];
        alignas(32) float depth[kBlock];
    };
    void project(int first, int end, Raw& out) const;

private:
    ScreenIndex::Points points_;
    float m_[4][4], e_[4][4];  // mvp and modelView
    float halfX_, halfY_, centreX_, centreY_;
};

class Runs {
public:
    Runs(const Projector& projection, const Frame& frame);
    int tasks() const { return tasks_; }
    // visit(point) for every wanted projectable position of the task's run,
    // but those of the blocks b for which skip(b) holds.
    template <class Skip, class Visit> void each(int task, const Skip& skip, const Visit& visit) const
    {
        blocks(task, skip, [&](int, const Point* points, int count) {
            for (int j = 0; j < count; ++j)
                visit(points[j]);
        });
    }
    // visit(block, points, count) with the wanted projectable points of each
    // block of the task's run in turn (a run holds whole blocks), but those
    // of the blocks b for which skip(b) holds.
    template <class Skip, class Visit> void blocks(int task, const Skip& skip, const Visit& visit) const
    {
        int first, last;
        range(task, first, last);
        Projector::Block b;
        Point points[Projector::kBlock];
        for (int p = first; p < last; p += Projector::kBlock) {
            const int block = p / Projector::kBlock;
            if (skip(block))
                continue;
            projection_.block(p, last, b);
            int count = 0;
            for (int j = 0; j < b.count; ++j)
                if (b.ok[j] && frame_.wanted(p + j, b.pixel[j]))
                    points[count++] = Point{p + j, b.pixel[j], b.sub[j] & 15, b.sub[j] >> 4, b.depth[j]};
            visit(block, points, count);
        }
    }
    const Projector& projector() const { return projection_; }
    int blockCount() const { return (frame_.n + Projector::kBlock - 1) / Projector::kBlock; }
    // The task's run of positions [first, last): whole blocks but the last.
    void range(int task, int& first, int& last) const
    {
        const int run = static_cast<int>(static_cast<long long>(task) * stride_ % tasks_);
        first = std::min(frame_.n, run * perTask_);
        last = std::min(frame_.n, first + perTask_);
    }

private:
    const Projector& projection_;
    const Frame& frame_;
    int tasks_, perTask_, stride_;
};

// What the first pass learns of a block of positions for the second: the
// nearest depth of its points that may be drawn (between the planes within
// the slack), and the cells (of cellFarthest) that hold their pixels;
// infinitely far when it has none.
struct BlockExtent {
    float nearest = HUGE_VALF;
    uint16_t cx0 = 0, cx1 = 0, cy0 = 0, cy1 = 0;
};

// The box of the finite points of a block of positions (as many as the
// projection takes at once).
struct Bounds {
    float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    float hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    bool empty() const { return !(lo[0] <= hi[0]); }
};
// The box of every block of ScreenIndex::Projection::kBlock positions.
void blockBounds(const ScreenIndex::Points& points, std::vector<Bounds>& out);

// Whether every point of a block lies behind the given farthest depth of
// every cell (of cellFarthest) its box may reach: tested on the box alone,
// before any of its points is read.
class BlockTest {
public:
    BlockTest(const Frame& frame, const ScreenIndex::View& projection, const std::vector<Bounds>& bounds,
              const std::vector<float>& cells);
    bool hidden(int block) const;
    // The same for a block's extent (extentBehind).
    bool behind(const BlockExtent& extent) const;

private:
    const Frame& frame_;
    const std::vector<Bounds>& bounds_;
    const std::vector<float>& cells_;
    double mvp_[4][4], mv_[4][4];
};

// keys[at(x, y)]: the key of the nearest depth of a point whose centre is
// surely inside the viewport, whose depth is surely between the planes and
// that surely covers the pixel; keyOf(inf) where there is none. And the
// extent of every block (runs.blockCount() of them).
void nearestCovers(const Frame& frame, const Runs& runs, uint32_t* keys, BlockExtent* extents);
// The same in two steps over keys that start at keyOf(inf): first the
// listed blocks (ascending, each once), then every block not listed (one
// bit per block in `listed`) but those `test` calls hidden, whose extents
// say they hold nothing. Exact when test's cells are the tolerated depths
// (toleratedDepths, cellFarthest) of the keys the first step left: those
// are no nearer than the finished keys' own, so a block behind them can
// neither lower a key nor hold a candidate. Returns the blocks passed over.
void nearestOfBlocks(const Frame& frame, const Runs& runs, const std::vector<uint32_t>& blocks, uint32_t* keys,
                     BlockExtent* extents);
long nearestOfRest(const Frame& frame, const Runs& runs, const uint64_t* listed, const BlockTest& test,
                   uint32_t* keys, BlockExtent* extents);
// tie[i]: tolerated(depthOf(keys[i])), infinity where no point surely covers.
void toleratedDepths(const Frame& frame, const uint32_t* keys, float* tie);
// reach[i]: the largest tie over the pixels within foot.before below and
// foot.after above the pixel on both axes; across is scratch of as many.
void reachableDepths(const Frame& frame, const float* tie, float* across, float* reach);
// cells[cy * cellsX + cx]: the largest tie over the cell's pixels and those
// within frame.reach of them.
void cellFarthest(const Frame& frame, const float* tie, std::vector<float>& cells);

// Whether every point of an extent lies behind the given farthest depth
// (cellFarthest's) of every cell it reaches: true for an empty extent; false
// for one over more than 64 cells, where looking costs more than it saves.
bool extentBehind(const Frame& frame, const std::vector<float>& cells, const BlockExtent& extent);

// Whether every point of a block that may be drawn lies behind the farthest
// tolerated depth of every cell it may reach: then none of them can win. Its
// points are looked at once, in the first pass, instead of once more.
class ExtentTest {
public:
    ExtentTest(const Frame& frame, const std::vector<BlockExtent>& extents, const std::vector<float>& cells);
    bool hidden(int block) const;

private:
    const Frame& frame_;
    const std::vector<BlockExtent>& extents_;
    const std::vector<float>& cells_;
};

// Sets the bit of every position that may win a pixel (position p: bit
// p % 64 of bits[p / 64]); the blocks the test calls hidden are not looked
// at. bits must start cleared. Returns the blocks looked at.
long chooseCandidates(const Frame& frame, const Runs& runs, const ExtentTest& blocks, const float* tie,
                      const float* reach, const std::vector<float>& cells, uint64_t* bits);
// The positions whose bits are set, ascending.
void gatherPositions(const uint64_t* bits, std::size_t words, std::vector<uint32_t>& out);

}  // namespace visiblestages
