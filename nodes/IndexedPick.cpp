#include "nodes/IndexedPick.h"

#include "nodes/IndexedPickElement.h"
#include "screen/ScreenIndex.h"

#include <Inventor/SbLine.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/elements/SoCoordinateElement.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/elements/SoViewportRegionElement.h>

#include <algorithm>
#include <cmath>

IndexedPick::IndexedPick(SoRayPickAction* action)
    : action_(action), outer_(IndexedPickElement::get(action->getState()))
{
    IndexedPickElement::set(action_->getState(), this);
}

IndexedPick::~IndexedPick()
{
    IndexedPickElement::set(action_->getState(), outer_);
}

IndexedPick* IndexedPick::installedFor(const SoAction* action)
{
    return IndexedPickElement::get(action->getState());
}

bool IndexedPick::candidates(const ScreenIndex* index, const int32_t* coordIndex, SoRayPickAction* action,
                             std::vector<int32_t>& positions, bool coarse)
{
    positions.clear();
    if (!index)
        return false;
    SoState* state = action->getState();
    const ScreenIndex::View view = ViewKey::of(state);
    const SbViewVolume& vv = SoViewVolumeElement::get(state);
    const SbViewportRegion& vp = SoViewportRegionElement::get(state);
    const SbVec2s origin = vp.getViewportOriginPixels(), size = vp.getViewportSizePixels();

    // Where the ray meets the window: a point of it beyond the near plane,
    // projected as the index projects. The ray is in the node's object space.
    const SbLine& ray = action->getLine();
    const SbVec3f along = ray.getPosition() + ray.getDirection();
    const SbVec2s at = ScreenIndex::pixelOf(view.mvp, along, origin, size);
    SbVec3f dir;
    SoModelMatrixElement::get(state).multDirMatrix(ray.getDirection(), dir);
    dir.normalize();

    // The pick takes the points within a cone around the ray (a cylinder
    // for parallel views). Seen from the eye, its half-angle phi has
    // tan(phi) = radius * cos(t) / f, t the ray's angle off the view axis and
    // f the focal length in pixels; in the window it reaches out to
    // f * (tan(t + phi) - tan(t)) from the ray's pixel, on its far side.
    // Pixels that are not square stretch it either way.
    const double radius = action->getRadius();
    double fx = 1.0, fy = 1.0;
    if (size[0] > 0 && size[1] > 0 && vv.getWidth() > 0 && vv.getHeight() > 0) {
        fx = size[0] / vv.getWidth();
        fy = size[1] / vv.getHeight();
    }
    double reach;
    if (vv.getProjectionType() == SbViewVolume::PERSPECTIVE) {
        SbVec3f axis = vv.getProjectionDirection();
        axis.normalize();
        const double t = std::acos(std::clamp(static_cast<double>(dir.dot(axis)), -1.0, 1.0));
        const double near = std::max(vv.getNearDist(), 1e-30f);
        const double f = std::min(fx, fy) * near;
        const double phi = std::atan((radius * std::cos(t) * 1.01 + 1.0) / f);
        const double pi2 = 1.5707963267948966;
        reach = t + phi < pi2 - 1e-6 ? std::max(fx, fy) * near * (std::tan(t + phi) - std::tan(t)) : 1e9;
    } else {
        reach = radius * std::max(fx, fy) / std::min(fx, fy);
    }
    // Entries hold whole pixels (each within one pixel of its point on
    // either axis, the ray's pixel likewise): those clearly in or out by
    // their pixel are decided by it, the rest by their exact position.
    const double exact = reach * 1.001 + 0.5;
    const double slack = 2.0 * std::sqrt(2.0);
    const double in2 = coarse ? 1e300 : exact > slack ? (exact - slack) * (exact - slack) : -1.0;
    const double out = exact + slack;
    const double exact2 = exact * exact, out2 = out * out;
    const SbVec2d atExact = ScreenIndex::windowOf(view.mvp, along, origin, size);
    const SoCoordinateElement* ce = SoCoordinateElement::getInstance(state);
    const int32_t* ci = coordIndex;
    auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    index->forEachRun(clampInt(at[0] - out), clampInt(at[1] - out), clampInt(at[0] + out), clampInt(at[1] + out),
                      [&](int first, int last) {
                          for (int k = first; k < last; ++k) {
                              const ScreenIndex::Entry& e = (*index)[k];
                              const double dx = e.pixel[0] - at[0], dy = e.pixel[1] - at[1];
                              const double d2 = dx * dx + dy * dy;
                              if (d2 > out2)
                                  continue;
                              if (d2 > in2) {
                                  const SbVec2d w = ScreenIndex::windowOf(view.mvp, ce->get3(ci[e.position]),
                                                                          origin, size);
                                  const double ex = w[0] - atExact[0], ey = w[1] - atExact[1];
                                  if (ex * ex + ey * ey > exact2)
                                      continue;
                              }
                              positions.push_back(e.position);
                          }
                      });
    return true;
}
