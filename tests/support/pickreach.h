// Where a ray pick with a radius reaches, learned from a pick itself (its
// ray in world space and the view volume it was made from), and points
// placed around that boundary: on both sides of the cone (a cylinder for
// parallel views) and of the near and far planes. For tests of anything
// that must decide the boundary exactly as the pick does.
#pragma once

#include <Inventor/SbLine.h>
#include <Inventor/SbVec3f.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cmath>
#include <random>
#include <vector>

namespace testsupport {

struct PickReach {
    bool perspective = true;
    SbVec3f eye, axis;  // the view's projection point and direction
    SbVec3f start, dir; // the cone's apex (a point of the ray for parallel views), the ray's direction
    double slope = 0;   // tan of the cone's half-angle
    double cylinder = 0;
    double nearZ = 0, farZ = 0;  // depths of the planes along the view direction

    double reachAt(double along) const { return perspective ? slope * along : cylinder; }
    // How far w is from the ray, in units of the reach where it is (1 on
    // the boundary), and its depth.
    double edge(const SbVec3f& w) const
    {
        const SbVec3f off = w - start;
        const double along = off.dot(dir);
        return (off - dir * float(along)).length() / reachAt(along);
    }
    double depth(const SbVec3f& w) const { return (w - eye).dot(axis); }
};

// The reach of a pick at pixel `at` with radius r through camera (the camera
// is ref'd and unref'd here).
inline PickReach reachOf(SoCamera* camera, const SbViewportRegion& vp, SbVec2s at, float r)
{
    PickReach reach;
    auto* root = new SoSeparator;
    root->ref();
    root->addChild(camera);
    auto* probe = new SoCallback;
    probe->setCallback(
        [](void* data, SoAction* a) {
            if (!a->isOfType(SoRayPickAction::getClassTypeId()))
                return;
            auto* pick = static_cast<SoRayPickAction*>(a);
            auto* out = static_cast<PickReach*>(data);
            pick->setObjectSpace();
            const SbViewVolume& vv = SoViewVolumeElement::get(pick->getState());
            const SbVec2s size = pick->getViewportRegion().getViewportSizePixels();
            out->perspective = vv.getProjectionType() == SbViewVolume::PERSPECTIVE;
            out->eye = vv.getProjectionPoint();
            out->axis = vv.getProjectionDirection();
            out->axis.normalize();
            out->dir = pick->getLine().getDirection();
            out->dir.normalize();
            out->start = out->perspective ? out->eye : pick->getLine().getPosition();
            const double f = size[1] / double(vv.getHeight());
            out->slope = pick->getRadius() * out->dir.dot(out->axis) / (f * vv.getNearDist());
            out->cylinder = pick->getRadius() / f;
            out->nearZ = vv.getNearDist();
            out->farZ = vv.getNearDist() + vv.getDepth();
        },
        &reach);
    root->addChild(probe);
    SoRayPickAction pick(vp);
    pick.setRadius(r);
    pick.setPoint(at);
    pick.apply(root);
    root->unref();
    return reach;
}

// n points in world space: mostly within `spread` (relative) of the cone,
// cubed so that many lie very close to it, at depths between the planes;
// every fourth near the near plane, every fourth near the far plane, within
// 1 % of their depth.
inline std::vector<SbVec3f> aroundReach(const PickReach& reach, int n, unsigned seed, double spread = 0.02)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    SbVec3f u = reach.dir.cross(std::fabs(reach.dir[0]) < 0.9f ? SbVec3f(1, 0, 0) : SbVec3f(0, 1, 0));
    u.normalize();
    const SbVec3f v = reach.dir.cross(u);
    const double cosT = reach.dir.dot(reach.axis);
    const double startZ = reach.depth(reach.start);
    std::vector<SbVec3f> pts;
    for (int k = 0; k < n; ++k) {
        double z = reach.nearZ + (reach.farZ - reach.nearZ) * U(rng);
        if (k % 4 == 1)
            z = reach.nearZ * (1.0 + 0.02 * (U(rng) - 0.5));
        else if (k % 4 == 2)
            z = reach.farZ * (1.0 + 0.02 * (U(rng) - 0.5));
        const double along = (z - startZ) / cosT;
        const double q = 1.0 + (k % 4 == 3 ? 1.0 : spread) * std::pow(2.0 * U(rng) - 1.0, 3.0);
        const double a = 2.0 * M_PI * U(rng);
        pts.push_back(reach.start + reach.dir * float(along) +
                      (u * float(std::cos(a)) + v * float(std::sin(a))) * float(q * reach.reachAt(along)));
    }
    return pts;
}

}  // namespace testsupport
