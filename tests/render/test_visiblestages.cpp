// Each stage of the visible set against the plain computation it stands
// for: every point projected one at a time, every footprint from axisOf, every
// pixel's nearest, reach and cell maximum found by looking at all of them.
#include "render/VisibleSet.h"
#include "render/VisibleStages.h"

#include <Inventor/SbLinear.h>
#include <Inventor/SbViewVolume.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vs = visiblestages;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Camera {
    const char* name;
    bool ortho;
    SbVec2s origin, size;
    float pointSize;
    double depthNear, depthFar;
};

struct Scene {
    std::string name;
    std::vector<SbVec3f> coords;
    std::vector<int32_t> coordIndex;  // empty: position i is coordinate i
    std::vector<SbBool> vis;          // empty: all shown
    int masked = 0;
};

// Points in eye space before a camera at the origin looking down -z; the
// model-view matrix turns them a little so that nothing lines up with the axes.
SbMatrix modelView()
{
    SbMatrix turn, move;
    turn.setRotate(SbRotation(SbVec3f(0.3f, 1.0f, 0.2f), 0.05f));
    move.setTranslate(SbVec3f(0.02f, -0.01f, 0.0f));
    return turn * move;
}

// Random points through the whole frustum and beyond its sides, planes and
// eye, with a few that name no coordinate or are not finite.
Scene randomBox(int n)
{
    Scene s;
    s.name = "random box";
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> depth(0.5f, 60.0f);
    for (int i = 0; i < n; ++i) {
        const float d = i % 97 == 0 ? -depth(rng) : depth(rng);  // a few behind the eye
        s.coords.emplace_back(u(rng) * 0.9f * d, u(rng) * 0.7f * d, -d);
    }
    s.coords[5].setValue(NAN, 0, -3);
    s.coords[6].setValue(0, INFINITY, -3);
    for (int i = 0; i < n; ++i)
        s.coordIndex.push_back(i % 211 == 3 ? -1 : (i % 331 == 4 ? n + 5 : i));
    return s;
}

// A wall and a panel before it, each a grid of points in scan order (the
// panel first, so that most of the wall's blocks lie behind it), with a mask
// hiding a stripe of the panel.
Scene panelBeforeWall(bool masked)
{
    Scene s;
    s.name = masked ? "panel before a wall, a stripe hidden" : "panel before a wall";
    auto grid = [&](int cols, int rows, float halfW, float halfH, float z) {
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r)
                s.coords.emplace_back(-halfW + 2 * halfW * (c + 0.37f * (r % 3)) / cols,
                                      -halfH + 2 * halfH * r / rows, z + 0.001f * ((c * 7 + r) % 5));
    };
    // The wall's columns a whole number of blocks high, so that its blocks
    // are pieces of columns.
    grid(160, 120, 2.0f, 2.5f, -4.0f);
    grid(400, 256, 6.0f, 4.5f, -8.0f);
    if (masked) {
        s.vis.assign(s.coords.size(), TRUE);
        for (std::size_t i = 0; i < 160u * 120u; ++i)
            if ((i / 120) % 40 < 9)
                s.vis[i] = FALSE;
        s.masked = static_cast<int>(s.coords.size()) - 17;  // the last ones shown whatever vis says
    }
    return s;
}

// Many points on each pixel of a slanted surface: ties within the tolerance.
Scene denseSurface()
{
    Scene s;
    s.name = "dense slanted surface";
    for (int r = 0; r < 300; ++r)
        for (int c = 0; c < 300; ++c) {
            const float x = -1.0f + c / 150.0f, y = -0.8f + r / 187.5f;
            s.coords.emplace_back(x, y, -5.0f - 0.6f * x + 1e-6f * float((r * 31 + c) % 17));
        }
    return s;
}

struct Shot {
    ScreenIndex::Points points;
    ScreenIndex::View projection;
    VisibleSet::View view;
    const SbBool* vis = nullptr;
    int masked = 0;
    std::vector<uint64_t> shown;  // the mask's bits, empty for all shown
    const uint64_t* bits() const { return shown.empty() ? nullptr : shown.data(); }
    int n = 0;
};

Shot shoot(const Scene& s, const Camera& cam)
{
    Shot u;
    u.points.coords = s.coords.data();
    u.points.numCoords = static_cast<int>(s.coords.size());
    u.points.coordIndex = s.coordIndex.empty() ? nullptr : s.coordIndex.data();
    u.points.numIndices = static_cast<int>(s.coordIndex.size());
    u.n = s.coordIndex.empty() ? u.points.numCoords : u.points.numIndices;
    SbViewVolume vv;
    const float aspect = float(cam.size[0]) / float(cam.size[1]);
    if (cam.ortho)
        vv.ortho(-9.0f * aspect, 9.0f * aspect, -9.0f, 9.0f, 1.0f, 50.0f);
    else
        vv.perspective(1.2f, aspect, 1.0f, 50.0f);
    SbMatrix affine, proj;
    vv.getMatrices(affine, proj);
    u.projection.modelView = modelView() * affine;
    u.projection.mvp = u.projection.modelView * proj;
    u.projection.origin = cam.origin;
    u.projection.size = cam.size;
    EXPECT_TRUE(VisibleSet::depthMapping(proj, u.view));
    u.view.origin = cam.origin;
    u.view.size = cam.size;
    u.view.pointSize = cam.pointSize;
    u.view.depthNear = cam.depthNear;
    u.view.depthFar = cam.depthFar;
    u.vis = s.vis.empty() ? nullptr : s.vis.data();
    u.masked = s.masked;
    VisibleSet::shownBits(u.vis, u.masked, u.n, u.shown);
    return u;
}

// Every wanted point, projected one position at a time.
std::vector<vs::Point> projectAll(const Shot& u, const vs::Frame& f)
{
    const vs::Projector project(u.points, u.projection);
    std::vector<vs::Point> out;
    for (int i = 0; i < u.n; ++i) {
        vs::Projector::Block b;
        project.block(i, i + 1, b);
        const SbVec2s& px = b.pixel[0];
        const bool masked = u.vis && i < u.masked && !u.vis[i];
        if (b.ok[0] && !masked && px[0] >= f.ox - 1 && px[0] <= f.ox + f.w && px[1] >= f.oy - 1 &&
            px[1] <= f.oy + f.h)
            out.push_back(vs::Point{i, b.pixel[0], b.sub[0] & 15, b.sub[0] >> 4, b.depth[0]});
    }
    return out;
}

// The footprint from axisOf alone, clipped to the viewport; false when the
// centre is surely outside.
bool plainFootprint(const vs::Frame& f, const vs::Point& e, bool sure, vs::Rect& r)
{
    const vs::Axis ax = vs::axisOf(e.pixel[0], e.sx, f.ox, f.w, f.sureHalf, f.maybeHalf);
    const vs::Axis ay = vs::axisOf(e.pixel[1], e.sy, f.oy, f.h, f.sureHalf, f.maybeHalf);
    if (ax.outside || ay.outside)
        return false;
    r.x0 = std::max(sure ? ax.sureLo : ax.maybeLo, f.ox);
    r.x1 = std::min(sure ? ax.sureHi : ax.maybeHi, f.ox + f.w - 1);
    r.y0 = std::max(sure ? ay.sureLo : ay.maybeLo, f.oy);
    r.y1 = std::min(sure ? ay.sureHi : ay.maybeHi, f.oy + f.h - 1);
    r.centreInside = ax.inside && ay.inside;
    return true;
}

std::vector<float> plainNearest(const vs::Frame& f, const std::vector<vs::Point>& pts)
{
    std::vector<float> nearest(f.pixels, kInf);
    for (const vs::Point& e : pts) {
        vs::Rect r;
        if (!(e.depth >= f.sureNear && e.depth <= f.sureFar) || !plainFootprint(f, e, true, r) || !r.centreInside)
            continue;
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x)
                nearest[f.at(x, y)] = std::min(nearest[f.at(x, y)], e.depth);
    }
    return nearest;
}

// A point may win a pixel unless it is surely clipped, its centre surely
// outside the viewport, or it lies beyond the tolerated depth of every
// pixel it may cover.
bool plainKeep(const vs::Frame& f, const vs::Point& e, const std::vector<float>& tie)
{
    vs::Rect r;
    if (!(e.depth >= f.maybeNear && e.depth <= f.maybeFar) || !plainFootprint(f, e, false, r))
        return false;
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x)
            if (e.depth <= tie[f.at(x, y)])
                return true;
    return false;
}

// Each block's nearest depth and cells, from its points one at a time: those
// that may be drawn count.
int differentExtents(const vs::Frame& f, const std::vector<vs::Point>& pts, const std::vector<vs::BlockExtent>& got)
{
    constexpr int kBlock = ScreenIndex::Projection::kBlock;
    std::vector<vs::BlockExtent> want(got.size());
    std::vector<bool> any(got.size(), false);
    for (const vs::Point& e : pts) {
        if (!(e.depth >= f.maybeNear && e.depth <= f.maybeFar))
            continue;
        const std::size_t b = static_cast<std::size_t>(e.position / kBlock);
        const int c = f.cellOf(e);
        const uint16_t cx = static_cast<uint16_t>(c % f.cellsX), cy = static_cast<uint16_t>(c / f.cellsX);
        vs::BlockExtent& w = want[b];
        if (!any[b]) {
            w.cx0 = w.cx1 = cx;
            w.cy0 = w.cy1 = cy;
            any[b] = true;
        }
        w.nearest = std::min(w.nearest, e.depth);
        w.cx0 = std::min(w.cx0, cx);
        w.cx1 = std::max(w.cx1, cx);
        w.cy0 = std::min(w.cy0, cy);
        w.cy1 = std::max(w.cy1, cy);
    }
    int wrong = 0;
    for (std::size_t b = 0; b < got.size(); ++b)
        wrong += !(got[b].nearest == want[b].nearest) || got[b].cx0 != want[b].cx0 ||
                 got[b].cx1 != want[b].cx1 || got[b].cy0 != want[b].cy0 || got[b].cy1 != want[b].cy1;
    return wrong;
}

int differentBits(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        n += __builtin_popcountll(a[i] ^ b[i]);
    return n;
}

double windowDepth(const vs::Frame& f, const VisibleSet::View& v, double eye)
{
    return v.depthNear + (f.ndcOf(eye) + 1) / 2 * (v.depthFar - v.depthNear);
}

const Camera kCameras[] = {
    {"perspective 800 x 600, size 2", false, {0, 0}, {800, 600}, 2.0f, 0.0, 1.0},
    {"perspective 301 x 203 at (13, 7), size 1, depth range 0.2-0.9", false, {13, 7}, {301, 203}, 1.0f, 0.2, 0.9},
    {"orthographic 640 x 480, size 3.5", true, {0, 0}, {640, 480}, 3.5f, 0.0, 1.0},
    {"perspective 120 x 90, size 2", false, {0, 0}, {120, 90}, 2.0f, 0.0, 1.0},
};

std::vector<Scene> scenes()
{
    return {randomBox(30000), panelBeforeWall(false), panelBeforeWall(true), denseSurface()};
}

TEST(VisibleStages, EachStageIsItsPlainComputation)
{
    for (const Scene& scene : scenes())
        for (const Camera& cam : kCameras) {
            SCOPED_TRACE(scene.name + ", " + cam.name);
            const Shot u = shoot(scene, cam);
            const vs::Frame f(u.view, u.bits(), u.n);
            const std::vector<vs::Point> pts = projectAll(u, f);
            ASSERT_GT(pts.size(), 1000u);
            const vs::Projector project(u.points, u.projection);
            const vs::Runs runs(project, f);

            // Nearest sure covers, and each block's extent.
            std::vector<uint32_t> keys(f.pixels);
            std::vector<vs::BlockExtent> extents(static_cast<std::size_t>(runs.blockCount()));
            vs::nearestCovers(f, runs, keys.data(), extents.data());
            EXPECT_EQ(differentExtents(f, pts, extents), 0) << "blocks whose extent differs";
            const std::vector<float> nearest = plainNearest(f, pts);
            int covered = 0, wrong = 0;
            for (std::size_t i = 0; i < f.pixels; ++i) {
                covered += std::isfinite(nearest[i]);
                const float got = vs::depthOf(keys[i]);
                wrong += std::memcmp(&nearest[i], &got, sizeof(float)) != 0;
            }
            EXPECT_EQ(wrong, 0) << "pixels whose nearest sure cover differs";
            EXPECT_GT(covered, 100);

            // Tolerated depths: infinite where nothing surely covers, else
            // about kDepthTolerance of window depth farther.
            std::vector<float> tie(f.pixels);
            vs::toleratedDepths(f, keys.data(), tie.data());
            int badTie = 0;
            for (std::size_t i = 0; i < f.pixels; ++i) {
                if (!std::isfinite(nearest[i])) {
                    badTie += std::isfinite(tie[i]);
                    continue;
                }
                const double gap = windowDepth(f, u.view, tie[i]) - windowDepth(f, u.view, nearest[i]);
                const bool nextFloat = tie[i] == std::nextafter(nearest[i], kInf);
                badTie += !(tie[i] >= nearest[i] &&
                            (nextFloat || (gap > 0.5 * VisibleSet::kDepthTolerance &&
                                           gap < 2.0 * VisibleSet::kDepthTolerance)));
            }
            EXPECT_EQ(badTie, 0) << "pixels whose tolerated depth is not the nearest's plus the tolerance";

            // The reach of every pixel and of every cell.
            std::vector<float> across(f.pixels), reach(f.pixels), cells;
            vs::reachableDepths(f, tie.data(), across.data(), reach.data());
            vs::cellFarthest(f, tie.data(), cells);
            int badReach = 0, badCell = 0;
            for (int y = 0; y < f.h; ++y)
                for (int x = 0; x < f.w; ++x) {
                    float far = 0;
                    for (int yy = std::max(0, y - f.foot.before); yy <= std::min(f.h - 1, y + f.foot.after); ++yy)
                        for (int xx = std::max(0, x - f.foot.before); xx <= std::min(f.w - 1, x + f.foot.after); ++xx)
                            far = std::max(far, tie[static_cast<std::size_t>(yy) * f.w + xx]);
                    badReach += reach[static_cast<std::size_t>(y) * f.w + x] != far;
                }
            ASSERT_EQ(cells.size(), static_cast<std::size_t>(f.cellsX) * f.cellsY);
            for (int cy = 0; cy < f.cellsY; ++cy)
                for (int cx = 0; cx < f.cellsX; ++cx) {
                    float far = 0;
                    for (int y = cy * f.cell - f.reach; y < (cy + 1) * f.cell + f.reach; ++y)
                        for (int x = cx * f.cell - f.reach; x < (cx + 1) * f.cell + f.reach; ++x)
                            if (x >= 0 && x < f.w && y >= 0 && y < f.h)
                                far = std::max(far, tie[static_cast<std::size_t>(y) * f.w + x]);
                    badCell += cells[static_cast<std::size_t>(cy) * f.cellsX + cx] != far;
                }
            EXPECT_EQ(badReach, 0);
            EXPECT_EQ(badCell, 0);

            // The candidates: with the blocks' test and without it, both the
            // plain rule's set.
            std::vector<uint64_t> want((static_cast<std::size_t>(u.n) + 63) / 64, 0);
            int kept = 0;
            for (const vs::Point& e : pts)
                if (plainKeep(f, e, tie)) {
                    want[e.position >> 6] |= uint64_t(1) << (e.position & 63);
                    ++kept;
                }
            EXPECT_GT(kept, 0);
            const std::vector<vs::BlockExtent> none;
            const vs::ExtentTest blocks(f, extents, cells), noBlocks(f, none, cells);
            for (const vs::ExtentTest* test : {&blocks, &noBlocks}) {
                std::vector<uint64_t> got(want.size(), 0);
                vs::chooseCandidates(f, runs, *test, tie.data(), reach.data(), cells, got.data());
                EXPECT_EQ(differentBits(got, want), 0) << (test == &blocks ? "with" : "without") << " the blocks' test";
            }

            // The whole computation.
            VisibleSet set;
            set.compute(u.points, u.projection, u.view, u.bits(), u.n);
            std::vector<uint32_t> wantPositions;
            for (int p = 0; p < u.n; ++p)
                if (want[static_cast<std::size_t>(p) >> 6] >> (p & 63) & 1)
                    wantPositions.push_back(static_cast<uint32_t>(p));
            EXPECT_EQ(set.positions().size(), wantPositions.size());
            EXPECT_TRUE(set.positions() == wantPositions);
        }
}

// A block called hidden holds no point the plain rule keeps; behind the
// panel many are. And the check catches a wrong extent: a block's farthest
// point taken for its nearest hides candidates.
TEST(VisibleStages, BlocksCalledHiddenHoldNoCandidate)
{
    const Scene scene = panelBeforeWall(false);
    const Camera& cam = kCameras[2];  // points big enough to close the panel's gaps
    const Shot u = shoot(scene, cam);
    const vs::Frame f(u.view, u.bits(), u.n);
    constexpr int kBlock = ScreenIndex::Projection::kBlock;
    const std::vector<vs::Point> pts = projectAll(u, f);
    std::vector<uint32_t> keys(f.pixels);
    const vs::Projector project(u.points, u.projection);
    const vs::Runs runs(project, f);
    std::vector<vs::BlockExtent> extents(static_cast<std::size_t>(runs.blockCount()));
    ASSERT_EQ(extents.size(), (scene.coords.size() + kBlock - 1) / kBlock);
    vs::nearestCovers(f, runs, keys.data(), extents.data());
    std::vector<float> tie(f.pixels), cells;
    vs::toleratedDepths(f, keys.data(), tie.data());
    vs::cellFarthest(f, tie.data(), cells);
    auto count = [&](const std::vector<vs::BlockExtent>& ext, int& hidden, int& keptInHidden) {
        const vs::ExtentTest blocks(f, ext, cells);
        hidden = keptInHidden = 0;
        for (std::size_t b = 0; b < ext.size(); ++b)
            hidden += blocks.hidden(static_cast<int>(b));
        for (const vs::Point& e : pts)
            keptInHidden += blocks.hidden(e.position / kBlock) && plainKeep(f, e, tie);
    };
    int hidden = 0, keptInHidden = 0;
    count(extents, hidden, keptInHidden);
    EXPECT_EQ(keptInHidden, 0);
    EXPECT_GT(hidden, static_cast<int>(extents.size()) / 20) << "the wall behind the panel is skipped block by block";

    std::vector<vs::BlockExtent> farthest = extents;
    for (vs::BlockExtent& e : farthest)
        e.nearest = -kInf;
    for (const vs::Point& e : pts)
        if (f.maybeDepth(e.depth)) {
            float& d = farthest[static_cast<std::size_t>(e.position / kBlock)].nearest;
            d = std::max(d, e.depth);
        }
    int wrongHidden = 0, wrongKept = 0;
    count(farthest, wrongHidden, wrongKept);
    EXPECT_GT(wrongHidden, hidden);
    EXPECT_GT(wrongKept, 0) << "blocks called hidden by their farthest point hold candidates";
}

// The first pass in two steps, seeded by some blocks and then passing over
// the blocks whose box lies behind what the seeds found, gives the plain
// nearest covers and the plain candidates whatever the seeds: the blocks of
// this view's set, of another view's, every third block, all of them. And a
// set computed after one for another view (which seeds it) is the plain one.
// A test against depths a little nearer than the seeds' passes over blocks
// that hold candidates: the check sees it.
TEST(VisibleStages, SeededFirstPassIsThePlainOne)
{
    constexpr int kBlock = ScreenIndex::Projection::kBlock;
    long passedOver = 0, lostByNearer = 0;
    for (const Scene& scene : scenes())
        for (const Camera& cam : kCameras) {
            SCOPED_TRACE(scene.name + ", " + cam.name);
            const Shot u = shoot(scene, cam);
            const vs::Frame f(u.view, u.bits(), u.n);
            const std::vector<vs::Point> pts = projectAll(u, f);
            const std::vector<float> nearest = plainNearest(f, pts);
            std::vector<float> plainTie(f.pixels);
            for (std::size_t i = 0; i < f.pixels; ++i)
                plainTie[i] = f.tolerated(nearest[i]);
            std::vector<uint64_t> want((static_cast<std::size_t>(u.n) + 63) / 64, 0);
            for (const vs::Point& e : pts)
                if (plainKeep(f, e, plainTie))
                    want[e.position >> 6] |= uint64_t(1) << (e.position & 63);
            const vs::Projector project(u.points, u.projection);
            const vs::Runs runs(project, f);
            const int blocks = runs.blockCount();
            std::vector<vs::Bounds> bounds;
            vs::blockBounds(u.points, bounds);

            // Another view's set: turned and moved.
            Shot other = u;
            SbMatrix turn;
            turn.setRotate(SbRotation(SbVec3f(0.2f, 1.0f, 0.1f), 0.3f));
            other.projection.modelView = turn * u.projection.modelView;
            other.projection.mvp = other.projection.modelView * (SbMatrix(u.projection.modelView).inverse() *
                                                                  u.projection.mvp);
            VisibleSet otherSet;
            otherSet.compute(other.points, other.projection, other.view, other.bits(), other.n);

            struct Seeds {
                const char* what;
                std::vector<uint32_t> blocks;
            };
            std::vector<Seeds> seedings{{"this view's set", {}}, {"another view's", {}}, {"every third", {}},
                                        {"all", {}}};
            for (int b = 0; b < blocks; ++b) {
                if (want[static_cast<std::size_t>(b)])
                    seedings[0].blocks.push_back(static_cast<uint32_t>(b));
                if (b % 3 == 0)
                    seedings[2].blocks.push_back(static_cast<uint32_t>(b));
                seedings[3].blocks.push_back(static_cast<uint32_t>(b));
            }
            for (uint32_t p : otherSet.positions())
                if (seedings[1].blocks.empty() || seedings[1].blocks.back() != p / kBlock)
                    seedings[1].blocks.push_back(p / kBlock);
            for (const Seeds& seeding : seedings) {
                SCOPED_TRACE(seeding.what);
                std::vector<uint32_t> keys(f.pixels, vs::keyOf(kInf));
                std::vector<vs::BlockExtent> extents(static_cast<std::size_t>(blocks));
                vs::nearestOfBlocks(f, runs, seeding.blocks, keys.data(), extents.data());
                std::vector<uint64_t> listed((static_cast<std::size_t>(blocks) + 63) / 64, 0);
                for (uint32_t b : seeding.blocks)
                    listed[b >> 6] |= uint64_t(1) << (b & 63);
                std::vector<float> tie(f.pixels), cells;
                vs::toleratedDepths(f, keys.data(), tie.data());
                vs::cellFarthest(f, tie.data(), cells);
                const vs::BlockTest behind(f, u.projection, bounds, cells);

                // The unsound variant first, on copies.
                {
                    std::vector<uint32_t> k2 = keys;
                    std::vector<vs::BlockExtent> e2 = extents;
                    std::vector<float> nearer(f.pixels), c2;
                    for (std::size_t i = 0; i < f.pixels; ++i)
                        nearer[i] = 0.99f * tie[i];
                    vs::cellFarthest(f, nearer.data(), c2);
                    const vs::BlockTest wrong(f, u.projection, bounds, c2);
                    vs::nearestOfRest(f, runs, listed.data(), wrong, k2.data(), e2.data());
                    std::vector<float> t2(f.pixels), a2(f.pixels), r2(f.pixels), cc2;
                    vs::toleratedDepths(f, k2.data(), t2.data());
                    vs::reachableDepths(f, t2.data(), a2.data(), r2.data());
                    vs::cellFarthest(f, t2.data(), cc2);
                    std::vector<uint64_t> got(want.size(), 0);
                    vs::chooseCandidates(f, runs, vs::ExtentTest(f, e2, cc2), t2.data(), r2.data(), cc2, got.data());
                    lostByNearer += differentBits(got, want);
                }

                passedOver += vs::nearestOfRest(f, runs, listed.data(), behind, keys.data(), extents.data());
                int wrong = 0;
                for (std::size_t i = 0; i < f.pixels; ++i) {
                    const float got = vs::depthOf(keys[i]);
                    wrong += std::memcmp(&nearest[i], &got, sizeof(float)) != 0;
                }
                EXPECT_EQ(wrong, 0) << "pixels whose nearest sure cover differs";
                std::vector<float> across(f.pixels), reach(f.pixels);
                vs::toleratedDepths(f, keys.data(), tie.data());
                vs::reachableDepths(f, tie.data(), across.data(), reach.data());
                vs::cellFarthest(f, tie.data(), cells);
                std::vector<uint64_t> got(want.size(), 0);
                vs::chooseCandidates(f, runs, vs::ExtentTest(f, extents, cells), tie.data(), reach.data(), cells,
                                     got.data());
                EXPECT_EQ(differentBits(got, want), 0);
            }

            // The whole computation after one for the other view.
            VisibleSet set;
            set.compute(other.points, other.projection, other.view, other.bits(), other.n);
            set.compute(u.points, u.projection, u.view, u.bits(), u.n);
            std::vector<uint32_t> wantPositions;
            for (int p = 0; p < u.n; ++p)
                if (want[static_cast<std::size_t>(p) >> 6] >> (p & 63) & 1)
                    wantPositions.push_back(static_cast<uint32_t>(p));
            EXPECT_EQ(set.blockCounts().seeds > 0, !otherSet.positions().empty());
            EXPECT_TRUE(set.positions() == wantPositions);
        }
    EXPECT_GT(passedOver, 0) << "the seeded pass passed over no block";
    EXPECT_GT(lostByNearer, 0) << "passing over by depths nearer than the seeds' loses no candidate";
}

TEST(VisibleStages, GatheredPositionsAreTheSetBitsInOrder)
{
    std::mt19937_64 rng(11);
    for (std::size_t words : {0u, 1u, 63u, 64u, 65u, 1000u}) {
        SCOPED_TRACE(words);
        std::vector<uint64_t> bits(words);
        for (std::size_t i = 0; i < words; ++i)
            bits[i] = i % 5 == 0 ? 0 : (i % 7 == 0 ? ~uint64_t(0) : rng() & rng());
        std::vector<uint32_t> want, got{12345};
        for (std::size_t p = 0; p < words * 64; ++p)
            if (bits[p / 64] >> (p % 64) & 1)
                want.push_back(static_cast<uint32_t>(p));
        vs::gatherPositions(bits.data(), words, got);
        EXPECT_EQ(got, want);
    }
}

// The mask's bits: a position is shown at or past the mask or where vis is
// set; no bits at all when every position is.
TEST(VisibleStages, ShownBitsAreTheMask)
{
    struct Case {
        const char* what;
        int n, masked;
        std::vector<int> hidden;
    };
    const Case cases[] = {{"all shown", 1000, 1000, {}},
                          {"no mask", 1000, 0, {}},
                          {"hidden ones", 200000, 200000, {0, 63, 64, 65535, 65536, 199999}},
                          {"hidden past the mask are shown", 1000, 500, {3, 700}},
                          {"a mask longer than the positions", 100, 1000, {99}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SbBool> vis(static_cast<std::size_t>(std::max(c.masked, c.n)), TRUE);
        for (int h : c.hidden)
            vis[static_cast<std::size_t>(h)] = FALSE;
        std::vector<uint64_t> bits{42};
        VisibleSet::shownBits(vis.data(), c.masked, c.n, bits);
        bool allShown = true;
        for (int i = 0; i < c.n; ++i)
            allShown = allShown && (i >= c.masked || vis[static_cast<std::size_t>(i)]);
        if (allShown) {
            EXPECT_TRUE(bits.empty());
            continue;
        }
        ASSERT_EQ(bits.size(), (static_cast<std::size_t>(c.n) + 63) / 64);
        for (int i = 0; i < c.n; ++i)
            ASSERT_EQ(bits[static_cast<std::size_t>(i) / 64] >> (i % 64) & 1,
                      uint64_t(i >= c.masked || vis[static_cast<std::size_t>(i)]))
                << i;
    }
    std::vector<uint64_t> none{1};
    VisibleSet::shownBits(nullptr, 0, 10, none);
    EXPECT_TRUE(none.empty());
}

// The planes' tests in single precision give every float depth the answer
// of the planes themselves: the floats next to each plane, and beyond.
TEST(VisibleStages, DepthTestsAreThePlanes)
{
    for (const Camera& cam : kCameras) {
        SCOPED_TRACE(cam.name);
        const Shot u = shoot(panelBeforeWall(false), cam);
        const vs::Frame f(u.view, nullptr, 1);
        for (double plane : {f.sureNear, f.sureFar, f.maybeNear, f.maybeFar}) {
            float d = static_cast<float>(plane);
            for (int k = 0; k < 4; ++k)
                d = std::nextafter(d, -kInf);
            for (int k = 0; k < 9; ++k, d = std::nextafter(d, kInf)) {
                ASSERT_EQ(f.sureDepth(d), d >= f.sureNear && d <= f.sureFar) << d;
                ASSERT_EQ(f.maybeDepth(d), d >= f.maybeNear && d <= f.maybeFar) << d;
            }
        }
        for (float d : {-kInf, kInf, std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f}) {
            EXPECT_EQ(f.sureDepth(d), d >= f.sureNear && d <= f.sureFar) << d;
            EXPECT_EQ(f.maybeDepth(d), d >= f.maybeNear && d <= f.maybeFar) << d;
        }
    }
}

// The footprint tables stand in for axisOf away from the viewport's edges.
TEST(VisibleStages, FootprintTablesAreAxisOf)
{
    for (float size : {1.0f, 1.5f, 2.0f, 3.5f, 7.0f}) {
        VisibleSet::View v;
        v.size = SbVec2s(200, 100);
        v.pointSize = size;
        const vs::Frame f(v, nullptr, 1);
        for (int pixel : {20, 37, 60})
            for (int sx = 0; sx < 16; ++sx) {
                const vs::Point e{0, SbVec2s(short(pixel), short(pixel - 7)), sx, 15 - sx, 3.0f};
                ASSERT_TRUE(f.inner(e));
                vs::Rect fast, plain;
                for (bool sure : {true, false}) {
                    ASSERT_TRUE(f.footprint(e, sure, fast));
                    ASSERT_TRUE(plainFootprint(f, e, sure, plain));
                    EXPECT_EQ(fast.x0, plain.x0);
                    EXPECT_EQ(fast.x1, plain.x1);
                    EXPECT_EQ(fast.y0, plain.y0);
                    EXPECT_EQ(fast.y1, plain.y1);
                    EXPECT_TRUE(plain.centreInside);
                }
            }
    }
}

}  // namespace
