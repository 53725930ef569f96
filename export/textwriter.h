// Shown points as text, one line per point: "x y z intensity label", the
// numbers as printf's "%f" writes them (six decimals) and the class id as
// "%d", the columns that the S3DIS and Semantic3D data sets use.
#pragma once

#include "export/blockwriter.h"
#include "export/shownpoints.h"

#include <string>

namespace ptxexport {

// Whole or not at all: false (report.error says why) leaves a file at path
// as it was.
bool writeText(const std::string& path, const ShownPoints& points, WriteReport& report,
               const Progress& progress = {});

}  // namespace ptxexport
