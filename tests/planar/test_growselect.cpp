// The Grow tool node on a bare scene: the point under the pointer and one
// click's stroke, through a stand-in for the window.
#include "nodes/SoIndexedNew.h"
#include "planar/growselect.h"
#include "select/SelectionHost.h"
#include "select/VisibleOnly.h"
#include "tests/planar/gridscene.h"
#include "tests/planar/lassoscene.h"
#include "tests/support/clouds.h"
#include "tests/support/zbuffer.h"

#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoSeparator.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using planartest::toPixel;

// Labels nothing itself: records what the tool asks of the window.
class Host : public SelectionHost {
public:
    // The scan becomes a child of the tool and the tool a child of the root behind the camera, so
    // an event applied to the root passes the tool. The caller's points keep their order.
    explicit Host(const std::vector<SbVec3f>& pts)
    {
        root = planartest::cameraRoot();
        root->ref();
        coords = new SoCoordinate3;
        coords->point.setValues(0, static_cast<int>(pts.size()), pts.data());
        points = new SoIndexedNew;
        // Point k is drawn as coordinate k and starts out shown, so an index reported by the tool
        // is also a position in pts.
        for (int k = 0; k < static_cast<int>(pts.size()); ++k) {
            points->coordIndex.set1Value(k, k);
            points->visIndex.set1Value(k, TRUE);
        }
        auto* scan = new SoSeparator;
        scan->addChild(coords);
        scan->addChild(points);
        // The grid is handed over as a function that reads the member on each call, so a test can
        // set or clear it after construction.
        tool = new growSelect(this, [this] { return grid; }, &settings);
        tool->addChild(scan);
        root->addChild(tool);
    }
    // Releases the scene while settings and grid still exist, because members are destroyed only
    // after this body; the tool refers to both.
    ~Host() override { root->unref(); }

    void beginStroke() override { ++strokes; }
    bool label_point(int idx) override
    {
        labelled.push_back(idx);
        // Returning false does not end the stroke: the tests expect the whole region to arrive
        // here.
        return false;
    }
    void endStep() override { ++steps; }
    SbViewportRegion viewportRegion() const override
    {
        return SbViewportRegion(planartest::kViewport, planartest::kViewport);
    }
    SoNode* sceneRoot() const override { return root; }
    SoCoordinate3* coordNode() const override { return coords; }
    SoIndexedNew* pointSet() const override { return points; }
    SoMaterial* materialNode() const override { return nullptr; }

    // Sends the press without a release, which is enough for a complete stroke of one step.
    void press(SbVec2s at, SoMouseButtonEvent::Button button = SoMouseButtonEvent::BUTTON1)
    {
        SoMouseButtonEvent ev;
        ev.setButton(button);
        ev.setState(SoButtonEvent::DOWN);
        ev.setPosition(at);
        SoHandleEventAction action(viewportRegion());
        action.setEvent(&ev);
        action.apply(root);
    }

    SoSeparator* root;
    SoCoordinate3* coords;
    SoIndexedNew* points;
    growSelect* tool;
    GrowSettings settings;
    const GrowGrid* grid = nullptr;
    int strokes = 0, steps = 0;
    std::vector<int> labelled;
};

class GrowTool : public testing::Test {
protected:
    static void SetUpTestSuite() { planartest::initClasses(); }
};

TEST_F(GrowTool, PointUnderThePointerIsTheNearestShownOne)
{
    // 20 pixels to the unit: point 2 lies 3 pixels off, point 3 six.
    Host host({{0, 0, 1}, {0, 0, 0}, {0.15f, 0, 2}, {0.3f, 0, 3}});
    // Points 2 and 3 are both within reach here; point 3 wins with z = 3 against 2, as the camera
    // looks down from z = 20.
    EXPECT_EQ(host.tool->pointUnder(toPixel(0.3f, 0)), 3);
    // Points 0 and 1 lie exactly under the pointer, yet point 2 is higher and wins from 3 pixels
    // away. Point 3 is higher still but 6 pixels off, beyond the radius.
    EXPECT_EQ(host.tool->pointUnder(toPixel(0, 0)), 2) << "within the radius, nearest the eye";
    host.points->visIndex.set1Value(2, FALSE);
    EXPECT_EQ(host.tool->pointUnder(toPixel(0, 0)), 0);
    host.points->visIndex.set1Value(0, FALSE);
    EXPECT_EQ(host.tool->pointUnder(toPixel(0, 0)), 1) << "hidden points are looked through";
    // The closest point is 20 pixels away in x alone, and -1 stands for no point.
    EXPECT_EQ(host.tool->pointUnder(toPixel(-1, 1)), -1);
}

TEST_F(GrowTool, AClickLabelsTheRegionAsOneStroke)
{
    // A floor seen from a scanner, looked at from above.
    const GridScene scene = castScene(60, 40, -30, 60, -80, 40, [](const SbVec3d& d) {
        // Going -1.5 / d[2] along d ends on z = -1.5: with d[2] = -0.5 that is 3. Level and upward
        // rays get 0, which avoids a division by zero and negative ranges.
        return RayHit{d[2] < 0 ? -1.5 / d[2] : 0.0, 0};
    });
    Host host(scene.xyz);
    host.grid = &scene.grid;
    const int32_t seed = scene.pointAt(30, 20);
    const SbVec3f at = scene.xyz[seed];

    host.press(toPixel(at[0], at[1]), SoMouseButtonEvent::BUTTON2);
    EXPECT_EQ(host.strokes, 0) << "only the left button grows";

    host.press(toPixel(at[0], at[1]));
    EXPECT_EQ(host.strokes, 1);
    EXPECT_EQ(host.steps, 1);
    // The expected region starts from the point the tool finds at that pixel and not from seed,
    // since a neighbour within the radius may be picked instead.
    const std::vector<int32_t> want = scene.grow(host.tool->pointUnder(toPixel(at[0], at[1])));
    EXPECT_EQ(host.labelled, std::vector<int>(want.begin(), want.end()));
    EXPECT_EQ(host.labelled.size(), scene.xyz.size()) << "one flat floor";

    // Nothing under the pointer: no stroke; no grid yet: nothing.
    host.press(toPixel(4.9f, 4.9f));
    EXPECT_EQ(host.strokes, 1);
    // The tool sees the missing grid at its next call: growFrom returns 0 and does not open a
    // stroke.
    host.grid = nullptr;
    EXPECT_EQ(host.tool->growFrom(seed), 0);
    EXPECT_EQ(host.strokes, 1);
}

TEST_F(GrowTool, VisibleOnlyLabelsThePartOfTheRegionThatCanBeSeen)
{
    // The floor of the last test with a table top above part of it, seen from
    // above; the table's points are not on the scan's grid.
    const GridScene scene = castScene(60, 40, -30, 60, -80, 40, [](const SbVec3d& d) {
        return RayHit{d[2] < 0 ? -1.5 / d[2] : 0.0, 0};
    });
    // The table is appended behind the scan's points, so the indices in the grid still name the
    // same floor points.
    std::vector<SbVec3f> pts = scene.xyz;
    // A spacing of 0.015 units is 0.3 of a pixel, so the 900 points close the view of the floor
    // one unit below them.
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 30; ++c)
            pts.emplace_back(0.8f + c * 0.015f, -0.2f + r * 0.015f, -0.5f);
    Host host(pts);
    host.grid = &scene.grid;
    const SbVec3f at = scene.xyz[scene.pointAt(30, 3)];
    const std::vector<int32_t> region = scene.grow(host.tool->pointUnder(toPixel(at[0], at[1])));

    VisibleOnly only{true, 0.05f};
    // The tool keeps the pointer, so switching only.on off later takes effect at the next press.
    host.tool->visibleOnly = &only;
    host.press(toPixel(at[0], at[1]));
    ASSERT_EQ(host.strokes, 1);
    // A depth buffer from the test support supplies the expected answer independently of the tool.
    // Child 0 is the camera, which cameraRoot puts first.
    const ScreenIndex::View view =
        testsupport::viewThrough(static_cast<SoCamera*>(host.root->getChild(0)->copy()), host.viewportRegion());
    const std::vector<bool> seen =
        testsupport::ZBuffer(testsupport::pointsOf(pts), view, nullptr, 0, 1).visible(static_cast<int>(pts.size()), 0.05f);
    std::vector<int> want;
    // Follows the order of the region, because the labels are compared as a sequence.
    for (int32_t k : region)
        if (seen[static_cast<std::size_t>(k)])
            want.push_back(k);
    EXPECT_EQ(host.labelled, want);
    // These two bounds make sure the case tests something: over half of the region is seen and
    // more than 100 of its points are hidden.
    EXPECT_GT(want.size(), region.size() / 2);
    EXPECT_LT(want.size() + 100, region.size()) << "the floor under the table is left";

    // Off again: the whole region, under the table too.
    only.on = false;
    host.labelled.clear();
    host.press(toPixel(at[0], at[1]));
    EXPECT_EQ(host.labelled, std::vector<int>(region.begin(), region.end()));
}

}  // namespace
