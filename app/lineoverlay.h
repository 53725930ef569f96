// The line overlay file: whitespace-separated integers N, then for each
// group g < N a count c and c point indices, each joined to point g.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LineOverlay {
    // Line set coordinate indices: g, v, -1 per segment, in file order.
    std::vector<int32_t> coordIndex;
    // Empty when the whole file was read; otherwise what was wrong, naming
    // the file. The segments before the fault are kept.
    std::string error;
    bool opened = false;
};

// numPoints: how many points are shown; indices outside them are refused.
LineOverlay readLineOverlay(const std::string& path, int numPoints);
