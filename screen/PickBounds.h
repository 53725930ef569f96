// The ray pick's rule for points, with a margin: which points a pick with a
// radius certainly takes, which it certainly leaves, and which only its own
// exact tests (intersect, isBetweenPlanes) can decide. The pick takes a
// point when it lies within a cone around the pick's ray, apex at the eye,
// with tan(half-angle) = radius * cos(t) / f (t the ray's angle off the view
// axis, f the focal length in pixels; a cylinder of radius / f for parallel
// views), and between the near and far planes, perpendicular to the view
// axis. The margin covers the library's single-precision inputs (a few
// units in the last place of the largest coordinate involved) many times
// over; points within it are left to the pick.
//
// Made for one pick reaching one shape (the action's object space set up
// for it). Checks itself against the pick's own tests on probe points when
// made; where they disagree, or where the rule does not apply (clip planes
// in the state decide nothing here; pixels that are not square), every point
// is Undecided.
#pragma once

#include <Inventor/SbVec3f.h>

#include <algorithm>
#include <cmath>

class SoRayPickAction;

class PickBounds {
public:
    enum Verdict { Taken, Left, Undecided };
    // A point or direction in world space, in double precision.
    struct Vec {
        double x, y, z;
    };

    explicit PickBounds(SoRayPickAction* action);

    // p in the object space of the shape being picked. Inline: a paint step
    // asks it for every point under the brush.
    Verdict of(const SbVec3f& p) const
    {
        if (!usable_)
            return Undecided;
        const Vec w = identity_ ? Vec{p[0], p[1], p[2]} : toWorld(p);
        const double slack = kUlps * (scale_ + std::max({std::fabs(w.x), std::fabs(w.y), std::fabs(w.z)}));
        const Vec e{w.x - eye_.x, w.y - eye_.y, w.z - eye_.z};
        const double z = e.x * axis_.x + e.y * axis_.y + e.z * axis_.z;
        const double bandZ = slack + kDirection * (std::fabs(e.x) + std::fabs(e.y) + std::fabs(e.z));
        if (z < near_ - bandZ || z > far_ + bandZ)
            return Left;
        const Vec v = perspective_ ? e : Vec{w.x - origin_.x, w.y - origin_.y, w.z - origin_.z};
        const double along = v.x * dir_.x + v.y * dir_.y + v.z * dir_.z;
        if (perspective_ && !(along > 0))
            return Undecided;
        const Vec c{v.y * dir_.z - v.z * dir_.y, v.z * dir_.x - v.x * dir_.z, v.x * dir_.y - v.y * dir_.x};
        const double perp2 = c.x * c.x + c.y * c.y + c.z * c.z;
        const double reach = perspective_ ? tanHalf_ * along : cylinder_;
        // Twice the 1-norm of v bounds the distance along the ray plus the
        // distance from it.
        const double band = slack + 2.0 * kDirection * (std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z)) +
                            kSlope * reach;
        const double hi = reach + band, lo = reach - band;
        if (perp2 > hi * hi)
            return Left;
        if (!(lo > 0) || !(perp2 < lo * lo))
            return Undecided;
        return planesDecided_ && z > near_ + bandZ && z < far_ - bandZ ? Taken : Undecided;
    }

    // False when every point is Undecided.
    bool usable() const { return usable_; }

private:
    // 16 units in the last place of a float, per unit of magnitude.
    static constexpr double kUlps = 1.0 / (1 << 19);
    // The library's directions and slopes come from single-precision
    // values: relative errors of about 1e-7, allowed for ten times over.
    static constexpr double kDirection = 1e-6;
    static constexpr double kSlope = 1e-5;

    Vec toWorld(const SbVec3f& p) const;
    bool agrees(SoRayPickAction* action);

    bool usable_ = false;
    bool perspective_ = true;
    bool identity_ = true;    // the model matrix
    double model_[4][4] = {};
    Vec eye_{}, axis_{}, dir_{}, origin_{};  // world space; origin_: a point of the ray
    double tanHalf_ = 0, cylinder_ = 0;      // the cone's slope, or the cylinder's radius
    double near_ = 0, far_ = 0;
    bool planesDecided_ = true;              // no clip plane in the state
    double scale_ = 0;                       // largest coordinate of the view's own points
};
