// "Visible only": a tool labels a point only where it can be seen in the
// current view, its eye depth within `depth` (scan units) of the nearest
// shown point covering its pixel at the drawn point size. The tolerance keeps
// a surface seen at a grazing angle from being cut to single points. Hidden
// points occlude nothing. The window owns one for all tools; they read it at
// every step.
#pragma once

struct VisibleOnly {
    bool on = false;
    float depth = 0.05f;
};
