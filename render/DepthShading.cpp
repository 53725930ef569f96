/*
 * Turns window depths back into eye distances and compares their logs around a pixel, so that the
 * same ratio of distances shades alike near and far.
 */
#include "render/DepthShading.h"

#include <cmath>

constexpr int DepthShading::kPairOffsets[DepthShading::kPairs][2];

double DepthShading::eyeDistance(double windowDepth) const
{
    const double span = depthFar - depthNear;
    // With limits 0 and 1, a window depth of 0.75 becomes 0.5 here; an empty depth range would
    // divide by zero, so it gives 0.
    const double ndc = span != 0 ? 2.0 * (windowDepth - depthNear) / span - 1.0 : 0.0;
    return perspective ? b / (ndc - a) : (ndc - a) / b;
}

float DepthShading::shadeAt(const float* depth, int w, int h, int x, int y) const
{
    const float own = depth[static_cast<long>(y) * w + x];
    if (own >= 1.0f)
        return 1.0f;
    const double logOwn = std::log(eyeDistance(own));
    double seen = 0;
    for (const auto& o : kPairOffsets) {
        const int dx = o[0] * radius, dy = o[1] * radius;
        const int x1 = x + dx, y1 = y + dy, x2 = x - dx, y2 = y - dy;
        if (x1 < 0 || x1 >= w || x2 < 0 || x2 >= w || y1 < 0 || y1 >= h || y2 < 0 || y2 >= h)
            continue;
        const float d1 = depth[static_cast<long>(y1) * w + x1];
        const float d2 = depth[static_cast<long>(y2) * w + x2];
        if (d1 >= 1.0f && d2 >= 1.0f)
            continue;
        if (d1 >= 1.0f || d2 >= 1.0f) {
            seen += silhouette;
            continue;
        }
        const double mean = 0.5 * (eyeDistance(d1) + eyeDistance(d2));
        if (mean > 0)
            seen += std::fmax(0.0, logOwn - std::log(mean));
    }
    // One silhouette pair at the default settings gives exp(-4 * 0.08), about 0.73; nothing seen
    // gives 1.
    return static_cast<float>(std::exp(-strength * seen));
}
