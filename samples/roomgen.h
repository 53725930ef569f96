// A deterministic synthetic room scan: floor, four walls with a window and a
// door opening, ceiling, a table, two chairs, a cabinet and a floor lamp,
// seen from a scanner standing in the room at 1.5 m. Rows step the azimuth
// around the scanner, columns the elevation from 60 degrees below the
// horizon up to the zenith. Rays through the openings, and a few random
// positions, give no return ("0 0 0 0").
#pragma once

#include <string>

namespace roomgen {

enum class scan_kind { intensity, colour };
enum class label_set { full, partial };

// Class ids written to label files; they match samples/classes.txt.
enum class_id : int {
    no_return = -20,
    floor_id = 1,
    wall_id = 2,
    ceiling_id = 3,
    table_id = 4,
    chair_id = 5,
    cabinet_id = 6,
    lamp_id = 7,
};

// Writes the scan as PTX text. false (errno set) when the file cannot be
// written; the file is then left as it was.
bool write_room_scan(const std::string& path, int rows, int cols, scan_kind kind);

// Writes the label file of that scan: every point's class (full), or only
// floor and walls with every other point -20 (partial).
bool write_room_labels(const std::string& path, int rows, int cols, label_set which);

// The class of grid position (row, col) of a rows x cols room scan.
int room_class(int rows, int cols, int row, int col);

}  // namespace roomgen
