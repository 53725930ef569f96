// What the point set and the cursor really draw, read back from a GL window.
#include "tests/nodes/nodetest.h"
#include "tests/support/glview.h"

#include <Inventor/Qt/SoQtRenderArea.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoGLCacheContextElement.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoNormal.h>
#include <Inventor/nodes/SoNormalBinding.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using testsupport::Frame;
using testsupport::GlView;
using testsupport::Rgb;

namespace {

// These are compared with exact equality, so they only match points drawn as unlit flat colour.
// The first four equal the material colours the fixture assigns to points 0 to 3 in a different
// order of names: red, green, blue, yellow.
const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};
const Rgb kWhite{255, 255, 255};

// Four points under the square camera in a 100 x 100 window. Points 1 and 3
// share pixel (50, 50), point 1 in front.
class PointRenderTest : public testing::Test {
protected:
    // Runs once before the first fixture is constructed, because a node class has to be
    // initialised before any node of it is made.
    static void SetUpTestSuite() { nodetest::initNodeClasses(); }

    // The tests expect a point at x on pixel column 50 + 10x, so x = -3, 0 and 3 land on columns
    // 20, 50 and 80. Point 3 is two units further back on the same line of sight as point 1, which
    // lets a test tell hidden from covered.
    PointRenderTest()
        : view(100, 100),
          scene({SbVec3f(-3, 0, 0), SbVec3f(0, 0, 0), SbVec3f(3, 0, 0), SbVec3f(0, 0, -2)},
                {SbColor(1, 0, 0), SbColor(0, 1, 0), SbColor(0, 0, 1), SbColor(1, 1, 0)}, {0, 1, 2, 3})
    {
        root = new SoSeparator;
        // The fixture holds its own reference, so the graph outlives being detached from the view
        // in the destructor.
        root->ref();
        root->addChild(nodetest::squareCamera());
        auto* style = new SoDrawStyle;
        style->style = SoDrawStyle::POINTS;
        style->pointSize = 5;
        // The style has to come before the point set, since a node only affects what is traversed
        // after it.
        root->addChild(style);
        root->addChild(scene.root);
        view.area()->setBackgroundColor(SbColor(1, 1, 1));
        view.setScene(root);
    }
    ~PointRenderTest() override
    {
        // Detach first: the view is a member and is destroyed after this body, when the graph may
        // already be gone.
        view.setScene(nullptr);
        root->unref();
    }

    GlView view;
    nodetest::PointScene scene;
    SoSeparator* root = nullptr;
};

TEST_F(PointRenderTest, HiddenPointIsNotDrawnUntilShownAgain)
{
    Frame f = view.render();
    EXPECT_EQ(f.at(20, 50), kRed);
    EXPECT_EQ(f.at(50, 50), kGreen);
    EXPECT_EQ(f.at(80, 50), kBlue);
    EXPECT_EQ(f.at(50, 20), kWhite);
    // Remembered so that the last step can check that showing the point again restores every
    // pixel, not just the centre one.
    const int greenPixels = f.count(kGreen);
    // A point of size 5 covers about 5 x 5 = 25 pixels; 16 leaves room for differences in
    // rasterisation.
    EXPECT_GE(greenPixels, 16);
    EXPECT_EQ(f.count(kYellow), 0) << "point 3 lies behind point 1";

    // Editing one entry notifies the node, so the next render must not reuse what was drawn
    // before. Yellow appearing at the centre shows that the hidden point leaves no depth behind
    // either.
    scene.points->visIndex.set1Value(1, FALSE);
    f = view.render();
    EXPECT_EQ(f.count(kGreen), 0);
    EXPECT_EQ(f.at(50, 50), kYellow) << "a hidden point does not cover the one behind it";
    EXPECT_EQ(f.at(20, 50), kRed);
    EXPECT_EQ(f.at(80, 50), kBlue);

    scene.points->visIndex.set1Value(1, TRUE);
    f = view.render();
    EXPECT_EQ(f.at(50, 50), kGreen);
    EXPECT_EQ(f.count(kGreen), greenPixels);
}

TEST_F(PointRenderTest, RelabelledPointChangesColour)
{
    EXPECT_EQ(view.render().at(20, 50), kRed);
    // Position 0 now takes material 2, blue, while its coordinate stays. Points 0 and 2 are then
    // both blue and no red remains anywhere.
    scene.points->materialIndex.set1Value(0, 2);
    const Frame f = view.render();
    EXPECT_EQ(f.at(20, 50), kBlue);
    EXPECT_EQ(f.count(kRed), 0);
    EXPECT_EQ(f.at(50, 50), kGreen);
}

TEST_F(PointRenderTest, PositionsPastTheMaskAreShown)
{
    // One mask entry is left for four points. Entry 0 hides point 0, and positions 1 to 3, which
    // have no entry, count as visible.
    scene.points->visIndex.setNum(1);
    scene.points->visIndex.set1Value(0, FALSE);
    const Frame f = view.render();
    EXPECT_EQ(f.count(kRed), 0);
    EXPECT_EQ(f.at(50, 50), kGreen);
    EXPECT_EQ(f.at(80, 50), kBlue);
}

TEST_F(PointRenderTest, NegativeAndOutOfRangeEntriesAreSkipped)
{
    // One index below the range and one far above the four coordinates. Position 3 must still come
    // out yellow, so a skipped entry keeps its place and does not shift the materials of later
    // ones.
    scene.points->coordIndex.set1Value(1, -1);
    scene.points->coordIndex.set1Value(2, 1000000);
    const Frame f = view.render();
    EXPECT_EQ(f.at(20, 50), kRed);
    EXPECT_EQ(f.at(50, 50), kYellow);
    EXPECT_EQ(f.count(kGreen), 0);
    EXPECT_EQ(f.count(kBlue), 0);
}

TEST_F(PointRenderTest, MaterialBindings)
{
    // The field copies the values, so the temporary vector only has to live until the end of this
    // statement.
    scene.points->materialIndex.setValues(0, 4, std::vector<int32_t>{3, 3, 3, 3}.data());
    EXPECT_EQ(view.render().at(20, 50), kYellow);

    // With no material indices, the coordinate indices 0 to 3 choose the materials, which gives
    // the original colours back.
    scene.points->materialIndex.setNum(0);
    Frame f = view.render();
    EXPECT_EQ(f.at(20, 50), kRed) << "an empty materialIndex indexes by coordinate";
    EXPECT_EQ(f.at(50, 50), kGreen);
    EXPECT_EQ(f.at(80, 50), kBlue);

    // A single binding uses the first material, red, for all points, so the centre is red
    // whichever of its two points is in front.
    scene.binding->value = SoMaterialBinding::OVERALL;
    f = view.render();
    EXPECT_EQ(f.at(20, 50), kRed);
    EXPECT_EQ(f.at(50, 50), kRed);
    EXPECT_EQ(f.at(80, 50), kRed);
}

TEST_F(PointRenderTest, WithoutNormalsPointsAreUnlitBaseColours)
{
    // No light in the scene: lit points would be near black.
    EXPECT_EQ(view.render().at(80, 50), kBlue);

    auto* normal = new SoNormal;
    normal->vector = SbVec3f(0, 0, 1);
    auto* nb = new SoNormalBinding;
    nb->value = SoNormalBinding::OVERALL;
    // Both nodes go in front of the existing children, so that the point set finds the normal and
    // its binding in the state when it is reached.
    scene.root->insertChild(normal, 0);
    scene.root->insertChild(nb, 1);
    const Rgb lit = view.render().at(80, 50);
    EXPECT_NE(lit, kBlue) << "with normals the points are lit";
    EXPECT_LT(lit.b, 128);
}

TEST_F(PointRenderTest, PerPointNormalsFollowTheirIndices)
{
    auto* light = new SoDirectionalLight;
    // The light travels towards -z, away from the viewer, so normal 0, (0, 0, 1), faces it and
    // normal 1, (0, 0, -1), is turned away.
    light->direction = SbVec3f(0, 0, -1);
    auto* normal = new SoNormal;
    normal->vector.set1Value(0, SbVec3f(0, 0, 1));
    normal->vector.set1Value(1, SbVec3f(0, 0, -1));
    auto* nb = new SoNormalBinding;
    nb->value = SoNormalBinding::PER_VERTEX_INDEXED;
    scene.root->insertChild(light, 0);
    scene.root->insertChild(normal, 1);
    scene.root->insertChild(nb, 2);
    // Points 0 and 3 get the lit normal, points 1 and 2 the dark one. The outer points 0 and 2 are
    // the ones checked, as nothing overlaps them.
    scene.points->normalIndex.setValues(0, 4, std::vector<int32_t>{0, 1, 1, 0}.data());

    Frame f = view.render();
    EXPECT_GT(f.at(20, 50).r, 200) << "facing the light";
    EXPECT_LT(f.at(80, 50).b, 100) << "facing away";

    // Swaps the normals of points 0 and 2 through the indices alone, so bright and dark must
    // change sides.
    scene.points->normalIndex.set1Value(0, 1);
    scene.points->normalIndex.set1Value(2, 0);
    f = view.render();
    EXPECT_LT(f.at(20, 50).r, 100);
    EXPECT_GT(f.at(80, 50).b, 200);
}

// The separator's auto-cache hints after the point set, read by a callback
// node next to it.
struct CacheBits {
    // -1 marks a probe that has not run yet.
    int bits = -1;
};

// A callback node runs for other actions too, and the cache element belongs to the state of the
// render action, hence the type check. Reading the bits also clears them, so they are written back
// for the enclosing separator, which still needs them to decide about caching.
void readCacheBits(void* data, SoAction* action)
{
    if (!action->isOfType(SoGLRenderAction::getClassTypeId()))
        return;
    SoState* state = action->getState();
    const int bits = SoGLCacheContextElement::resetAutoCacheBits(state);
    SoGLCacheContextElement::setAutoCacheBits(state, bits);
    static_cast<CacheBits*>(data)->bits = bits;
}

TEST_F(PointRenderTest, HugePointSetsAskNotToBeCompiledIntoDisplayLists)
{
    CacheBits small, huge;
    auto* probe = new SoCallback;
    probe->setCallback(readCacheBits, &small);
    // Appended last, so the probe runs after the point set has left its hints.
    scene.root->addChild(probe);
    view.render();
    ASSERT_NE(small.bits, -1);
    EXPECT_TRUE(small.bits & SoGLCacheContextElement::DO_AUTO_CACHE);
    EXPECT_FALSE(small.bits & SoGLCacheContextElement::DONT_AUTO_CACHE);

    // Only entry 0 names a coordinate, the other 599999 are skipped. The hint must therefore
    // follow the number of indices, not the number of points drawn, and the image still shows just
    // the red point.
    std::vector<int32_t> many(600000, -1);
    many[0] = 0;
    scene.points->coordIndex.setValues(0, int(many.size()), many.data());
    probe->setCallback(readCacheBits, &huge);
    const Frame f = view.render();
    EXPECT_TRUE(huge.bits & SoGLCacheContextElement::DONT_AUTO_CACHE);
    EXPECT_EQ(f.at(20, 50), kRed);
    EXPECT_EQ(f.count(kGreen), 0);
}

// The cursor under the main window's second camera. The circle lies at the
// eye depth that window depth 0.1 maps to; its radius in pixels follows.
class CursorRenderTest : public testing::Test {
protected:
    static void SetUpTestSuite() { nodetest::initNodeClasses(); }

    // The returned root has no reference yet; the caller must ref it before use and unref it at
    // the end. The cursor comes after the camera in traversal order.
    static SoSeparator* cursorScene(SoCursor* cursor, SoPerspectiveCamera** camOut = nullptr)
    {
        auto* root = new SoSeparator;
        auto* cam = new SoPerspectiveCamera;
        cam->position = SbVec3f(0, 0, 5);
        cam->nearDistance = 0.1f;
        cam->farDistance = 10;
        root->addChild(cam);
        root->addChild(cursor);
        if (camOut)
            *camOut = cam;
        return root;
    }

    // Undoes the perspective depth mapping: window depth 0.1 is -0.8 in normalised coordinates, so
    // eyeZ = 2 / (9.9 * -0.8 - 10.1), about -0.111. Dividing by the tangent of half a 45 degree
    // view angle and by that depth gives about 1.088 pixels per unit of rad, so rad 20 becomes
    // 21.75 pixels.
    static double expectedPixelRadius(float rad)
    {
        const double n = 0.1, f = 10, ndc = 2 * 0.1 - 1;
        const double eyeZ = 2 * f * n / ((f - n) * ndc - (f + n));
        return 0.05 * rad / std::tan(M_PI / 8) / -eyeZ;
    }

    struct Ring {
        int pixels = 0;
        // minR starts huge and maxR at zero so that the first dark pixel replaces both. Without
        // one they keep these values, so check pixels first.
        double cx = 0, cy = 0, minR = 1e9, maxR = 0;
    };

    // Any nearly black pixel counts as part of the circle, which needs a light background.
    // Distances are taken from the expected centre, not the measured one, so a shifted circle also
    // spreads minR and maxR.
    static Ring findRing(const Frame& f, SbVec2s pos)
    {
        Ring ring;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (f.at(x, y).near(Rgb{0, 0, 0}, 40)) {
                    ++ring.pixels;
                    ring.cx += x;
                    ring.cy += y;
                    const double r = std::hypot(x - pos[0], y - pos[1]);
                    ring.minR = std::min(ring.minR, r);
                    ring.maxR = std::max(ring.maxR, r);
                }
        if (ring.pixels) {
            ring.cx /= ring.pixels;
            ring.cy /= ring.pixels;
        }
        return ring;
    }

    static void expectRing(const Frame& f, SbVec2s pos, float rad)
    {
        const double want = expectedPixelRadius(rad);
        const Ring ring = findRing(f, pos);
        // A circle one pixel wide has about 5.7 pixels per pixel of radius, and half of one about
        // 2.8, so a factor of 4 tells a closed circle from a broken one. A failure here leaves
        // only this helper; the calling test goes on.
        ASSERT_GT(ring.pixels, 4 * want) << "a closed circle of radius " << want;
        EXPECT_NEAR(ring.cx, pos[0], 1.0);
        EXPECT_NEAR(ring.cy, pos[1], 1.0);
        EXPECT_GT(ring.minR, want - 1.5);
        EXPECT_LT(ring.maxR, want + 1.5);
    }
};

TEST_F(CursorRenderTest, CircleIsDrawnOnlyWhileTheRadiusIsConnected)
{
    GlView view(160, 120);
    view.area()->setBackgroundColor(SbColor(1, 1, 1));
    auto* cursor = new SoCursor;
    SoSeparator* root = cursorScene(cursor);
    root->ref();
    view.setScene(root);
    cursor->pos = SbVec2s(70, 50);
    cursor->rad = 20;
    // The radius is already 20, so an empty frame here is due to the missing connection and not to
    // a zero size.
    EXPECT_EQ(findRing(view.render(), cursor->pos.getValue()).pixels, 0);

    // Serves only as the owner of a float field to connect from. It is never put in the scene, so
    // the test has to hold its reference.
    auto* source = new SoDrawStyle;
    source->ref();
    source->lineWidth = 20;
    cursor->rad.connectFrom(&source->lineWidth);
    expectRing(view.render(), SbVec2s(70, 50), 20);

    source->lineWidth = 10;
    cursor->pos = SbVec2s(40, 70);
    expectRing(view.render(), SbVec2s(40, 70), 10);

    // Drops the last reference. Destroying the node destroys its field, and that breaks the
    // connection from the other end.
    source->unref();
    EXPECT_FALSE(cursor->rad.isConnected()) << "the source is gone";
    EXPECT_EQ(findRing(view.render(), cursor->pos.getValue()).pixels, 0);

    view.setScene(nullptr);
    root->unref();
}

TEST_F(CursorRenderTest, PixelRadiusFollowsTheSmallerSideAndIgnoresTheCamera)
{
    auto* source = new SoDrawStyle;
    source->ref();
    source->lineWidth = 15;
    // Both windows have a smaller side of 120, so one expected radius, about 16.3 pixels for rad
    // 15, must fit both shapes.
    for (auto [w, h] : {std::pair{200, 120}, std::pair{120, 200}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        GlView view(w, h);
        view.area()->setBackgroundColor(SbColor(1, 1, 1));
        auto* cursor = new SoCursor;
        SoPerspectiveCamera* cam = nullptr;
        SoSeparator* root = cursorScene(cursor, &cam);
        root->ref();
        cursor->rad.connectFrom(&source->lineWidth);
        cursor->pos = SbVec2s(60, 55);
        view.setScene(root);
        expectRing(view.render(), SbVec2s(60, 55), 15);

        // Moving and turning the scene's camera must leave the circle where it was, in the same
        // size.
        cam->position = SbVec3f(3, -2, 1);
        cam->orientation = SbRotation(SbVec3f(0, 1, 0), 0.7f);
        expectRing(view.render(), SbVec2s(60, 55), 15);

        view.setScene(nullptr);
        root->unref();
    }
    // Released only after both rounds, since each round's cursor connects to it.
    source->unref();
}

}  // namespace
