// The view key read from real traversals: which changes of the camera, the
// viewport and the model count as a new view, for a picture (everything)
// and for window positions (near and far planes left out).
#include "screen/ViewKey.h"

#include <Inventor/SbViewVolume.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTranslation.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The setup of one traversal. The defaults are the view that the others are compared with; a test
// changes the fields it is about and lets keyOf() build the scene anew.
struct Shot {
    SbVec3f position{0, 0, 20};
    SbVec3f target{0, 0, 0};
    float nearDistance = 0.5f, farDistance = 50.0f;
    bool orthographic = false;
    SbViewportRegion vp{320, 240};
    SbVec3f shift{0, 0, 0};
};

// The key of a shape under the setup's camera, as a traversal gives it.
ViewKey keyOf(const Shot& s)
{
    auto* root = new SoSeparator;
    root->ref();
    SoCamera* cam = s.orthographic ? static_cast<SoCamera*>(new SoOrthographicCamera)
                                   : static_cast<SoCamera*>(new SoPerspectiveCamera);
    cam->position = s.position;
    // pointAt works from the current position, so it follows the assignment above.
    cam->pointAt(s.target);
    cam->nearDistance = s.nearDistance;
    cam->farDistance = s.farDistance;
    root->addChild(cam);
    // The translation stands between camera and callback, so it is part of the model matrix by the
    // time the key is read.
    auto* move = new SoTranslation;
    move->translation = s.shift;
    root->addChild(move);
    ViewKey key;
    auto* probe = new SoCallback;
    // The key can only be read while the traversal is at this node, as the state holds the camera,
    // viewport and model matrix just then. The lambda captures nothing, which setCallback needs
    // for a plain function pointer; key reaches it through data.
    probe->setCallback(
        [](void* data, SoAction* action) {
            if (action->isOfType(SoCallbackAction::getClassTypeId()))
                *static_cast<ViewKey*>(data) = ViewKey::of(action->getState());
        },
        &key);
    root->addChild(probe);
    SoCallbackAction action(s.vp);
    action.apply(root);
    root->unref();
    // The key is returned by value and does not depend on the scene released above.
    return key;
}

class ViewKeyTest : public testing::Test {
protected:
    static void SetUpTestSuite() { SoDB::init(); }
};

TEST_F(ViewKeyTest, WhatCountsAsANewView)
{
    struct Case {
        const char* name;
        std::function<void(Shot&)> change;
        // samePicture is the expected result of ==, samePlaces that of sameExceptNearFar(). The
        // two differ only for the near and far planes, which change a picture but not where a
        // point lands in the window.
        bool samePicture, samePlaces;
    };
    // The changes are small on purpose: a camera moved by 0.01 or a viewport one pixel wider is
    // already a new view. The moved viewport keeps its size, so the origin has to count as well.
    const std::vector<Case> cases = {
        {"the same camera traversed again", [](Shot&) {}, true, true},
        {"near plane moved", [](Shot& s) { s.nearDistance = 1.37f; }, false, true},
        {"far plane moved", [](Shot& s) { s.farDistance = 33.0f; }, false, true},
        {"camera moved", [](Shot& s) { s.position = SbVec3f(0, 0.01f, 20); }, false, false},
        {"camera turned", [](Shot& s) { s.target = SbVec3f(1, 0, 0); }, false, false},
        {"viewport resized", [](Shot& s) { s.vp = SbViewportRegion(321, 240); }, false, false},
        {"viewport moved", [](Shot& s) { s.vp.setViewportPixels(5, 0, 320, 240); }, false, false},
        {"model moved", [](Shot& s) { s.shift = SbVec3f(0, 0, 1); }, false, false},
        {"another projection", [](Shot& s) { s.orthographic = true; }, false, false},
    };
    const ViewKey before = keyOf(Shot());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh setup per case, so each change is compared with the defaults alone and changes
        // do not add up.
        Shot s;
        c.change(s);
        const ViewKey after = keyOf(s);
        // Both operators are checked, and the looser comparison in both directions, so an operator
        // that disagreed with its opposite or depended on the order would show.
        EXPECT_EQ(after == before, c.samePicture);
        EXPECT_EQ(after != before, !c.samePicture);
        EXPECT_EQ(after.sameExceptNearFar(before), c.samePlaces);
        EXPECT_EQ(before.sameExceptNearFar(after), c.samePlaces);
    }
}

// The products are those of the library's own view volume: a point lands
// where projectToScreen puts it.
TEST_F(ViewKeyTest, MatricesMapPointsAsTheCamerasViewVolume)
{
    for (bool ortho : {false, true}) {
        SCOPED_TRACE(ortho ? "orthographic" : "perspective");
        Shot s;
        s.orthographic = ortho;
        s.position = SbVec3f(3, 2, 15);
        // A shift other than zero makes the model matrix matter; without it, a key that left the
        // model out would pass.
        s.shift = SbVec3f(0.5f, -1, 0.25f);
        const ViewKey key = keyOf(s);
        // A second camera with the same settings, outside any scene, gives the expected values
        // independently of the traversal.
        auto* cam = ortho ? static_cast<SoCamera*>(new SoOrthographicCamera)
                          : static_cast<SoCamera*>(new SoPerspectiveCamera);
        cam->ref();
        cam->position = s.position;
        cam->pointAt(s.target);
        cam->nearDistance = s.nearDistance;
        cam->farDistance = s.farDistance;
        const SbViewVolume vv = cam->getViewVolume(s.vp.getViewportAspectRatio());
        // The view volume is held by value, so the camera can go.
        cam->unref();
        EXPECT_EQ(key.origin, s.vp.getViewportOriginPixels());
        EXPECT_EQ(key.size, s.vp.getViewportSizePixels());
        for (const SbVec3f& p : {SbVec3f(0, 0, 0), SbVec3f(1, 2, -3), SbVec3f(-2, 0.5f, 4)}) {
            // The view volume takes world points, the key's matrices the shape's own, so only the
            // first gets the shift. projectToScreen gives 0..1 where the matrix gives -1..1: 0.5
            // becomes (0.5 + 1) / 2 = 0.75.
            SbVec3f world = p + s.shift, screen, clip, eye;
            vv.projectToScreen(world, screen);
            key.mvp.multVecMatrix(p, clip);
            EXPECT_NEAR((clip[0] + 1) / 2, screen[0], 1e-5f);
            EXPECT_NEAR((clip[1] + 1) / 2, screen[1], 1e-5f);
            key.modelView.multVecMatrix(p, eye);
            // world is reused here for the result of going through the two matrices one after the
            // other, which must agree with mvp in a single step.
            key.projection.multVecMatrix(eye, world);
            EXPECT_NEAR(world[0], clip[0], 1e-5f) << "mvp is modelView x projection";
            EXPECT_NEAR(world[2], clip[2], 1e-5f);
        }
    }
}

}  // namespace
