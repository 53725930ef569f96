/*
 * Builds arrow nodes and checks the child scene they make, the triangles it yields, their printed
 * output, bounding box and picking, all without a window. The fixture holds a reference to each
 * arrow until TearDown, so arrows outlive the short-lived roots they are put under. Geometry is
 * measured by gather, which runs a callback action over the arrow while onTriangle folds the
 * triangles into one Extent for each shape. Tests then look a shape up by its child position, so
 * they all rest on the order that the first test fixes.
 */
#include "nodes/SoArrow.h"
#include "tests/support/testsupport.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/SoPickedPoint.h>
#include <Inventor/SoFullPath.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoCone.h>
#include <Inventor/nodes/SoCylinder.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoRotation.h>
#include <Inventor/nodes/SoRotationXYZ.h>
#include <Inventor/nodes/SoScale.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTranslation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

using testsupport::Capture;

namespace {

class ArrowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SoDB::init();
        // The type id is badType until registration, so this keeps initClass from running twice;
        // it has to come after SoDB::init.
        if (SoArrow::getClassTypeId() == SoType::badType())
            SoArrow::initClass();
    }

    // Makes an arrow quietly and keeps a reference until the test ends.
    SoArrow* make(SbVec3f base, SbVec3f tip, float unit)
    {
        Capture quiet(1);
        SoArrow* a = new SoArrow(base, tip, unit);
        held.push_back(a);
        a->ref();
        return a;
    }

    // Drops the one reference taken for each held node. An arrow with no other owner is destroyed
    // here, together with the child scene that the tests' pointers lead into.
    void TearDown() override
    {
        for (SoNode* n : held)
            n->unref();
    }

    std::vector<SoNode*> held;
};

// Returns the arrow's one child, the group that tests index by position. The arrow must have built
// its scene first: one from createInstance has no child until it is traversed.
SoGroup* childScene(SoArrow* a)
{
    EXPECT_EQ(a->getChildren()->getLength(), 1);
    return static_cast<SoGroup*>((*a->getChildren())[0]);
}

// World-space extent of the triangles of each stock shape in the arrow's
// child scene, and their largest distance from the arrow's axis.
struct Extent {
    // The bounds start inverted, so the first vertex replaces both of them.
    SbVec3f lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
               std::numeric_limits<float>::max()};
    SbVec3f hi{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
               -std::numeric_limits<float>::max()};
    float radius = 0;
    float farAlong = -std::numeric_limits<float>::max();
    SbVec3f farPoint;  // the vertex farthest along the axis
};

// The caller sets the axis before the traversal, with axisDir of unit length. The keys are plain
// pointers without a reference, so the arrow must stay alive while they are used.
struct Gathered {
    SbVec3f axisFrom, axisDir;
    std::map<const SoNode*, Extent> byShape;
};

// Folds one triangle into the Extent of the shape being traversed. Each vertex is split along the
// axis: with axisFrom at the origin, axisDir +z and w = (0.2, 0, 1.5), along is 1.5, off is (0.2,
// 0, 0) and the distance from the axis is 0.2.
void onTriangle(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v1,
                const SoPrimitiveVertex* v2, const SoPrimitiveVertex* v3)
{
    Gathered* g = static_cast<Gathered*>(data);
    // The path tail is the stock shape itself and not the arrow, which keeps shaft, head and band
    // apart.
    Extent& e = g->byShape[action->getCurPathTail()];
    for (const SoPrimitiveVertex* v : {v1, v2, v3}) {
        SbVec3f w;
        // Vertices arrive in the shape's own space; the model matrix adds the arrow's translations
        // and rotations.
        action->getModelMatrix().multVecMatrix(v->getPoint(), w);
        for (int i = 0; i < 3; ++i) {
            e.lo[i] = std::min(e.lo[i], w[i]);
            e.hi[i] = std::max(e.hi[i], w[i]);
        }
        const SbVec3f rel = w - g->axisFrom;
        const float along = rel.dot(g->axisDir);
        const SbVec3f off = rel - g->axisDir * along;
        e.radius = std::max(e.radius, off.length());
        if (along > e.farAlong) {
            e.farAlong = along;
            e.farPoint = w;
        }
    }
}

// Measures an arrow in world space under a temporary root. The caller must hold its own reference,
// or the unref at the end would destroy the arrow along with the root.
Gathered gather(SoArrow* a)
{
    Gathered g;
    g.axisFrom = a->base;
    g.axisDir = a->tip - a->base;
    g.axisDir.normalize();
    SoSeparator* root = new SoSeparator;
    root->ref();
    root->addChild(a);
    SoCallbackAction action;
    action.addTriangleCallback(SoShape::getClassTypeId(), onTriangle, &g);
    action.apply(root);
    root->unref();
    return g;
}

void expectVec(const SbVec3f& got, const SbVec3f& want, float tol)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

TEST_F(ArrowTest, ChildSceneHoldsTheShapesInOrder)
{
    SoArrow* a = make(SbVec3f(1, 2, 3), SbVec3f(1, 2, 5), 0.1f);
    SoGroup* sep = childScene(a);
    ASSERT_TRUE(sep->isOfType(SoSeparator::getClassTypeId()));
    const SoType want[] = {
        SoTranslation::getClassTypeId(), SoScale::getClassTypeId(),       SoRotation::getClassTypeId(),
        SoRotationXYZ::getClassTypeId(), SoTranslation::getClassTypeId(), SoCylinder::getClassTypeId(),
        SoTranslation::getClassTypeId(), SoCone::getClassTypeId(),        SoTranslation::getClassTypeId(),
        SoDrawStyle::getClassTypeId(),   SoCylinder::getClassTypeId(),
    };
    ASSERT_EQ(sep->getNumChildren(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(sep->getChild(i)->getTypeId(), want[i]) << "position " << i;

    auto child = [&](int i) { return sep->getChild(i); };
    EXPECT_EQ(static_cast<SoTranslation*>(child(0))->translation.getValue(), SbVec3f(1, 2, 3));
    EXPECT_EQ(static_cast<SoScale*>(child(1))->scaleFactor.getValue(), SbVec3f(1, 1, 1));
    EXPECT_TRUE(static_cast<SoRotation*>(child(2))->rotation.getValue().equals(SbRotation::identity(), 1e-6f));
    EXPECT_EQ(static_cast<SoRotationXYZ*>(child(3))->axis.getValue(), SoRotationXYZ::X);
    // A quarter turn about x takes the y axis, along which stock cylinders and cones stand, onto
    // z.
    EXPECT_FLOAT_EQ(static_cast<SoRotationXYZ*>(child(3))->angle.getValue(), 1.5707964f);
    EXPECT_EQ(static_cast<SoTranslation*>(child(4))->translation.getValue(), SbVec3f(0, 1, 0));
    EXPECT_FLOAT_EQ(static_cast<SoCylinder*>(child(5))->radius.getValue(), 0.2f);
    EXPECT_FLOAT_EQ(static_cast<SoCylinder*>(child(5))->height.getValue(), 2.0f);
    // Translations add up inside the separator: 1 + 1 puts the head's centre at 2, and the later
    // -2 brings the band back to the base.
    EXPECT_EQ(static_cast<SoTranslation*>(child(6))->translation.getValue(), SbVec3f(0, 1, 0));
    EXPECT_FLOAT_EQ(static_cast<SoCone*>(child(7))->bottomRadius.getValue(), 0.4f);
    EXPECT_FLOAT_EQ(static_cast<SoCone*>(child(7))->height.getValue(), 0.8f);
    EXPECT_EQ(static_cast<SoTranslation*>(child(8))->translation.getValue(), SbVec3f(0, -2, 0));
    EXPECT_EQ(static_cast<SoDrawStyle*>(child(9))->style.getValue(), SoDrawStyle::LINES);
    EXPECT_FLOAT_EQ(static_cast<SoCylinder*>(child(10))->radius.getValue(), 0.4f);
    EXPECT_FLOAT_EQ(static_cast<SoCylinder*>(child(10))->height.getValue(), 0.2f);
    EXPECT_FLOAT_EQ(a->cylLength.getValue(), 0.1f);
}

// The head is 0.8 high and centred at 2, so it spans 1.6 to 2.4 and overlaps the end of the shaft.
// The tip at z = 1 has no part in these figures.
TEST_F(ArrowTest, DrawsShaftHeadAndBandAlongTheAxis)
{
    SoArrow* a = make(SbVec3f(0, 0, 0), SbVec3f(0, 0, 1), 0.1f);
    SoGroup* sep = childScene(a);
    const Gathered g = gather(a);
    const Extent& shaft = g.byShape.at(sep->getChild(5));
    const Extent& head = g.byShape.at(sep->getChild(7));
    const Extent& band = g.byShape.at(sep->getChild(10));
    const float tol = 1e-4f;

    EXPECT_NEAR(shaft.lo[2], 0.0f, tol);
    EXPECT_NEAR(shaft.hi[2], 2.0f, tol);
    EXPECT_NEAR(shaft.radius, 0.2f, tol);
    EXPECT_NEAR(head.lo[2], 1.6f, tol);
    EXPECT_NEAR(head.hi[2], 2.4f, tol);
    EXPECT_NEAR(head.radius, 0.4f, tol);
    EXPECT_NEAR(band.lo[2], -0.1f, tol);
    EXPECT_NEAR(band.hi[2], 0.1f, tol);
    EXPECT_NEAR(band.radius, 0.4f, tol);
}

// The apex lies 2.4 from the base towards the tip, however far away the tip is: base (1, 1, 1) and
// tip (1, 5, 1) give y = 1 + 2.4 = 3.4. The cases include the direction -z, opposite to the
// unrotated one, and a tip 0.001 away.
TEST_F(ArrowTest, HeadFollowsTheDirectionWhateverItsLength)
{
    struct Case {
        SbVec3f base, tip, apex;
    };
    const float d = 2.4f / std::sqrt(2.0f);
    const Case cases[] = {
        {SbVec3f(0, 0, 0), SbVec3f(1, 0, -1), SbVec3f(d, 0, -d)},
        {SbVec3f(0, 0, 0), SbVec3f(0, 0, -3), SbVec3f(0, 0, -2.4f)},
        {SbVec3f(1, 1, 1), SbVec3f(1, 5, 1), SbVec3f(1, 3.4f, 1)},
        {SbVec3f(-2, 0, 4), SbVec3f(-2, 0, 4.001f), SbVec3f(-2, 0, 6.4f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tip " << c.tip[0] << " " << c.tip[1] << " " << c.tip[2]);
        SoArrow* a = make(c.base, c.tip, 0.1f);
        const Gathered g = gather(a);
        const Extent& head = g.byShape.at(childScene(a)->getChild(7));
        expectVec(head.farPoint, c.apex, 1e-4f);
        const Extent& shaft = g.byShape.at(childScene(a)->getChild(5));
        EXPECT_NEAR(shaft.radius, 0.2f, 1e-4f);
        EXPECT_NEAR(shaft.farAlong, 2.0f, 1e-4f);
    }
}

// updateChildren prints when cylLength has changed since the last set-up and is silent otherwise.
// The length printed is the distance from base to tip, 5 for (3, 4, 0), not the drawn length.
TEST_F(ArrowTest, PrintsItsSetUpOnceAndAgainOnlyWhenTheBandChanges)
{
    Capture out(1);
    SoArrow* a = new SoArrow(SbVec3f(0, 0, 0), SbVec3f(3, 4, 0), 0.1f);
    a->ref();
    held.push_back(a);
    EXPECT_EQ(out.finish(), "uc\nlength: 5.000000\n");

    Capture again(1);
    a->updateChildren();
    EXPECT_EQ(again.finish(), "");

    a->cylLength = 0.25f;
    Capture changed(1);
    a->updateChildren();
    EXPECT_EQ(changed.finish(), "uc\nlength: 5.000000\n");
    EXPECT_FLOAT_EQ(static_cast<SoCylinder*>(childScene(a)->getChild(10))->height.getValue(), 0.5f);
    EXPECT_FLOAT_EQ(a->lastCylLength.getValue(), 0.25f);

    Capture still(1);
    a->updateChildren();
    EXPECT_EQ(still.finish(), "");
}

// The band reaches len to both sides of the base, even past the shaft's end at 2. At 0 it is flat
// but must still yield triangles, or the lookup with at would throw.
TEST_F(ArrowTest, BandFollowsCylLengthAfterAnUpdate)
{
    SoArrow* a = make(SbVec3f(0, 0, 0), SbVec3f(0, 0, 1), 0.1f);
    for (float len : {0.25f, 1.5f, 0.0f, 3.0f}) {
        SCOPED_TRACE(len);
        a->cylLength = len;
        {
            Capture quiet(1);
            a->updateChildren();
        }
        const Gathered g = gather(a);
        const Extent& band = g.byShape.at(childScene(a)->getChild(10));
        EXPECT_NEAR(band.lo[2], -len, 1e-4f);
        EXPECT_NEAR(band.hi[2], len, 1e-4f);
        EXPECT_NEAR(band.radius, 0.4f, 1e-4f);
    }
}

// The pad is a fifth of the distance from base to tip, not of the drawn length. From (2, 2, 2) to
// (-1, 6, 2) is 5, so the corners (-1, 2, 2) and (2, 6, 2) move out by 1 to (-2, 1, 1) and (3, 7,
// 3).
TEST_F(ArrowTest, BoundingBoxCoversTheEndPointsWithAFifthOfTheLength)
{
    struct Case {
        SbVec3f base, tip, lo, hi;
    };
    const Case cases[] = {
        {SbVec3f(0, 0, 0), SbVec3f(1, 0, 0), SbVec3f(-0.2f, -0.2f, -0.2f), SbVec3f(1.2f, 0.2f, 0.2f)},
        {SbVec3f(2, 2, 2), SbVec3f(-1, 6, 2), SbVec3f(-2, 1, 1), SbVec3f(3, 7, 3)},
    };
    for (const Case& c : cases) {
        SoArrow* a = make(c.base, c.tip, 0.1f);
        SoGetBoundingBoxAction action(SbViewportRegion(100, 100));
        Capture out(1);
        action.apply(a);
        // Coin's box cache decides how often it asks; each request says so.
        const std::string said = out.finish();
        EXPECT_FALSE(said.empty());
        // Steps by three characters, the length of one printed line, so stray output breaks the
        // match.
        for (size_t i = 0; i < said.size(); i += 3)
            EXPECT_EQ(said.substr(i, 3), "bb\n") << said;
        const SbBox3f box = action.getBoundingBox();
        expectVec(box.getMin(), c.lo, 1e-5f);
        expectVec(box.getMax(), c.hi, 1e-5f);
        expectVec(action.getCenter(), (c.lo + c.hi) * 0.5f, 1e-5f);
        expectVec(a->bboxCenter, (c.lo + c.hi) * 0.5f, 1e-5f);
    }
}

// The bounding box is ready at once, but the child scene is not: the traversal in gather builds it
// and prints the length sqrt(3).
TEST_F(ArrowTest, TypeSystemArrowHasDefaultsAndBuildsItsSceneOnDemand)
{
    SoArrow* a = static_cast<SoArrow*>(SoArrow::getClassTypeId().createInstance());
    ASSERT_NE(a, nullptr);
    a->ref();
    held.push_back(a);
    EXPECT_EQ(a->tip, SbVec3f(1, 1, 1));
    EXPECT_EQ(a->base, SbVec3f(0, 0, 0));
    EXPECT_FLOAT_EQ(a->unit, 0.1f);
    EXPECT_FLOAT_EQ(a->cylLength.getValue(), 1.0f);
    EXPECT_EQ(a->alternateRep.getValue(), nullptr);
    EXPECT_EQ(a->getChildren()->getLength(), 0);
    const float pad = 0.2f * std::sqrt(3.0f);
    expectVec(a->bbox.getMin(), SbVec3f(-pad, -pad, -pad), 1e-5f);
    expectVec(a->bbox.getMax(), SbVec3f(1 + pad, 1 + pad, 1 + pad), 1e-5f);

    Capture out(1);
    const Gathered g = gather(a);
    EXPECT_EQ(out.finish(), "uc\nlength: 1.732051\n");
    ASSERT_EQ(a->getChildren()->getLength(), 1);
    EXPECT_EQ(g.byShape.size(), 3u);
    const Extent& band = g.byShape.at(childScene(a)->getChild(10));
    EXPECT_NEAR(band.radius, 0.4f, 1e-4f);
}

TEST_F(ArrowTest, RayPickHitsTheShaftThroughTheChildScene)
{
    SoArrow* a = make(SbVec3f(0, 0, 0), SbVec3f(0, 0, 1), 0.1f);
    SoSeparator* root = new SoSeparator;
    root->ref();
    root->addChild(a);
    SoRayPickAction pick(SbViewportRegion(100, 100));
    // The ray runs along -x at z = 1, halfway up the shaft and clear of both head and band, so it
    // meets the surface at the shaft's radius, x = 0.2.
    pick.setRay(SbVec3f(5, 0, 1), SbVec3f(-1, 0, 0));
    pick.apply(root);
    const SoPickedPoint* hit = pick.getPickedPoint();
    ASSERT_NE(hit, nullptr);
    expectVec(hit->getPoint(), SbVec3f(0.2f, 0, 1), 1e-4f);
    const SoPath* path = hit->getPath();
    // The public path ends at the arrow; the full one goes on to the shaft.
    EXPECT_EQ(path->getTail(), a);
    EXPECT_EQ(static_cast<const SoFullPath*>(path)->getTail(), childScene(a)->getChild(5));
    root->unref();
}

// The field gets the existing child group itself and not a copy, so a change made through it would
// reach the arrow's own scene.
TEST_F(ArrowTest, AlternateRepIsTheChildScene)
{
    SoArrow* a = make(SbVec3f(0, 0, 0), SbVec3f(0, 1, 0), 0.1f);
    a->generateAlternateRep();
    EXPECT_EQ(a->alternateRep.getValue(), childScene(a));
    a->clearAlternateRep();
    EXPECT_EQ(a->alternateRep.getValue(), nullptr);
}

}  // namespace
