// Shown points as LAS 1.4, point data record format 6 (7 for colour scans):
// coordinates at a scale of 0.0001 with offsets at the middle of the
// points' bounding box, intensity stretched from 0..1 to 16 bits, colour
// from 8 to 16 bits, and the class id as the classification byte. Ids 0 to
// 255 are written as they are; the points of other classes ("none" with
// its -20 among them) are classified 0, said once per class on standard
// error. The classes travel in two records of the header: the standard
// classification lookup (names cut to its 15 bytes) and a text record with
// every id and whole name.
#pragma once

#include "export/blockwriter.h"
#include "export/shownpoints.h"

#include <string>

namespace ptxexport {

constexpr double lasScale = 0.0001;

// Whole or not at all: false (report.error says why) leaves a file at path
// as it was. A point whose coordinates are not finite numbers cannot be
// written: the export is refused, naming it.
bool writeLas(const std::string& path, const ShownPoints& points, WriteReport& report,
              const Progress& progress = {});

}  // namespace ptxexport
