/*
 * Decides from a few double-precision products whether a ray pick would take a point, so that the
 * pick's own tests are needed only near the limits. The constructor copies view, ray and model
 * matrix out of the action's state into world-space members, and of() works from those alone. Each
 * early return in the constructor leaves usable_ false, which makes of() answer Undecided. As the
 * last step agrees() compares of() with the action on probe points.
 */
#include "screen/PickBounds.h"

#include <Inventor/SbLine.h>
#include <Inventor/SbMatrix.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/elements/SoClipPlaneElement.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/elements/SoViewportRegionElement.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using V = PickBounds::Vec;
V sub(const V& a, const V& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V add(const V& a, const V& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V mul(const V& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(const V& a, const V& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double norm(const V& a) { return std::sqrt(dot(a, a)); }
double maxAbs(const V& a) { return std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)}); }
V unit(const V& a)
{
    // A zero vector comes back unchanged instead of being divided by zero.
    const double n = norm(a);
    return n > 0 ? mul(a, 1.0 / n) : a;
}
V of3(const SbVec3f& v) { return {v[0], v[1], v[2]}; }

}  // namespace

PickBounds::PickBounds(SoRayPickAction* action)
{
    SoState* state = action->getState();
    const SbViewVolume& vv = SoViewVolumeElement::get(state);
    const SbVec2s size = SoViewportRegionElement::get(state).getViewportSizePixels();
    if (size[0] <= 0 || size[1] <= 0 || !(vv.getWidth() > 0) || !(vv.getHeight() > 0))
        return;
    // Pixels per world unit on the near plane. The rule uses one radius in all directions, so the
    // two scales must agree to one part in a million.
    const double fx = size[0] / double(vv.getWidth()), fy = size[1] / double(vv.getHeight());
    if (std::fabs(fx - fy) > 1e-6 * std::max(fx, fy))
        return;
    perspective_ = vv.getProjectionType() == SbViewVolume::PERSPECTIVE;

    const SbMatrix& model = SoModelMatrixElement::get(state);
    identity_ = model == SbMatrix::identity();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            model_[i][j] = model[i][j];
    const SbLine& line = action->getLine();  // object space
    const V d = of3(line.getDirection());
    const SbVec3f& at = line.getPosition();
    origin_ = identity_ ? V{at[0], at[1], at[2]} : toWorld(at);
    // A direction takes only the upper 3 x 3 part of the matrix, with vectors as rows; the
    // translation in row 3 must stay out.
    dir_ = unit({d.x * model_[0][0] + d.y * model_[1][0] + d.z * model_[2][0],
                       d.x * model_[0][1] + d.y * model_[1][1] + d.z * model_[2][1],
                       d.x * model_[0][2] + d.y * model_[1][2] + d.z * model_[2][2]});
    eye_ = of3(vv.getProjectionPoint());
    axis_ = unit(of3(vv.getProjectionDirection()));
    near_ = vv.getNearDist();
    far_ = near_ + vv.getDepth();
    const double r = action->getRadius();
    if (perspective_) {
        const double cosT = dot(dir_, axis_);
        // A ray almost square to the view axis is refused; agrees() divides by this cosine.
        if (!(cosT > 1e-3) || !(near_ > 0))
            return;
        // fx * near_ is the focal length in pixels. With 1000 pixels over a width of 2, near 1,
        // radius 5 and a ray along the axis, the slope is 5 / 500 = 0.01, a reach of 1 at distance
        // 100.
        tanHalf_ = r * cosT / (fx * near_);
    } else {
        cylinder_ = r / fx;
    }
    const SoClipPlaneElement* clip = SoClipPlaneElement::getInstance(state);
    // With clip planes present of() can still say Left, but never Taken.
    planesDecided_ = !clip || clip->getNum() == 0;
    // Sets the width of the undecided band: 1000 here and a point coordinate of 1000 give a slack
    // of 2000 / 524288, about 0.004.
    scale_ = std::max(maxAbs(eye_), maxAbs(origin_)) +
             std::max({std::fabs(model_[3][0]), std::fabs(model_[3][1]), std::fabs(model_[3][2])});
    if (!std::isfinite(scale_) || !std::isfinite(tanHalf_) || !std::isfinite(cylinder_))
        return;
    // Must be set before the call: agrees() asks of(), which would otherwise answer Undecided for
    // each probe, and the check would pass without comparing anything.
    usable_ = true;
    usable_ = agrees(action);
}

PickBounds::Vec PickBounds::toWorld(const SbVec3f& p) const
{
    const double x = p[0], y = p[1], z = p[2];
    const auto& m = model_;
    const double w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
    // The division matters for projective matrices; a zero w leaves the coordinates undivided.
    const double s = w != 0 ? 1.0 / w : 1.0;
    return {(x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0]) * s,
            (x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1]) * s,
            (x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2]) * s};
}

bool PickBounds::agrees(SoRayPickAction* action)
{
    // Probes on either side of the cone or cylinder halfway between the
    // planes, and on the ray on either side of each plane: wherever this
    // rule decides one, the pick's own tests must say the same.
    const SbMatrix inverse = SoModelMatrixElement::get(action->getState()).inverse();
    const V& d = dir_;
    // The helper axis is switched when the ray runs close to x, so that the cross product does not
    // shrink to nearly zero.
    const V side = unit(cross(d, std::fabs(d.x) < 0.9 ? V{1, 0, 0} : V{0, 1, 0}));
    const V start = perspective_ ? eye_ : origin_;
    // Turns depth along the axis into distance along the ray: from the eye, depth 10 at a cosine
    // of 0.5 is 20.
    const double cosT = dot(d, axis_);
    // Distance along the ray to depth z from the eye.
    auto along = [&](double z) { return (z - dot(sub(start, eye_), axis_)) / cosT; };
    const double mid = along(0.5 * (near_ + far_));
    const double reach = perspective_ ? tanHalf_ * mid : cylinder_;
    const V centre = add(start, mul(d, mid));
    // A reach of 1 at distance 100 puts these at 0.98 and 1.12 from the ray. The added term keeps
    // the outer probe off the ray even for a tiny radius.
    std::vector<V> probes = {add(centre, mul(side, reach * 0.98)), add(centre, mul(side, reach * 1.02 + 1e-3 * mid)),
                             centre};
    for (double z : {near_, far_})
        for (double s : {0.98, 1.02})
            probes.push_back(add(start, mul(d, along(z * s))));
    for (const V& q : probes) {
        SbVec3f p;
        // Probes are built in world space, but both of() and the action expect object space.
        inverse.multVecMatrix(SbVec3f(float(q.x), float(q.y), float(q.z)), p);
        const Verdict v = of(p);
        // An undecided point is left to the pick anyway, so it cannot contradict it.
        if (v == Undecided)
            continue;
        const bool taken = action->intersect(p) && action->isBetweenPlanes(p);
        if (taken != (v == Taken))
            return false;
    }
    return true;
}
