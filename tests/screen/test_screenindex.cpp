// The screen index against a plain per-point projection: every point with a
// window position appears once, at the pixel and depth the projection gives,
// and the runs of a box query hold every entry inside the box.
#include "screen/ScreenIndex.h"
#include "base/background.h"
#include "tests/support/clouds.h"

#include <Inventor/SbViewVolume.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>


namespace {

using testsupport::pointsOf;
using testsupport::randomCloud;
using testsupport::viewThrough;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Row-major cell number of a pixel, the overflow run after every cell.
long long cellOf(const SbVec2s& px, const ScreenIndex::View& view)
{
    // The grid is the viewport widened by the margin on both sides and rounded up to whole cells:
    // were a cell 8 pixels, 13 pixels would give (13 + 7) / 8 = 2 cells. An empty viewport counts
    // as one pixel.
    const int m = ScreenIndex::margin, c = ScreenIndex::cellSize;
    const long long w = (std::max<int>(view.size[0], 1) + 2 * m + c - 1) / c;
    const long long h = (std::max<int>(view.size[1], 1) + 2 * m + c - 1) / c;
    const long long dx = px[0] - (view.origin[0] - m), dy = px[1] - (view.origin[1] - m);
    // The sign is tested before dividing, because integer division rounds toward zero: -1 / c is 0
    // and would put a pixel left of the grid into the first column. The result w * h is one past
    // the last cell, so these pixels sort after all others.
    if (dx < 0 || dy < 0 || dx / c >= w || dy / c >= h)
        return w * h;
    return dy / c * w + dx / c;
}

// Checks the index against projecting every position by itself.
void expectMatchesProjection(const ScreenIndex& index, const ScreenIndex::Points& pts,
                             const ScreenIndex::View& view)
{
    // A position is a place in coordIndex if there is one, otherwise in coords. Entries carry
    // positions, so a coordinate named twice in the list counts as two.
    const int n = pts.coordIndex ? pts.numIndices : pts.numCoords;
    // Counting the hits shows both a position that was dropped and one that was entered twice.
    std::vector<int> seen(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < index.size(); ++k) {
        const int i = index[k].position;
        // The range is asserted before i indexes seen and coordIndex; a failure here returns from
        // this helper only.
        ASSERT_GE(i, 0);
        ASSERT_LT(i, n);
        ++seen[static_cast<std::size_t>(i)];
        const int c = pts.coordIndex ? pts.coordIndex[i] : i;
        const SbVec3f& p = pts.coords[c];
        EXPECT_EQ(index[k].pixel, ScreenIndex::pixelOf(view.mvp, p, view.origin, view.size));
        SbVec3f eye;
        view.modelView.multVecMatrix(p, eye);
        // The eye looks along negative z, hence the sign. The tolerance grows with distance: at
        // depth 30 it is about 0.003.
        EXPECT_NEAR(index[k].depth, -eye[2], 1e-4f * (1.0f + std::fabs(eye[2])));
        // Entries must be sorted by cell and, within a cell, by position, with both strictly
        // rising. That leaves just one valid order for a given set of points.
        if (k > 0 && cellOf(index[k].pixel, view) == cellOf(index[k - 1].pixel, view)) {
            EXPECT_LT(index[k - 1].position, i) << "a cell keeps position order";
        } else if (k > 0) {
            EXPECT_LT(cellOf(index[k - 1].pixel, view), cellOf(index[k].pixel, view)) << "cells in order";
        }
    }
    for (int i = 0; i < n; ++i) {
        const int c = pts.coordIndex ? pts.coordIndex[i] : i;
        // The list may hold negative or too large indices. The test of named comes first in the
        // next line so that coords is not read for them.
        const bool named = c >= 0 && c < pts.numCoords;
        const bool expected = named && ScreenIndex::projectable(view.mvp, pts.coords[c]);
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], expected ? 1 : 0) << "position " << i;
    }
}

class ScreenIndexTest : public testing::Test {
protected:
    static void SetUpTestSuite() { SoDB::init(); }
};

TEST_F(ScreenIndexTest, EntriesAreTheProjectablePointsAtTheirPixelsAndDepths)
{
    struct Case {
        const char* name;
        SbVec3f eye;
        bool ortho;
        SbViewportRegion vp;
    };
    const std::vector<Case> cases = {
        {"outside, perspective", {0, 0, 30}, false, SbViewportRegion(800, 600)},
        {"outside, orthographic", {0, 0, 30}, true, SbViewportRegion(640, 480)},
        {"inside the cloud", {0.5f, -1, 0.2f}, false, SbViewportRegion(800, 600)},
        {"one pixel", {0, 0, 30}, false, SbViewportRegion(1, 1)},
        {"no pixel", {0, 0, 30}, false, SbViewportRegion(0, 0)},
    };
    std::vector<SbVec3f> pts = randomCloud(20000, 10.0f, 7);
    // Three points with a non-finite coordinate and one finite but huge. Whether an entry is
    // expected for them is left to projectable(), as for the other points.
    pts[10].setValue(nan, 0, 0);
    pts[11].setValue(0, inf, 0);
    pts[12].setValue(0, 0, -inf);
    pts[13].setValue(1e30f, 1e30f, 1e30f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoCamera* cam;
        if (c.ortho) {
            auto* o = new SoOrthographicCamera;
            o->position = c.eye;
            o->height = 25;
            cam = o;
        } else {
            cam = testsupport::perspectiveAt(c.eye, SbVec3f(0.2f, 0.1f, -0.3f));
        }
        const ScreenIndex::View view = viewThrough(cam, c.vp);
        ScreenIndex index;
        ASSERT_TRUE(index.update(pointsOf(pts), view));
        expectMatchesProjection(index, pointsOf(pts), view);
        // The eye is in the middle of the cloud here, so a good part of the 20000 points lies
        // behind it and must be missing from the index.
        if (c.eye == SbVec3f(0.5f, -1, 0.2f)) {
            EXPECT_LT(index.size(), 15000) << "points behind the eye have no position";
        }
    }
}

// Compares pixelOf with multVecMatrix followed by the viewport mapping in double precision, over
// random matrices instead of camera ones, so that odd signs and small divisors come up as well.
TEST_F(ScreenIndexTest, PixelsAreThoseOfTheLibrarysTransform)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-10.0f, 10.0f);
    int checked = 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int m = 0; m < 200; ++m) {
        SbMatrix mvp;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                mvp[r][c] = u(rng);
        if (m % 3 == 1) {  // affine, as under an orthographic camera
            // Points are row vectors, so the last column makes the divisor w. With these values w
            // is 1 for finite points and the divide changes nothing.
            mvp[0][3] = mvp[1][3] = mvp[2][3] = 0.0f;
            mvp[3][3] = 1.0f;
        } else if (m % 3 == 2) {
            mvp = SbMatrix::identity();
        }
        const SbVec2s origin(short(u(rng)), short(u(rng))), size(800, 600);
        for (int k = 0; k < 500; ++k) {
            const SbVec3f p(k % 50 == 0 ? nan : u(rng), u(rng), u(rng));
            SbVec3f ndc;
            mvp.multVecMatrix(p, ndc);
            // From -1..1 to window pixels: 0.5 with size 800 and origin 3 gives 1.5 * 0.5 * 800 +
            // 3 = 603.
            const double x = (double(ndc[0]) + 1.0) * 0.5 * size[0] + origin[0];
            const double y = (double(ndc[1]) + 1.0) * 0.5 * size[1] + origin[1];
            auto pixel = [](double v) {
                // NaN is caught first, since clamping does not reliably remove it and converting
                // it to short is undefined. The clamp comes before the conversion for the same
                // reason: 40000 becomes 32767. Truncation is toward zero, so -0.7 is pixel 0.
                return std::isnan(v) ? short(-32768) : short(std::trunc(std::max(-32768.0, std::min(v, 32767.0))));
            };
            const SbVec2s expected(pixel(x), pixel(y));
            ASSERT_EQ(ScreenIndex::pixelOf(mvp, p, origin, size), expected) << m << " " << k;
            ++checked;
        }
    }
    EXPECT_GT(checked, 50000);
}

TEST_F(ScreenIndexTest, CoordIndexPositionsSkipMissingCoordinates)
{
    const std::vector<SbVec3f> pts = randomCloud(100, 3.0f, 3);
    std::vector<int32_t> ci;
    // Position i names coordinate 99 - i, so an index that mixed up positions and coordinates
    // would fail.
    for (int i = 0; i < 100; ++i)
        ci.push_back(99 - i);
    // Two positions without a coordinate: a negative one and 100, one past the last. The 5 that
    // follows is already named at position 94 and must still get an entry of its own.
    ci.push_back(-1);
    ci.push_back(100);
    ci.push_back(5);
    ScreenIndex::Points p = pointsOf(pts);
    // The list is borrowed from ci, which therefore must not grow after this.
    p.coordIndex = ci.data();
    p.numIndices = static_cast<int>(ci.size());
    const ScreenIndex::View view = viewThrough(testsupport::perspectiveAt({0, 0, 20}, {0, 0, 0}), SbViewportRegion(300, 200));
    ScreenIndex index;
    index.update(p, view);
    expectMatchesProjection(index, p, view);
    // 103 positions less the two without a coordinate; the whole cloud is in front of the eye.
    EXPECT_EQ(index.size(), 101);
}

TEST_F(ScreenIndexTest, RunsOfABoxHoldEveryEntryInsideIt)
{
    const std::vector<SbVec3f> pts = randomCloud(50000, 10.0f, 11);
    const ScreenIndex::View view =
        viewThrough(testsupport::perspectiveAt({2, 3, 14}, {0, 0, 0}), SbViewportRegion(400, 300));
    ScreenIndex index;
    index.update(pointsOf(pts), view);
    struct Box {
        int x0, y0, x1, y1;
    };
    // Both corners of a box are inclusive. The fixed boxes cover the whole viewport, two that hang
    // over opposite corners, one well outside, the full range of short, a single pixel and a small
    // one inside.
    std::vector<Box> boxes = {{0, 0, 399, 299},     {-5, -5, 3, 3},      {390, 290, 1000, 1000},
                              {-2000, -2000, -1000, -1000}, {-32768, -32768, 32767, 32767},
                              {100, 100, 100, 100}, {200, 50, 199, 60}};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> u(-700, 1100);
    for (int k = 0; k < 40; ++k) {
        const int x = u(rng), y = u(rng);
        // The remainder takes the sign of u, so u % 200 + 200 lies between 1 and 399: -700 gives
        // -100 + 200 = 100. The second corner is thus always beyond the first, though the box may
        // lie partly or wholly off the viewport.
        boxes.push_back({x, y, x + u(rng) % 200 + 200, y + u(rng) % 150 + 150});
    }
    for (const Box& b : boxes) {
        SCOPED_TRACE(testing::Message() << b.x0 << "," << b.y0 << " to " << b.x1 << "," << b.y1);
        std::vector<char> inRun(static_cast<std::size_t>(index.size()), 0);
        int last = 0;
        // A run is half open, from first up to but not including end. Comparing first with the
        // previous end checks that runs neither overlap nor go back.
        index.forEachRun(b.x0, b.y0, b.x1, b.y1, [&](int first, int end) {
            EXPECT_LE(last, first) << "runs come in entry order";
            last = end;
            for (int k = first; k < end; ++k)
                inRun[static_cast<std::size_t>(k)] = 1;
        });
        for (int k = 0; k < index.size(); ++k) {
            const SbVec2s px = index[k].pixel;
            // Checked in one direction only: a run may also hold entries outside the box, so a
            // caller has to test the pixels itself, but none inside may be missed.
            if (px[0] >= b.x0 && px[0] <= b.x1 && px[1] >= b.y0 && px[1] <= b.y1) {
                ASSERT_TRUE(inRun[static_cast<std::size_t>(k)]) << "entry " << k;
            }
        }
    }
}

TEST_F(ScreenIndexTest, RebuildsOnlyWhenTheViewOrThePointsChange)
{
    std::vector<SbVec3f> pts = randomCloud(1000, 5.0f, 2);
    SoPerspectiveCamera* cam = testsupport::perspectiveAt({0, 0, 20}, {0, 0, 0});
    // One camera serves the whole test and is changed in place, so it is held by a reference until
    // the end.
    cam->ref();
    const SbViewportRegion vp(320, 240);
    ScreenIndex index;
    // update() returns whether it built: true the first time, false for the same points and view.
    EXPECT_TRUE(index.update(pointsOf(pts), viewThrough(cam, vp)));
    EXPECT_FALSE(index.update(pointsOf(pts), viewThrough(cam, vp)));

    // The viewer moves near and far at every redraw.
    cam->nearDistance = 1.37f;
    cam->farDistance = 33.0f;
    EXPECT_FALSE(index.update(pointsOf(pts), viewThrough(cam, vp))) << "near and far";

    struct Change {
        const char* name;
        std::function<ScreenIndex::View()> view;
        uint64_t key;
    };
    // The changes add up and their order matters. A view is made only when its function is called
    // in the loop, on the camera as the earlier changes left it, and the last three keep the width
    // of 321. The last one repeats the view before it and differs only in the key, 2 instead of 1.
    const std::vector<Change> changes = {
        {"camera moved", [&] { cam->position = SbVec3f(0, 0.01f, 20); return viewThrough(cam, vp); }, 1},
        {"camera turned", [&] { cam->pointAt(SbVec3f(1, 0, 0)); return viewThrough(cam, vp); }, 1},
        {"viewport resized", [&] { return viewThrough(cam, SbViewportRegion(321, 240)); }, 1},
        {"model matrix", [&] { return viewThrough(cam, SbViewportRegion(321, 240), {0, 0, 1}); }, 1},
        {"points changed", [&] { return viewThrough(cam, SbViewportRegion(321, 240), {0, 0, 1}); }, 2},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const ScreenIndex::View view = c.view();
        EXPECT_TRUE(index.update(pointsOf(pts, c.key), view));
        // A true result alone would not show that the entries were renewed, so they are checked
        // against the new view too.
        expectMatchesProjection(index, pointsOf(pts, c.key), view);
        EXPECT_FALSE(index.update(pointsOf(pts, c.key), view));
    }
    const long before = index.builds();
    // The copy has the same values and the same key at another address. The index must build
    // again, so the array itself counts, not just the key.
    std::vector<SbVec3f> other = pts;
    EXPECT_TRUE(index.update(pointsOf(other, 2), viewThrough(cam, SbViewportRegion(321, 240), {0, 0, 1})))
        << "another array of coordinates";
    EXPECT_EQ(index.builds(), before + 1);
    cam->unref();
}

TEST_F(ScreenIndexTest, SameEntriesWithOneThreadAndWithAll)
{
    const std::vector<SbVec3f> pts = randomCloud(400000, 10.0f, 9);
    const ScreenIndex::View view =
        viewThrough(testsupport::perspectiveAt({3, 1, 25}, {0, 0, 0}), SbViewportRegion(800, 600));
    ScreenIndex one;
    // The limit has to be set before update(). The other index keeps its default, and the
    // comparison below is exact: dividing the work must not change the order of entries or a
    // single depth.
    one.setMaxThreads(1);
    one.update(pointsOf(pts), view);
    ScreenIndex many;
    many.update(pointsOf(pts), view);
    ASSERT_EQ(one.size(), many.size());
    for (int k = 0; k < one.size(); ++k) {
        ASSERT_EQ(one[k].position, many[k].position);
        ASSERT_EQ(one[k].pixel, many[k].pixel);
        ASSERT_EQ(one[k].depth, many[k].depth);
    }
}

// Built ahead, on a background job's threads (any number of them), the index
// is the one update() builds on the worker pool; a build stopped part way
// leaves nothing a tool could take for an index.
TEST_F(ScreenIndexTest, BuiltOnABackgroundJobItIsTheIndexUpdateBuilds)
{
    std::vector<SbVec3f> pts = randomCloud(300000, 10.0f, 11);
    // The spoilt points vary with i: 997 becomes (nan, inf, 0), 1994 (0, inf, 0) and 2991 (nan, 1,
    // 0), while multiples of six such as 0 become the finite (0, 1, 0) and may well be projected.
    for (int i = 0; i < 300000; i += 997)
        pts[static_cast<std::size_t>(i)].setValue(i % 2 ? nan : 0.0f, i % 3 ? inf : 1.0f, 0);
    std::vector<int32_t> list;
    // Holes of both kinds, a negative index and one past the 300000 coordinates; the remaining
    // positions name the points in reverse.
    for (int i = 0; i < 300000; ++i)
        list.push_back(i % 101 == 0 ? -1 : (i % 89 == 0 ? 400000 : 299999 - i));
    ScreenIndex::Points listed = pointsOf(pts);
    listed.coordIndex = list.data();
    listed.numIndices = static_cast<int>(list.size());
    struct Case {
        const char* name;
        ScreenIndex::Points points;
        SbVec3f eye;
    };
    const std::vector<Case> cases = {
        {"outside", pointsOf(pts), {3, 1, 25}},
        {"inside, half behind the eye", pointsOf(pts), {0.5f, -1, 0.2f}},
        {"through a list with holes", listed, {-4, 2, 18}},
    };
    // Sizes are compared first, so memcmp cannot run past the shorter index. Comparing bytes is
    // stricter than comparing values: depths must agree to the last bit.
    auto same = [](const ScreenIndex& a, const ScreenIndex& b) {
        return a.size() == b.size() &&
               std::memcmp(a.entries(), b.entries(), sizeof(ScreenIndex::Entry) * a.size()) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenIndex::View view =
            viewThrough(testsupport::perspectiveAt(c.eye, {0.2f, 0.1f, -0.3f}), SbViewportRegion(800, 600));
        ScreenIndex plain;
        ASSERT_TRUE(plain.update(c.points, view));
        // Without this, two empty indexes would pass as equal.
        ASSERT_GT(plain.size(), 1000);
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            ScreenIndex ahead;
            bool built = false;
            ptxtext::BackgroundJob job(threads, [&](ptxtext::BackgroundJob& j) {
                // build() does not start threads itself: it hands its tasks to the function it is
                // given, here the job's run(), whose result tells it whether to go on.
                built = ahead.build(
                    c.points, view, [&](int tasks, const std::function<void(int)>& work) { return j.run(tasks, work); },
                    threads);
            });
            // The job writes built and ahead from its own function, so it is finished before
            // either is read.
            job.finish();
            ASSERT_TRUE(built);
            EXPECT_TRUE(ahead.matches(c.points, view));
            EXPECT_TRUE(same(ahead, plain));
        }
        // Stopped after each of the build's runs in turn.
        for (int stopAt = 0; stopAt < 4; ++stopAt) {
            SCOPED_TRACE(stopAt);
            ScreenIndex index;
            // A complete index is there beforehand, so the checks below would notice if a stopped
            // build left it or parts of it behind.
            index.update(pointsOf(pts), view);  // an index for other points before
            int runs = 0;
            const bool built = index.build(
                c.points, view,
                [&](int tasks, const std::function<void(int)>& work) {
                    // Runs before the chosen one do all their tasks: with stopAt 2 the first two
                    // complete on this thread and the third returns false without doing any work.
                    if (runs++ == stopAt)
                        return false;
                    for (int t = 0; t < tasks; ++t)
                        work(t);
                    return true;
                },
                4);
            EXPECT_FALSE(built);
            // After a failed build the index must be empty and match neither the points it was
            // being built for nor those it held before, and a query over all pixels must find no
            // run.
            EXPECT_EQ(index.size(), 0);
            EXPECT_FALSE(index.matches(c.points, view));
            EXPECT_FALSE(index.matches(pointsOf(pts), view));
            int found = 0;
            index.forEachRun(-32768, -32768, 32767, 32767, [&](int, int) { ++found; });
            EXPECT_EQ(found, 0);
            EXPECT_TRUE(index.update(c.points, view)) << "a look-up builds it again";
            EXPECT_TRUE(same(index, plain));
        }
    }
}

// The index's own projection (pixels in two arrays, depths only where the
// entries take them, no branch) against the build through the shared
// projection's blocks that it replaced, as the oracle: the same entries in
// the same order, bit for bit, and the same runs.
TEST_F(ScreenIndexTest, ItsOwnProjectionBuildsWhatTheSharedBlocksBuilt)
{
    std::vector<SbVec3f> pts = randomCloud(200000, 10.0f, 21);
    for (int i = 0; i < 200000; i += 613)
        pts[static_cast<std::size_t>(i)].setValue(i % 2 ? nan : 1e30f, i % 3 ? -inf : 2.0f, 1e-30f);
    pts[5].setValue(0, 0, 0);
    std::vector<int32_t> list;
    // Besides the holes, the list jumps about in the coordinates: 7 and 200000 have no common
    // factor, so i * 7 % 200000 names a different point for each i.
    for (int i = 0; i < 200000; ++i)
        list.push_back(i % 53 == 0 ? -7 : (i % 71 == 0 ? 200000 : (i * 7) % 200000));
    ScreenIndex::Points listed = pointsOf(pts);
    listed.coordIndex = list.data();
    listed.numIndices = static_cast<int>(list.size());
    auto* ortho = new SoOrthographicCamera;
    ortho->position = SbVec3f(1, 2, 30);
    ortho->height = 18;
    ortho->ref();
    SbViewportRegion offset(1000, 700);
    // The viewport starts at pixel (120, 45), so a projection that forgot to add the origin would
    // differ from the reference.
    offset.setViewportPixels(120, 45, 640, 480);
    struct Case {
        const char* name;
        ScreenIndex::Points points;
        ScreenIndex::View view;
    };
    const std::vector<Case> cases = {
        {"outside", pointsOf(pts), viewThrough(testsupport::perspectiveAt({3, 1, 25}, {0, 0, 0}), SbViewportRegion(800, 600))},
        {"inside, points behind the eye", pointsOf(pts),
         viewThrough(testsupport::perspectiveAt({0.5f, -1, 0.2f}, {0.2f, 0.1f, -0.3f}), SbViewportRegion(800, 600))},
        {"close, far off the cells", pointsOf(pts),
         viewThrough(testsupport::perspectiveAt({0, 0, 11}, {0, 0, 0}), SbViewportRegion(300, 200))},
        {"orthographic, through a list with holes", listed, viewThrough(ortho, SbViewportRegion(640, 480))},
        {"a viewport off the window's corner", listed,
         viewThrough(testsupport::perspectiveAt({-4, 2, 18}, {0, 0, 0}), offset)},
        {"one pixel", pointsOf(pts), viewThrough(testsupport::perspectiveAt({3, 1, 25}, {0, 0, 0}), SbViewportRegion(1, 1))},
        {"untransformed", pointsOf(pts), ScreenIndex::View()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int threads : {1, 0}) {
            ScreenIndex reference, own;
            // The way of building is chosen before update(); both indexes get the same thread
            // limit, so only the projection differs.
            reference.setReferenceBuild(true);
            reference.setMaxThreads(threads);
            own.setMaxThreads(threads);
            reference.update(c.points, c.view);
            own.update(c.points, c.view);
            ASSERT_EQ(own.size(), reference.size());
            EXPECT_EQ(std::memcmp(own.entries(), reference.entries(), sizeof(ScreenIndex::Entry) * own.size()), 0);
            // Keeping only the positions, each entry projected again when looked at.
            ScreenIndex slim;
            // Such an index has no entry array to hand out, so entries() is null and operator[]
            // has to work the entry out from the position, the points and the view. The result
            // must still equal the stored entry bit for bit.
            slim.setPositionsOnly(true);
            slim.setMaxThreads(threads);
            slim.update(c.points, c.view);
            ASSERT_EQ(slim.size(), reference.size());
            EXPECT_EQ(slim.entries(), nullptr);
            for (int k = 0; k < slim.size(); ++k) {
                const ScreenIndex::Entry e = slim[k], r = reference[k];
                ASSERT_EQ(std::memcmp(&e, &r, sizeof e), 0) << "entry " << k;
            }
            // The reference takes 12 bytes per entry, so what remains of its size is overhead such
            // as the cells. The slim index may use that plus 4 bytes per entry: for 100000
            // entries, 400000 bytes instead of 1200000.
            EXPECT_LE(slim.bytes(), std::size_t(slim.size()) * 4 + (reference.bytes() - std::size_t(reference.size()) * 12));
            for (const std::array<int, 4>& box :
                 std::vector<std::array<int, 4>>{{0, 0, 799, 599}, {-600, -600, 20, 20}, {-32768, -32768, 32767, 32767}}) {
                std::vector<std::pair<int, int>> a, b;
                own.forEachRun(box[0], box[1], box[2], box[3], [&](int f, int l) { a.emplace_back(f, l); });
                reference.forEachRun(box[0], box[1], box[2], box[3], [&](int f, int l) { b.emplace_back(f, l); });
                // The runs must be the same pairs in the same order, not merely cover the same
                // entries.
                EXPECT_EQ(a, b);
            }
        }
    }
    ortho->unref();
}

TEST_F(ScreenIndexTest, EmptyAndUnprojectableSetsGiveNoEntries)
{
    const ScreenIndex::View view = viewThrough(testsupport::perspectiveAt({0, 0, 10}, {0, 0, 0}), SbViewportRegion(50, 50));
    ScreenIndex index;
    index.update(pointsOf({}), view);
    EXPECT_EQ(index.size(), 0);
    int runs = 0;
    index.forEachRun(-32768, -32768, 32767, 32767, [&](int, int) { ++runs; });
    EXPECT_EQ(runs, 0);

    // The eye is at z = 10 looking toward the origin, so z = 11 is one unit behind it and z = 10
    // is the eye itself, where the perspective divisor is 0.
    const std::vector<SbVec3f> bad = {{nan, nan, nan}, {inf, 0, 0}, {0, -inf, 0}, {0, 0, 11}, {0, 0, 10}};
    index.update(pointsOf(bad, 5), view);
    EXPECT_EQ(index.size(), 0) << "non-finite, behind the eye, on the eye's plane";
    // An index without entries may still hold its cells; this keeps that from growing without
    // limit.
    EXPECT_LE(index.bytes(), 64u * 1024 * 1024);
}

TEST_F(ScreenIndexTest, TwelveBytesPerPointBesidesTheCells)
{
    const std::vector<SbVec3f> pts = randomCloud(200000, 10.0f, 4);
    const SbViewportRegion vp(800, 600);
    const ScreenIndex::View view = viewThrough(testsupport::perspectiveAt({0, 0, 40}, {0, 0, 0}), vp);
    ScreenIndex index;
    index.update(pointsOf(pts), view);
    // Dividing and adding 1 is never less than rounding up, so this is an upper bound for the
    // number of cells.
    const std::size_t cells = std::size_t((800 + 2 * ScreenIndex::margin) / ScreenIndex::cellSize + 1) *
                              ((600 + 2 * ScreenIndex::margin) / ScreenIndex::cellSize + 1);
    // Entries and one 32-bit number per cell, with two to spare, are all that may remain after the
    // build: no working arrays and no unused capacity. 200000 entries would come to 2.4 million
    // bytes besides the cells.
    EXPECT_LE(index.bytes(), std::size_t(index.size()) * 12 + (cells + 2) * sizeof(uint32_t));
}

}  // namespace
