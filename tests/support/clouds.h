// Point clouds and cameras shared by the tests of the scan's point set and
// the tools that look its points up.
#pragma once

#include "nodes/SoIndexedNew.h"

#include <Inventor/SbVec3f.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>

#include <cstdint>
#include <functional>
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

// As the main window fills it: coordIndex[i] = i, the class of each point,
// its visibility.
inline void fillPointSet(SoIndexedNew* points, int n, const std::function<int(int)>& classOf,
                         const std::function<bool(int)>& visible)
{
    points->coordIndex.setNum(n);
    points->materialIndex.setNum(n);
    points->visIndex.setNum(n);
    int32_t* ci = points->coordIndex.startEditing();
    int32_t* mi = points->materialIndex.startEditing();
    SbBool* vis = points->visIndex.startEditing();
    for (int i = 0; i < n; ++i) {
        ci[i] = i;
        mi[i] = classOf(i);
        vis[i] = visible(i) ? TRUE : FALSE;
    }
    points->coordIndex.finishEditing();
    points->materialIndex.finishEditing();
    points->visIndex.finishEditing();
}

}  // namespace testsupport
