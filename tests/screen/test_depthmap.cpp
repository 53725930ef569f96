// The depth map against a brute-force z-buffer of the same points: every
// pixel, every point size, with hidden points, points off the viewport and
// points without a window position; whether a point can be seen; scenes with
// a known answer; rebuilding only when something it depends on changed.
#include "screen/DepthMap.h"
#include "tests/support/clouds.h"
#include "tests/support/zbuffer.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using testsupport::pointsOf;
using testsupport::randomCloud;
using testsupport::viewThrough;
using testsupport::ZBuffer;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

class DepthMapTest : public testing::Test {
protected:
    static void SetUpTestSuite() { SoDB::init(); }
};

SoOrthographicCamera* orthoAt(const SbVec3f& eye, float height)
{
    auto* cam = new SoOrthographicCamera;
    cam->position = eye;
    cam->height = height;
    cam->nearDistance = 0.5f;
    cam->farDistance = 50.0f;
    return cam;
}

// A viewport that does not start at the window's corner.
SbViewportRegion offsetViewport()
{
    SbViewportRegion vp(200, 150);
    vp.setViewportPixels(12, 7, 160, 120);
    return vp;
}

void expectEveryPixel(const DepthMap& map, const ZBuffer& oracle, const ScreenIndex::View& view)
{
    int covered = 0;
    // A ring of pixels around the viewport as well: nothing there.
    for (int y = view.origin[1] - 3; y < view.origin[1] + view.size[1] + 3; ++y)
        for (int x = view.origin[0] - 3; x < view.origin[0] + view.size[0] + 3; ++x) {
            const SbVec2s p(static_cast<short>(x), static_cast<short>(y));
            ASSERT_EQ(map.nearest(p), oracle.at(p)) << "pixel " << x << ", " << y;
            covered += map.nearest(p) < inf;
        }
    EXPECT_GT(covered, 0);
}

TEST_F(DepthMapTest, EveryPixelIsTheBruteForceZBuffersAtEveryPointSize)
{
    struct Case {
        const char* name;
        bool ortho;
        SbViewportRegion vp;
    };
    const std::vector<Case> cases = {
        {"perspective, offset viewport", false, offsetViewport()},
        {"orthographic", true, SbViewportRegion(130, 90)},
    };
    std::vector<SbVec3f> pts = randomCloud(6000, 6.0f, 11);
    pts[3].setValue(nan, 0, 0);
    pts[4].setValue(0, inf, 0);
    pts[5].setValue(0, 0, 40);  // behind the eye
    // Hidden points occlude nothing: every seventh, and the mask is shorter
    // than the points (those past it are shown).
    std::vector<SbBool> shown(5000, TRUE);
    for (std::size_t i = 0; i < shown.size(); i += 7)
        shown[i] = FALSE;
    const DepthMap::Shown mask{shown.data(), static_cast<int>(shown.size()), 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoCamera* cam = c.ortho ? static_cast<SoCamera*>(orthoAt(SbVec3f(1, 0.5f, 20), 14))
                                : testsupport::perspectiveAt(SbVec3f(2, 1, 18), SbVec3f(0.5f, 0, 0));
        const ScreenIndex::View view = viewThrough(cam, c.vp);
        for (const float size : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 2.4f, 0.3f}) {
            SCOPED_TRACE(size);
            DepthMap map;
            ASSERT_TRUE(map.update(pointsOf(pts), view, mask, size));
            EXPECT_EQ(map.pointSize(), std::max(1, static_cast<int>(std::lround(size))));
            const ZBuffer oracle(pointsOf(pts), view, shown.data(), static_cast<int>(shown.size()), size);
            expectEveryPixel(map, oracle, view);
        }
    }
}

TEST_F(DepthMapTest, EveryPointSizeCoversASquareOfItsSideHoldingTheOwnPixel)
{
    for (int size = 1; size <= DepthMap::kMaxPointSize; ++size)
        for (int k = 0; k < 16; ++k) {
            const DepthMap::Span s = DepthMap::footprint(size, k);
            EXPECT_EQ(s.last - s.first + 1, size) << size << " " << k;
            EXPECT_LE(s.first, 0);
            EXPECT_GE(s.last, 0);
        }
}

TEST_F(DepthMapTest, SameMapWithOneThreadAndWithAll)
{
    // Many points per pixel at equal and nearly equal depths: the atomic
    // minimum must not depend on which thread came first.
    std::vector<SbVec3f> pts = randomCloud(400000, 3.0f, 5);
    for (std::size_t i = 0; i < pts.size(); i += 3)
        pts[i][2] = 0.5f;
    const ScreenIndex::View view = viewThrough(testsupport::perspectiveAt(SbVec3f(0, 0, 12), SbVec3f(0, 0, 0)),
                                               SbViewportRegion(300, 200));
    DepthMap one, all;
    one.setMaxThreads(1);
    ASSERT_TRUE(one.update(pointsOf(pts), view, {}, 3));
    ASSERT_TRUE(all.update(pointsOf(pts), view, {}, 3));
    for (short y = 0; y < 200; ++y)
        for (short x = 0; x < 300; ++x)
            ASSERT_EQ(one.nearest(SbVec2s(x, y)), all.nearest(SbVec2s(x, y)));
}

TEST_F(DepthMapTest, APointCanBeSeenWhenWithinTheToleranceOfTheNearestAtItsPixel)
{
    std::vector<SbVec3f> pts = randomCloud(8000, 5.0f, 23);
    pts[9].setValue(nan, 1, 1);
    std::vector<int32_t> order;  // through a coordIndex, some naming nothing
    for (int i = 0; i < 8000; ++i)
        order.push_back((i * 7919) % 8000);
    order.push_back(-1);
    order.push_back(8000);
    ScreenIndex::Points points = pointsOf(pts);
    points.coordIndex = order.data();
    points.numIndices = static_cast<int>(order.size());
    std::vector<SbBool> shown(order.size(), TRUE);
    for (std::size_t i = 1; i < shown.size(); i += 5)
        shown[i] = FALSE;
    const DepthMap::Shown mask{shown.data(), static_cast<int>(shown.size()), 7};
    const ScreenIndex::View view =
        viewThrough(testsupport::perspectiveAt(SbVec3f(1, 2, 14), SbVec3f(0, 0, 0)), offsetViewport());
    ScreenIndex index;
    index.update(points, view);
    for (const float size : {1.0f, 4.0f})
        for (const float tolerance : {0.0f, 0.05f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", tolerance " << tolerance);
            DepthMap map;
            map.update(points, view, mask, size);
            const ZBuffer oracle(points, view, shown.data(), static_cast<int>(shown.size()), size);
            const std::vector<bool> expected = oracle.visible(points.numIndices, tolerance);
            int seen = 0;
            for (int i = 0; i < points.numIndices; ++i) {
                ASSERT_EQ(map.visible(i, tolerance), expected[static_cast<std::size_t>(i)]) << "position " << i;
                seen += expected[static_cast<std::size_t>(i)];
            }
            EXPECT_GT(seen, 0);
            EXPECT_LT(seen, points.numIndices);
            for (int k = 0; k < index.size(); ++k)
                ASSERT_EQ(map.visible(index[k].pixel, index[k].depth, tolerance),
                          expected[static_cast<std::size_t>(index[k].position)]);
            EXPECT_FALSE(map.visible(-1, tolerance));
            EXPECT_FALSE(map.visible(points.numIndices, tolerance));
        }
}

// A wall of points at z = 0, one on the centre of each of 80 x 80 pixels over
// x, y in [-2, 2], and a panel in front of its middle at z = 1 over columns
// and rows 28 to 51, seen straight on.
struct PanelScene {
    std::vector<SbVec3f> pts;
    std::vector<bool> panel;
    std::vector<int> col, row;
    PanelScene()
    {
        for (int r = 0; r < 80; ++r)
            for (int c = 0; c < 80; ++c)
                for (const bool front : {false, true}) {
                    if (front && (c < 28 || c > 51 || r < 28 || r > 51))
                        continue;
                    pts.emplace_back(-2 + (c + 0.5f) * 0.05f, -2 + (r + 0.5f) * 0.05f, front ? 1.0f : 0.0f);
                    panel.push_back(front);
                    col.push_back(c);
                    row.push_back(r);
                }
    }
    // A point on a pixel's centre drawn 4 pixels wide covers the pixels whose
    // centres lie in (x - 2, x + 2]: one below its own and two above.
    bool behindPanel(std::size_t i, int size) const
    {
        const int below = size == 4 ? 1 : 0, above = size == 4 ? 2 : 0;
        return !panel[i] && col[i] >= 28 - below && col[i] <= 51 + above && row[i] >= 28 - below &&
               row[i] <= 51 + above;
    }
};

TEST_F(DepthMapTest, APanelHidesTheWallBehindItUnlessTheMaskHidesThePanel)
{
    const PanelScene scene;
    const ScreenIndex::View view = viewThrough(orthoAt(SbVec3f(0, 0, 10), 4), SbViewportRegion(80, 80));
    const int n = static_cast<int>(scene.pts.size());
    std::vector<SbBool> hidePanel(scene.pts.size());
    for (std::size_t i = 0; i < scene.pts.size(); ++i)
        hidePanel[i] = scene.panel[i] ? FALSE : TRUE;
    for (const int size : {1, 4}) {
        SCOPED_TRACE(size);
        DepthMap map, withoutPanel;
        map.update(pointsOf(scene.pts), view, {}, static_cast<float>(size));
        withoutPanel.update(pointsOf(scene.pts), view, {hidePanel.data(), n, 2}, static_cast<float>(size));
        int wallBehind = 0;
        for (int i = 0; i < n; ++i) {
            const bool behind = scene.behindPanel(static_cast<std::size_t>(i), size);
            wallBehind += behind;
            EXPECT_EQ(map.visible(i, 0.05f), !behind) << i;
            // Within a tolerance as deep as the gap, the wall shows again.
            EXPECT_TRUE(map.visible(i, 1.0f)) << i;
            if (!scene.panel[static_cast<std::size_t>(i)]) {
                EXPECT_TRUE(withoutPanel.visible(i, 0.0f)) << i;
            }
        }
        EXPECT_EQ(wallBehind, size == 4 ? 27 * 27 : 24 * 24);
    }
}

TEST_F(DepthMapTest, AGrazingFloorIsNotCutToSinglePointsByTheDefaultTolerance)
{
    // A floor of points 1 cm apart seen from 1 m above at 2 m: a pixel holds
    // several points along the line of sight, a few centimetres apart in
    // depth, and each point drawn 2 pixels wide covers its neighbours' pixels.
    std::vector<SbVec3f> floor;
    for (int r = 0; r < 300; ++r)
        for (int c = 0; c < 300; ++c)
            floor.emplace_back(-1.5f + c * 0.01f, 0.0f, -1.5f + r * 0.01f);
    const ScreenIndex::View view = viewThrough(testsupport::perspectiveAt(SbVec3f(0, 1.0f, 2.0f), SbVec3f(0, 0, 0)),
                                               SbViewportRegion(200, 200));
    DepthMap map;
    map.update(pointsOf(floor), view, {}, 2);
    const ZBuffer oracle(pointsOf(floor), view, nullptr, 0, 2);
    const int n = static_cast<int>(floor.size());
    ScreenIndex index;
    index.update(pointsOf(floor), view);
    int inView = 0;
    for (int k = 0; k < index.size(); ++k)
        inView += index[k].pixel[0] >= 0 && index[k].pixel[0] < 200 && index[k].pixel[1] >= 0 && index[k].pixel[1] < 200;
    int exact = 0, tolerant = 0;
    for (int i = 0; i < n; ++i) {
        exact += map.visible(i, 0.0f);
        tolerant += map.visible(i, 0.05f);
    }
    const std::vector<bool> expectedExact = oracle.visible(n, 0.0f), expectedTolerant = oracle.visible(n, 0.05f);
    EXPECT_EQ(exact, std::count(expectedExact.begin(), expectedExact.end(), true));
    EXPECT_EQ(tolerant, std::count(expectedTolerant.begin(), expectedTolerant.end(), true));
    // Exactly, only the points that no neighbour covers from nearer; within
    // 5 cm, the whole floor in view.
    EXPECT_LT(exact, inView / 5);
    EXPECT_GT(tolerant, inView * 9 / 10);
}

TEST_F(DepthMapTest, RebuildsOnlyWhenWhatItDependsOnChanges)
{
    const std::vector<SbVec3f> pts = randomCloud(3000, 4.0f, 3);
    std::vector<SbBool> shown(pts.size(), TRUE);
    auto* cam = testsupport::perspectiveAt(SbVec3f(0, 0, 15), SbVec3f(0, 0, 0));
    cam->ref();
    const SbViewportRegion vp(120, 100);
    const ScreenIndex::View view = viewThrough(cam, vp);
    const DepthMap::Shown mask{shown.data(), static_cast<int>(shown.size()), 1};
    DepthMap map;
    ASSERT_TRUE(map.update(pointsOf(pts), view, mask, 2));
    EXPECT_FALSE(map.update(pointsOf(pts), view, mask, 2));
    EXPECT_FALSE(map.update(pointsOf(pts), view, mask, 2.3f)) << "drawn at the same size";
    EXPECT_TRUE(map.update(pointsOf(pts), view, mask, 3));
    EXPECT_TRUE(map.update(pointsOf(pts), view, {shown.data(), mask.count, 2}, 3)) << "another mask";
    EXPECT_TRUE(map.update(pointsOf(pts, 9), view, {shown.data(), mask.count, 2}, 3)) << "other points";
    cam->nearDistance = 2.0f;
    cam->farDistance = 90.0f;
    EXPECT_FALSE(map.update(pointsOf(pts, 9), viewThrough(cam, vp), {shown.data(), mask.count, 2}, 3))
        << "the near and far planes place nothing";
    cam->position.setValue(0.1f, 0, 15);
    EXPECT_TRUE(map.update(pointsOf(pts, 9), viewThrough(cam, vp), {shown.data(), mask.count, 2}, 3));
    EXPECT_EQ(map.builds(), 5);
    cam->unref();
}

TEST_F(DepthMapTest, FourBytesPerPixelAndNothingPerPoint)
{
    const ScreenIndex::View view = viewThrough(orthoAt(SbVec3f(0, 0, 20), 10), SbViewportRegion(640, 480));
    for (const int n : {1000, 200000}) {
        const std::vector<SbVec3f> pts = randomCloud(n, 4.0f, 1);
        DepthMap map;
        map.update(pointsOf(pts), view, {}, 2);
        EXPECT_LE(map.bytes(), 4u * 640 * 480);
    }
}

TEST_F(DepthMapTest, EmptyViewportsAndSetsShowNothing)
{
    const std::vector<SbVec3f> pts = randomCloud(100, 2.0f, 4);
    const std::vector<SbVec3f> none;
    struct Case {
        const char* name;
        const std::vector<SbVec3f>* pts;
        SbViewportRegion vp;
    };
    for (const Case& c : {Case{"no points", &none, SbViewportRegion(50, 50)},
                          Case{"no pixels", &pts, SbViewportRegion(0, 0)}}) {
        SCOPED_TRACE(c.name);
        const ScreenIndex::View view = viewThrough(orthoAt(SbVec3f(0, 0, 20), 10), c.vp);
        DepthMap map;
        map.update(pointsOf(*c.pts), view, {}, 3);
        EXPECT_EQ(map.nearest(SbVec2s(10, 10)), inf);
        EXPECT_FALSE(map.visible(0, 1.0f));
    }
    DepthMap never;
    EXPECT_FALSE(never.visible(SbVec2s(0, 0), 0.0f, 1.0f));
    EXPECT_EQ(never.nearest(SbVec2s(0, 0)), inf);
}

}  // namespace
