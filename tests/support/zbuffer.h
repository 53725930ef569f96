// The oracle of what can be seen: the depth buffer of drawing every shown
// point as a square of the drawn size, worked out point by point and pixel by
// pixel from each point's exact window position, with none of the depth
// map's tables or atomics. Window positions and eye depths are the screen
// index's (tested against the library's own transform).
#pragma once

#include "screen/ScreenIndex.h"

#include <Inventor/SbBasic.h>
#include <Inventor/SbVec2s.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace testsupport {

class ZBuffer {
public:
    // Position i is drawn unless i < masked and !shown[i].
    ZBuffer(const ScreenIndex::Points& points, const ScreenIndex::View& view, const SbBool* shown, int masked,
            float pointSize)
        : view_(view)
    {
        const int w = std::max<int>(view.size[0], 0), h = std::max<int>(view.size[1], 0);
        depth_.assign(static_cast<std::size_t>(w) * h, std::numeric_limits<float>::infinity());
        const double s = std::max(1.0f, std::round(pointSize));
        index_.update(points, view);
        for (int k = 0; k < index_.size(); ++k) {
            const ScreenIndex::Entry& e = index_[k];
            if (e.position < masked && !shown[e.position])
                continue;
            if (!inside(e.pixel))
                continue;
            const int c = points.coordIndex ? points.coordIndex[e.position] : e.position;
            SbVec2d at = ScreenIndex::windowOf(view.mvp, points.coords[c], view.origin, view.size);
            // Truncation puts (-1, 0) on pixel 0: the point is taken as lying
            // on that pixel's lower edge.
            for (int a = 0; a < 2; ++a)
                if (e.pixel[a] == 0 && at[a] < 0)
                    at[a] = 0;
            // Pixel c is covered when its centre lies in (x - s/2, x + s/2].
            auto covers = [&](double x, int pixel) { return x - s / 2 < pixel + 0.5 && pixel + 0.5 <= x + s / 2; };
            for (int y = 0; y < h; ++y) {
                if (!covers(at[1], y + view.origin[1]))
                    continue;
                for (int x = 0; x < w; ++x)
                    if (covers(at[0], x + view.origin[0])) {
                        float& d = depth_[static_cast<std::size_t>(y) * w + x];
                        d = std::min(d, e.depth);
                    }
            }
        }
    }

    // Nearest eye depth at a window pixel; +inf where none and outside.
    float at(const SbVec2s& p) const
    {
        if (!inside(p))
            return std::numeric_limits<float>::infinity();
        return depth_[static_cast<std::size_t>(p[1] - view_.origin[1]) * view_.size[0] + (p[0] - view_.origin[0])];
    }

    // Whether each position can be seen: placed by the index, its pixel in
    // the viewport, its depth within tolerance of the nearest there.
    std::vector<bool> visible(int numPositions, float tolerance) const
    {
        std::vector<bool> seen(static_cast<std::size_t>(numPositions), false);
        for (int k = 0; k < index_.size(); ++k) {
            const ScreenIndex::Entry& e = index_[k];
            if (e.position < numPositions && inside(e.pixel) && e.depth <= at(e.pixel) + tolerance)
                seen[static_cast<std::size_t>(e.position)] = true;
        }
        return seen;
    }

private:
    bool inside(const SbVec2s& p) const
    {
        return p[0] >= view_.origin[0] && p[1] >= view_.origin[1] && p[0] < view_.origin[0] + view_.size[0] &&
               p[1] < view_.origin[1] + view_.size[1];
    }

    ScreenIndex::View view_;
    ScreenIndex index_;
    std::vector<float> depth_;
};

}  // namespace testsupport
