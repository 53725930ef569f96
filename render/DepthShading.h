// Depth shading (eye-dome lighting): a pass over a drawn frame's depth that
// darkens a pixel where nearby pixels lie nearer the eye than the surface
// through it would, so silhouettes, depth steps and creases show without
// normals or lights. Pairs of opposite neighbours are compared with the
// pixel: on any plane the pixel's eye distance is the harmonic mean of the
// pair's, never more than their mean, so flat surfaces keep their colour
// whatever their slant; a pair with one side on the background marks a
// silhouette. The neighbours lie a point's size away, so a point standing
// alone among gaps (both sides of every pair on the background) is no
// silhouette: sparse parts of a scan are not darkened all over.
//
// The GL pass and this reference compute the same shade; the reference is
// what tests hold the GL pass to.
#pragma once

struct DepthShading {
    // Normalised device depth of a point at eye distance z: a + b / z with a
    // perspective projection, a + b * z with an orthographic one; the
    // window depths lie in [depthNear, depthFar].
    bool perspective = true;
    double a = 0, b = 0;
    double depthNear = 0, depthFar = 1;

    int radius = 1;             // pixels from the pixel to each neighbour of a pair
    float strength = 4.0f;      // darkening per unit of log depth seen in front
    float silhouette = 0.08f;   // what a pair with one side on the background counts as

    // Eye distance of a window depth.
    double eyeDistance(double windowDepth) const;

    // The factor, in (0, 1], that pixel (x, y) of a w x h depth image (row 0
    // at the bottom, window depths, 1 for the background) is darkened by; 1
    // for background pixels. Pairs reaching outside the image count for
    // nothing.
    float shadeAt(const float* depth, int w, int h, int x, int y) const;

    // The four pairs: (dx, dy) and (-dx, -dy) times the radius.
    static constexpr int kPairs = 4;
    static constexpr int kPairOffsets[kPairs][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
};
