// Point clouds and cameras shared by the tests of the screen index, the scan's
// point set and the tools that look its points up.
#pragma once

#include <Inventor/SbVec3f.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>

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

}  // namespace testsupport
