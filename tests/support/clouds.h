// Point clouds and cameras shared by the tests of the screen index, the scan's
// point set and the tools that look its points up.
#pragma once

#include "screen/ScreenIndex.h"

#include <Inventor/SbVec3f.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTranslation.h>

#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

// n points spread evenly over the cube of half side `half` around the origin.
inline std::vector<SbVec3f> randomCloud(int n, float half, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-half, half);
    std::vector<SbVec3f> pts(static_cast<std::size_t>(n));
    for (SbVec3f& p : pts)
        p.setValue(u(rng), u(rng), u(rng));
    return pts;
}

inline SoPerspectiveCamera* perspectiveAt(const SbVec3f& eye, const SbVec3f& target, float nearDistance = 0.5f,
                                          float farDistance = 50.0f, float heightAngle = 0.785398f)
{
    auto* cam = new SoPerspectiveCamera;
    cam->position = eye;
    cam->pointAt(target);
    cam->nearDistance = nearDistance;
    cam->farDistance = farDistance;
    cam->heightAngle = heightAngle;
    return cam;
}

// The view of a shape under a camera (moved by shift), read from a real
// traversal. Takes the camera over.
inline ScreenIndex::View viewThrough(SoCamera* camera, const SbViewportRegion& vp,
                                     const SbVec3f& shift = SbVec3f(0, 0, 0))
{
    SoSeparator* root = new SoSeparator;
    root->ref();
    root->addChild(camera);
    auto* move = new SoTranslation;
    move->translation = shift;
    root->addChild(move);
    ScreenIndex::View view;
    auto* probe = new SoCallback;
    probe->setCallback(
        [](void* data, SoAction* action) {
            if (action->isOfType(SoCallbackAction::getClassTypeId()))
                *static_cast<ScreenIndex::View*>(data) = ViewKey::of(action->getState());
        },
        &view);
    root->addChild(probe);
    SoCallbackAction action(vp);
    action.apply(root);
    root->unref();
    return view;
}

// Every coordinate in turn, with no coordIndex.
inline ScreenIndex::Points pointsOf(const std::vector<SbVec3f>& pts, uint64_t key = 1)
{
    ScreenIndex::Points p;
    p.coords = pts.data();
    p.numCoords = static_cast<int>(pts.size());
    p.key = key;
    return p;
}

}  // namespace testsupport
