/*
 * Presses, drags and releases the mouse over a brushSelect node and checks which points it labels,
 * how many strokes it opens and what it prints. The fixture builds a host with five points at
 * known pixel distances, then a brush that works on that host. Events go in through the host, and
 * the results are read back from its labelled list and stroke count, which add up over a test
 * unless it clears them.
 */
#include "tests/select/toolhost.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <gtest/gtest.h>

using toolhost::Host;
using toolhost::pixelOf;
using B = SoMouseButtonEvent;

namespace {

class Brush : public testing::Test {
protected:
    static void SetUpTestSuite() { toolhost::initNodes(); }

    // Points 0 and 1 share the centre pixel (1 lies behind 0); 2 is 25 px to
    // the right; 3 is 8 px and 4 is 12 px above the centre.
    Brush()
        : host({{0, 0, 0}, {0, 0, -1}, {0.5f, 0, 0}, {0, 0.16f, 0}, {0, 0.24f, 0}}, {0, 0, 0, 0, 0})
    {
        brush = new brushSelect(&host);
        host.install(brush);
    }

    std::vector<int> sortedLabelled() const
    {
        // Sorts a copy, so the tests compare which points were labelled and not the order in which
        // the pick met them.
        std::vector<int> v = host.labelled;
        std::sort(v.begin(), v.end());
        return v;
    }

    Host host;
    brushSelect* brush;
};

TEST_F(Brush, PressPaintsEveryDepthWithinTheInitialTenPixels)
{
    // The field reads 0 until setRad is called, yet the press below reaches 10 px: point 3 at 8 px
    // is taken and point 4 at 12 px is not.
    EXPECT_FLOAT_EQ(brush->rad.getValue(), 0.0f);
    testsupport::Capture out(1);
    host.mouse(B::BUTTON1, B::DOWN, pixelOf(0, 0));
    EXPECT_EQ(out.finish(), "npts: 3\n");
    EXPECT_EQ(host.strokes, 1);
    EXPECT_EQ(sortedLabelled(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(host.points->materialIndex[1], host.currentClass) << "the point behind is painted";
}

TEST_F(Brush, MotionWhileHeldPaintsUntilRelease)
{
    // The nearest point, 2, is about 49 px from here, so the press opens a stroke and labels
    // nothing.
    host.mouse(B::BUTTON1, B::DOWN, pixelOf(0.9f, -0.9f));
    EXPECT_EQ(host.strokes, 1);
    EXPECT_TRUE(host.labelled.empty());

    // Capturing starts after the press, so the press's own npts line is not in the expected text.
    testsupport::Capture out(1);
    host.motion(pixelOf(0.5f, 0));
    host.mouse(B::BUTTON1, B::UP, pixelOf(0.5f, 0));
    host.motion(pixelOf(0, 0));
    EXPECT_EQ(out.finish(), "npts: 1\nleft mouse released!\n");
    EXPECT_EQ(host.labelled, (std::vector<int>{2}));
    EXPECT_EQ(host.strokes, 1);
}

TEST_F(Brush, ReleaseWithoutMotionStillReports)
{
    testsupport::Capture out(1);
    host.mouse(B::BUTTON1, B::DOWN, pixelOf(-0.9f, 0.9f));
    host.mouse(B::BUTTON1, B::UP, pixelOf(-0.9f, 0.9f));
    EXPECT_EQ(out.finish(), "npts: 0\nleft mouse released!\n");
    EXPECT_EQ(host.strokes, 1) << "a press over background still opens a stroke";
}

TEST_F(Brush, OtherButtonsAndIdleMotionDoNothing)
{
    testsupport::Capture out(1);
    host.motion(pixelOf(0, 0));
    host.mouse(B::BUTTON2, B::DOWN, pixelOf(0, 0));
    host.motion(pixelOf(0, 0));
    host.mouse(B::BUTTON2, B::UP, pixelOf(0, 0));
    host.mouse(B::BUTTON3, B::DOWN, pixelOf(0, 0));
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(host.strokes, 0);
    EXPECT_TRUE(host.labelled.empty());
}

TEST_F(Brush, SetRadChangesThePickRadius)
{
    struct Case {
        int rad;
        std::vector<int> expected;
    };
    // The radii fall between the point distances: 0 takes the centre pixel alone, 10 adds the
    // point at 8 px, 13 the one at 12 px and 30 the one at 25 px.
    const Case cases[] = {{0, {0, 1}}, {10, {0, 1, 3}}, {13, {0, 1, 3, 4}}, {30, {0, 1, 2, 3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rad);
        brush->setRad(c.rad);
        EXPECT_FLOAT_EQ(brush->rad.getValue(), static_cast<float>(c.rad));
        host.labelled.clear();
        host.mouse(B::BUTTON1, B::DOWN, pixelOf(0, 0));
        host.mouse(B::BUTTON1, B::UP, pixelOf(0, 0));
        EXPECT_EQ(sortedLabelled(), c.expected);
    }
}

TEST_F(Brush, RootIsReadAtEachPaintStep)
{
    // The window's first brush is made before the viewer holds its scene.
    Host late({{0, 0, 0}}, {0});
    // A brush that took the root once, in its constructor, would take it while it is hidden and
    // have nothing to pick from at the press.
    late.rootVisible = false;
    auto* early = new brushSelect(&late);
    late.install(early);
    late.rootVisible = true;
    late.mouse(B::BUTTON1, B::DOWN, pixelOf(0, 0));
    EXPECT_EQ(late.labelled, (std::vector<int>{0}));
}

TEST_F(Brush, OtherShapesUnderTheBrushAreSkipped)
{
    brush->addChild(toolhost::cubeAt(SbVec3f(0, 0, -5), 0.2f));

    testsupport::Capture out(1);
    host.mouse(B::BUTTON1, B::DOWN, pixelOf(0, 0));
    EXPECT_EQ(out.finish(), "npts: 5\n") << "the cube is picked too, front and back face";
    EXPECT_EQ(sortedLabelled(), (std::vector<int>{0, 1, 3}));
}

TEST_F(Brush, SecondPressDoesNotPaintTwicePerStep)
{
    // A second press without release must not double the painting per step.
    host.mouse(B::BUTTON1, B::DOWN, pixelOf(0.9f, 0.9f));
    host.mouse(B::BUTTON1, B::DOWN, pixelOf(0.9f, 0.9f));
    host.motion(pixelOf(0.5f, 0));
    // Painting twice would give {2, 2} here, while the second press does open a stroke of its own.
    EXPECT_EQ(host.labelled, (std::vector<int>{2}));
    EXPECT_EQ(host.strokes, 2);
}

}  // namespace
