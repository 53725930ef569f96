/*
 * Sends keys and clicks to a SoKeySelect node and checks its current point, the marker that
 * follows it, the labels, the strokes and the printed line. The fixture lays 30 points on a grid,
 * so that the expected position and text follow from an index alone. Tests set the current point
 * directly and then send events through the host. A last test clicks all over a random cloud and
 * compares the two ways of picking, with the index and without.
 */
#include "tests/select/toolhost.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>

using toolhost::Host;
using toolhost::pixelOf;
using K = SoKeyboardEvent;
using B = SoMouseButtonEvent;

namespace {

constexpr int N = 30;

// Six columns by five rows, 15 px apart: point i at column i % 6, row i / 6.
SbVec3f gridPoint(int i)
{
    // Both divisions are on integers: point 14 is in column 2 and row 2, at (-0.15, 0).
    return SbVec3f(-0.75f + 0.3f * (i % 6), -0.6f + 0.3f * (i / 6), 0.0f);
}

std::vector<SbVec3f> gridPoints(int n)
{
    std::vector<SbVec3f> v;
    for (int i = 0; i < n; ++i)
        v.push_back(gridPoint(i));
    return v;
}

std::string pointLine(const SbVec3f& p)
{
    std::ostringstream s;
    // The space before the line end is part of the expected text.
    s << "Point: " << double(p[0]) << " " << double(p[1]) << " " << double(p[2]) << " \n";
    return s.str();
}

class KeySelect : public testing::Test {
protected:
    static void SetUpTestSuite() { toolhost::initNodes(); }

    KeySelect() : host(gridPoints(N), std::vector<int>(N, 0))
    {
        tool = new SoKeySelect(&host);
        host.install(tool);
    }

    Host host;
    SoKeySelect* tool;
};

TEST_F(KeySelect, KeysStepAndWrapAsTheTableSays)
{
    struct Case {
        K::Key key;
        int from;
        int to;
    };
    // Arrows wrap by one step. A page is 25 points, and a page past either end stops at the first
    // or last point without carrying the rest over: up from 29 would be 54 and gives 0, not 24,
    // and down from 0 gives 29. The last two keys, sent without Shift held, move nothing.
    const Case cases[] = {
        {K::UP_ARROW, 0, 1},     {K::UP_ARROW, 28, 29},   {K::UP_ARROW, 29, 0},
        {K::DOWN_ARROW, 5, 4},   {K::DOWN_ARROW, 0, 29},  {K::PAGE_UP, 0, 25},
        {K::PAGE_UP, 4, 29},     {K::PAGE_UP, 5, 0},      {K::PAGE_UP, 29, 0},
        {K::PAGE_DOWN, 29, 4},   {K::PAGE_DOWN, 25, 0},   {K::PAGE_DOWN, 24, 29},
        {K::PAGE_DOWN, 0, 29},   {K::A, 7, 7},            {K::LEFT_SHIFT, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.from);
        // Set anew for each row, so no case depends on where the one before ended.
        tool->current = c.from;
        testsupport::Capture out(1);
        host.key(c.key, false);
        EXPECT_EQ(out.finish(), pointLine(gridPoint(c.to)));
        EXPECT_EQ(tool->current, c.to);
        SbVec3f at = tool->markerTranslation->translation.getValue();
        EXPECT_EQ(at, gridPoint(c.to)) << "the marker moves to the point reached";
    }
    EXPECT_TRUE(host.labelled.empty());
    EXPECT_EQ(host.strokes, 0);
}

TEST_F(KeySelect, KeyReleaseOnlyPrintsTheCurrentPoint)
{
    tool->current = 12;
    testsupport::Capture out(1);
    // Shift is held here, yet the release of a key neither steps nor labels.
    host.key(K::UP_ARROW, true, SoButtonEvent::UP);
    EXPECT_EQ(out.finish(), pointLine(gridPoint(12)));
    EXPECT_EQ(tool->current, 12);
    EXPECT_TRUE(host.labelled.empty());
    EXPECT_EQ(host.strokes, 0);
}

TEST_F(KeySelect, ShiftOpensAStrokeAndLabelsEveryPointReached)
{
    tool->current = 3;
    host.key(K::LEFT_SHIFT, true);
    EXPECT_EQ(host.strokes, 1);
    EXPECT_EQ(host.labelled, (std::vector<int>{3}));

    host.key(K::UP_ARROW, true);
    host.key(K::UP_ARROW, true);
    // Without Shift the step goes from 5 back to 4 and labels nothing, so the list still ends at
    // 5.
    host.key(K::DOWN_ARROW, false);
    EXPECT_EQ(host.strokes, 1);
    EXPECT_EQ(host.labelled, (std::vector<int>{3, 4, 5})) << "Shift+Up labels the point reached";
    EXPECT_EQ(tool->current, 4);

    // Each press of a Shift key opens a stroke of its own and labels the current point, here 4 for
    // a second time.
    host.key(K::RIGHT_SHIFT, true);
    EXPECT_EQ(host.strokes, 2);
    EXPECT_EQ(host.labelled.back(), 4);
}

TEST_F(KeySelect, MarkerTakesTheColourOfTheCurrentPointsClass)
{
    tool->current = 9;
    host.currentClass = 3;
    host.key(K::LEFT_SHIFT, true);
    // The colour checks below mean something only if point 9 really has class 3 now.
    ASSERT_EQ(host.points->materialIndex[9], 3);
    EXPECT_EQ(tool->markerMaterial->ambientColor.getNum(), 1);
    EXPECT_EQ(tool->markerMaterial->ambientColor[0], host.material->diffuseColor[3]);

    // Steps to point 10 without labelling it. It still has class 0, so the marker must change back
    // to colour 0.
    host.key(K::UP_ARROW, false);
    EXPECT_EQ(tool->markerMaterial->ambientColor[0], host.material->diffuseColor[0]);
}

TEST_F(KeySelect, LeftClickOnAPointMakesItCurrent)
{
    tool->current = 0;
    const SbVec3f p = gridPoint(14);
    testsupport::Capture out(1);
    host.mouse(B::BUTTON1, B::DOWN, pixelOf(p[0], p[1]));
    // The release is over the background. It prints the current point again, hence the two equal
    // lines, and does not change it.
    host.mouse(B::BUTTON1, B::UP, pixelOf(0.95f, 0.95f));
    EXPECT_EQ(out.finish(), pointLine(p) + pointLine(p));
    EXPECT_EQ(tool->current, 14);
    EXPECT_TRUE(host.labelled.empty()) << "a click labels nothing";
}

TEST_F(KeySelect, ClicksThatDoNotPickAPointKeepTheCurrentPoint)
{
    // A shape of another kind in front of point 20.
    const SbVec3f p20 = gridPoint(20);
    // The cube is nearer than the point, so the click meets the cube first and must not reach
    // through to point 20.
    tool->addChild(toolhost::cubeAt(SbVec3f(p20[0], p20[1], 1.0f), 0.1f));

    struct Case {
        const char* what;
        B::Button button;
        SbVec2s at;
    };
    const SbVec3f p14 = gridPoint(14);
    const Case cases[] = {
        {"background", B::BUTTON1, pixelOf(0.95f, 0.95f)},
        {"other shape", B::BUTTON1, pixelOf(p20[0], p20[1])},
        {"button 2 on a point", B::BUTTON2, pixelOf(p14[0], p14[1])},
        {"button 3 on a point", B::BUTTON3, pixelOf(p14[0], p14[1])},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool->current = 2;
        testsupport::Capture out(1);
        host.mouse(c.button, B::DOWN, c.at);
        // A click that picks no point still prints the current one.
        EXPECT_EQ(out.finish(), pointLine(gridPoint(2)));
        EXPECT_EQ(tool->current, 2);
    }
}

TEST(KeySelectEmpty, WithoutPointsEventsDoNothing)
{
    toolhost::initNodes();
    Host host({}, {});
    auto* tool = new SoKeySelect(&host);
    host.install(tool);
    testsupport::Capture out(1);
    // Shift is held for all of these, so with points present they would label as well as step.
    // With none, even index 0 names no point.
    for (K::Key k : {K::UP_ARROW, K::DOWN_ARROW, K::PAGE_UP, K::PAGE_DOWN, K::LEFT_SHIFT})
        host.key(k, true);
    host.mouse(B::BUTTON1, B::DOWN, pixelOf(0, 0));
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(tool->current, 0);
    EXPECT_EQ(host.strokes, 0);
    EXPECT_TRUE(host.labelled.empty());
}

}  // namespace

namespace {

TEST(KeySelectIndex, AClickFindsThePointTheEventsOwnPickFinds)
{
    toolhost::initNodes();
    std::mt19937 rng(5);
    // The spread goes past 1 on each side, so some points lie outside the view, and the depths
    // make points overlap along the ray.
    std::uniform_real_distribution<float> u(-1.2f, 1.2f), depth(-3.0f, 3.0f);
    std::vector<SbVec3f> pts;
    for (int i = 0; i < 3000; ++i)
        pts.emplace_back(u(rng), u(rng), depth(rng));
    Host host(pts, std::vector<int>(pts.size(), 0));
    auto* tool = new SoKeySelect(&host);
    host.install(tool);
    std::vector<SbVec2s> at;
    std::vector<int> fast, whole;
    {
        // Keeps the line printed by each click out of the test's output.
        testsupport::Capture quiet(1);
        // Gives 36 positions each way, from -4 to 101, so the outer ones fall off the view. That
        // is 1296 places with two clicks each.
        for (short y = -4; y < 104; y += 3) {
            for (short x = -4; x < 104; x += 3) {
                at.emplace_back(x, y);
                for (int k = 0; k < 2; ++k) {
                    tool->useIndex = k == 1;
                    // A click that finds nothing leaves 0. Starting again from 0 keeps the result
                    // of the click before from passing for this one, as each click also moves the
                    // marker to the point found.
                    tool->current = 0;
                    // The marker takes clicks too; out of the way.
                    tool->markerTranslation->translation.setValue(0, 0, -100);
                    host.mouse(B::BUTTON1, B::DOWN, SbVec2s(x, y));
                    (k == 1 ? fast : whole).push_back(tool->current);
                }
            }
        }
    }
    int moved = 0;
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ(fast[i], whole[i]) << "at " << at[i][0] << "," << at[i][1];
        moved += fast[i] != 0;
    }
    // With too few hits the two lists could agree by both being zeros.
    EXPECT_GT(moved, 500);
}

}  // namespace
