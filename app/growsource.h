// The open scan's grid as the "Grow" tool walks it: the grid map, the
// scanner's spacing and every normal, built on the first click and kept
// while the scan is open.
#pragma once

#include <memory>

struct GrowGrid;
class ShownMap;
class ptx_master;
class SoCoordinate3;

class GrowSource {
public:
    GrowSource();
    ~GrowSource();

    // Forgets what was built (another scan).
    void reset();
    // The grid of scan, whose shown points are shown's positions with the
    // coordinates of coords; built now when not yet built. Null without a
    // scan or points.
    const GrowGrid* get(const ptx_master* scan, const std::shared_ptr<const ShownMap>& shown,
                        const SoCoordinate3* coords);

private:
    std::unique_ptr<GrowGrid> grid_;
};
