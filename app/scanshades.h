// The scan's own look of every shown point, for the colour modes: its
// intensity as a grey stretched between the 1st and 99th percentile of the
// shown points' intensities (so dark and bright scans are both readable),
// and a colour scan's red, green and blue. One byte per shown point, four
// for a colour scan. Built once per scan, on all cores.
#pragma once

#include "render/PointColours.h"

#include <cstdint>
#include <vector>

class ShownMap;
class ptx_master;

// The grey of an intensity between the stretch's ends: 0 at or below low,
// 255 at or above high, rounded in between; with low == high, 128 there.
// NaN gives 0.
struct IntensityStretch {
    float low = 0, high = 1;
    uint8_t grey(float v) const;
};

class ScanShades {
public:
    static constexpr double kLowFraction = 0.01, kHighFraction = 0.99;

    // For the shown points of map, over the scan's grid. A colour scan
    // whose intensities are all alike (one written by a tool that leaves
    // them out) takes its grey from the brightness of its colours instead.
    // threads 0: every core.
    void build(ptx_master& scan, const ShownMap& map, int threads = 0);

    bool built() const { return built_; }
    int count() const { return static_cast<int>(grey_.size()); }
    const std::vector<uint8_t>& grey() const { return grey_; }
    const std::vector<uint8_t>& rgb() const { return rgb_; }  // empty for a scan without colour
    IntensityStretch stretch() const { return stretch_; }
    bool greyFromColour() const { return greyFromColour_; }
    // What the point set draws from; valid while this lives unchanged.
    PointShades shades() const;
    std::size_t bytes() const { return grey_.capacity() + rgb_.capacity(); }

private:
    std::vector<uint8_t> grey_;
    std::vector<uint8_t> rgb_;
    IntensityStretch stretch_;
    bool greyFromColour_ = false;
    bool built_ = false;
    uint64_t id_ = 0;
};
