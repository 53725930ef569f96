// Shown points as binary little-endian PLY, one vertex per point: x, y, z
// (double: georeferenced coordinates keep their millimetres), intensity
// (float), red, green, blue (uchar, colour scans only), label (int, the
// class id) and row, col (int, the grid position, so that a file can be
// mapped back onto the scan). The header names the classes in comments.
#pragma once

#include "export/blockwriter.h"
#include "export/shownpoints.h"

#include <string>

namespace ptxexport {

// Whole or not at all: false (report.error says why) leaves a file at path
// as it was.
bool writePly(const std::string& path, const ShownPoints& points, WriteReport& report,
              const Progress& progress = {});

}  // namespace ptxexport
