// The pick's rule with a margin against the pick's own tests as the oracle:
// a point called Taken must be one intersect and isBetweenPlanes both take,
// one called Left one they do not; near the boundary points are Undecided.
#include "screen/PickBounds.h"
#include "tests/support/clouds.h"
#include "tests/support/pickreach.h"

#include <Inventor/SoDB.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoClipPlane.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Counts from one probe of a scene. A probed point adds to exactly one of taken, left and
// undecided, so total() is the number of points judged; it stays 0 if the pick never reached the
// callback. The other two counts are subsets: wrong of the taken and left points, wide of the
// undecided ones.
struct Tally {
    int taken = 0, left = 0, undecided = 0;
    int wrong = 0;  // a verdict the pick's own tests contradict
    int wide = 0;   // undecided points clearly away from the boundary
    bool usable = false;
    int total() const { return taken + left + undecided; }
};

// Inside the pick's traversal: each of the points (world space) judged
// both ways, in the shape's object space.
struct Probe {
    // Both pointers are borrowed from locals of probe(), which outlive the apply() call that uses
    // them.
    const testsupport::PickReach* reach = nullptr;
    const std::vector<SbVec3f>* points = nullptr;
    Tally tally;

    // SoCallback calls this for whatever action traverses the node, so the type is checked before
    // the cast. data is the Probe handed to setCallback.
    static void callback(void* data, SoAction* a)
    {
        if (a->isOfType(SoRayPickAction::getClassTypeId()))
            static_cast<Probe*>(data)->run(static_cast<SoRayPickAction*>(a));
    }

    void run(SoRayPickAction* action)
    {
        // intersect and isBetweenPlanes below are given object-space points, so the pick's ray is
        // first brought into the space of the model matrix at this node.
        action->setObjectSpace();
        const PickBounds bounds(action);
        tally.usable = bounds.usable();
        // The points are made in world space; the inverse model matrix takes them to where the ray
        // now is. reach, in contrast, is asked about the world-space w.
        const SbMatrix toObject = SoModelMatrixElement::get(action->getState()).inverse();
        const double r = action->getRadius();
        for (const SbVec3f& w : *points) {
            SbVec3f p;
            toObject.multVecMatrix(w, p);
            const bool truth = action->intersect(p) && action->isBetweenPlanes(p);
            switch (bounds.of(p)) {
            case PickBounds::Taken:
                ++tally.taken;
                tally.wrong += truth ? 0 : 1;
                break;
            case PickBounds::Left:
                ++tally.left;
                tally.wrong += truth ? 1 : 0;
                break;
            case PickBounds::Undecided: {
                ++tally.undecided;
                // Within 0.05 pixels of the cone or 0.01 % of a plane's
                // distance: the margin is thin.
                const double z = reach->depth(w);
                // edge() is 1 on the cone, so its distance from 1 times the radius is in pixels:
                // at radius 10 an edge of 1.02 is 0.2 pixels off and no longer thin. The point
                // must also be clear of both planes, at far distance 60 by more than 0.006. At
                // radius 0 the product cannot exceed 0.05, so wide stays 0.
                if (std::fabs(reach->edge(w) - 1.0) * r > 0.05 &&
                    std::min(std::fabs(z - reach->nearZ) / reach->nearZ, std::fabs(z - reach->farZ) / reach->farZ) >
                        1e-4)
                    ++tally.wide;
                break;
            }
            }
        }
    }
};

// The nodes come from factories because the unref in probe() gives up the scene after one use,
// while a case is probed for 16 pairs of radius and pointer. camera() is even called twice per
// probe, once for the reach and once for the scene, so it must return an equal camera on both
// calls.
struct Case {
    std::string name;
    std::function<SoCamera*()> camera;
    std::function<SoNode*()> above;  // between the camera and the shape; may be null
    bool decides;                    // the rule applies: few points left to the pick
};

Tally probe(const Case& c, float radius, SbVec2s at, const SbViewportRegion& vp, unsigned seed)
{
    const testsupport::PickReach reach = testsupport::reachOf(c.camera(), vp, at, radius);
    const std::vector<SbVec3f> points = testsupport::aroundReach(reach, 20000, seed);
    auto* root = new SoSeparator;
    root->ref();
    // Traversal state builds up in child order: the callback comes last so that the camera and the
    // transform or clip plane are in effect when it runs.
    root->addChild(c.camera());
    if (c.above)
        root->addChild(c.above());
    Probe probe;
    probe.reach = &reach;
    probe.points = &points;
    auto* node = new SoCallback;
    node->setCallback(Probe::callback, &probe);
    root->addChild(node);
    SoRayPickAction pick(vp);
    pick.setPickAll(TRUE);
    pick.setRadius(radius);
    pick.setPoint(at);
    // The callback runs inside this call, so the tally is complete when it returns and root can be
    // released.
    pick.apply(root);
    root->unref();
    return probe.tally;
}

SoCamera* ortho(const SbVec3f& at, const SbVec3f& target, float height)
{
    auto* cam = new SoOrthographicCamera;
    // pointAt turns the camera from where it stands, so the position has to be set first.
    cam->position = at;
    cam->pointAt(target);
    cam->height = height;
    cam->nearDistance = 2.0f;
    cam->farDistance = 60.0f;
    return cam;
}

class PickBoundsTest : public testing::Test {
protected:
    // Inventor must be initialised before the first node or action is made; the suite does it
    // once.
    static void SetUpTestSuite() { SoDB::init(); }
};

TEST_F(PickBoundsTest, NeverContradictsThePickAndLeavesItOnlyTheEdge)
{
    using testsupport::perspectiveAt;
    const std::vector<Case> cases = {
        {"perspective", [] { return perspectiveAt({1, 2, 18}, {0, 0, 0}, 2.0f, 60.0f); }, nullptr, true},
        {"wide angle", [] { return perspectiveAt({0, -3, 12}, {0, 0, 0}, 1.0f, 80.0f, 1.4f); }, nullptr, true},
        {"orthographic", [] { return ortho({2, 1, 18}, {0, 0, 0}, 16.0f); }, nullptr, true},
        {"moved, turned and stretched shape", [] { return perspectiveAt({1, 2, 18}, {0, 0, 0}, 2.0f, 60.0f); },
         [] {
             auto* t = new SoTransform;
             t->translation.setValue(3, -2, 1);
             t->rotation.setValue(SbVec3f(1, 2, 3), 0.7f);
             // The uneven scale makes the round pick cone elliptical in object space, so a rule
             // that took one radius for all directions would give wrong verdicts here.
             t->scaleFactor.setValue(2.0f, 0.5f, 1.5f);
             return t;
         },
         true},
        {"far from the origin", [] { return perspectiveAt({1e5f, 2e5f, 18}, {1e5f, 2e5f, 0}, 2.0f, 60.0f); },
         nullptr, false},
        {"a clip plane", [] { return perspectiveAt({1, 2, 18}, {0, 0, 0}, 2.0f, 60.0f); },
         [] {
             auto* clip = new SoClipPlane;
             // The plane is x = -1 and keeps the side where x is larger, so it cuts through the
             // view.
             clip->plane.setValue(SbPlane(SbVec3f(1, 0, 0), -1.0f));
             return clip;
         },
         false},
    };
    const SbViewportRegion vp(800, 600);
    const std::vector<SbVec2s> pointers = {SbVec2s(400, 300), SbVec2s(0, 0), SbVec2s(799, 599), SbVec2s(650, 80)};
    unsigned seed = 1;
    for (const Case& c : cases) {
        for (float radius : {0.0f, 1.0f, 10.0f, 100.0f}) {
            for (const SbVec2s& at : pointers) {
                SCOPED_TRACE(testing::Message() << c.name << ", radius " << radius << " at " << at[0] << ","
                                                << at[1]);
                // A new seed per probe gives each combination its own points, yet the same ones on
                // every run, so a failure can be repeated.
                const Tally t = probe(c, radius, at, vp, seed++);
                ASSERT_EQ(t.total(), 20000);
                EXPECT_EQ(t.wrong, 0);
                EXPECT_TRUE(t.usable) << "the probes agreed with the pick";
                // Cases that do not decide still have to be free of wrong verdicts; only the share
                // of undecided points is left open. Far from the origin, at y = 2e5, neighbouring
                // floats are 1/64 apart, too coarse to ask for a thin margin.
                if (c.decides) {
                    // At radius 0 the pick has no width for points to fall within, so no number of
                    // taken points is asked for.
                    if (radius > 0) {
                        EXPECT_GT(t.taken, 2000);
                    }
                    EXPECT_GT(t.left, 2000);
                    EXPECT_EQ(t.wide, 0) << "only points at the boundary are left to the pick";
                }
                if (c.name == "a clip plane") {
                    EXPECT_EQ(t.taken, 0) << "clip planes are the pick's to decide";
                }
            }
        }
    }
}

TEST_F(PickBoundsTest, PixelsThatAreNotSquareLeaveEverythingToThePick)
{
    const Case c{"stretched",
                 [] {
                     SoCamera* cam = testsupport::perspectiveAt({1, 2, 18}, {0, 0, 0}, 2.0f, 60.0f);
                     // LEAVE_ALONE keeps the camera's own aspect ratio instead of fitting it to
                     // the 2:1 viewport. A radius in pixels then spans different world lengths
                     // across and up, and the rule must give no verdict at all.
                     cam->viewportMapping = SoCamera::LEAVE_ALONE;
                     return cam;
                 },
                 nullptr, false};
    const Tally t = probe(c, 10.0f, SbVec2s(300, 200), SbViewportRegion(800, 400), 7);
    EXPECT_FALSE(t.usable);
    EXPECT_EQ(t.undecided, t.total());
}

}  // namespace
