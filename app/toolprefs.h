// What the tools keep between runs: the brush's size, the plane's "Max
// Distance", Grow's settings and "Visible only" with its "Depth". A value the store lacks, or holds out of
// range or not as a number, is the default.
#pragma once

#include "planar/regiongrow.h"
#include "select/VisibleOnly.h"

class QSettings;

struct ToolPrefs {
    static constexpr int kMaxBrush = 100;        // pixels, the slider's end
    static constexpr double kMaxDistance = 100000.0;  // "Max Distance"'s end
    static constexpr double kMaxDepth = 1000.0;       // "Depth"'s end

    int brushSize = 10;
    double planeDistance = 0.1;
    GrowSettings grow;
    VisibleOnly visible;

    static ToolPrefs read(QSettings& store);
    void write(QSettings& store) const;
    bool operator==(const ToolPrefs& o) const;
};
