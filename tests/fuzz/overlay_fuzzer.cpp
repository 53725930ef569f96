// The line overlay reader on any text and point count: every segment it
// keeps joins two shown points, and a file it stops in says where.
#include "app/lineoverlay.h"
#include "tests/fuzz/fuzzfiles.h"

#include <cstdint>
#include <string>

using fuzzfiles::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first two bytes: how many points are shown.
    if (size < 2)
        return 0;
    const int numPoints = data[0] | (data[1] << 8);
    const std::string path = fuzzfiles::put("overlay.txt", data + 2, size - 2);
    const LineOverlay overlay = readLineOverlay(path, numPoints);
    check(overlay.opened, "the file was there");
    const std::vector<int32_t>& ci = overlay.coordIndex;
    check(ci.size() % 3 == 0, "three indices per segment");
    for (std::size_t k = 0; k < ci.size(); k += 3) {
        check(ci[k] >= 0 && ci[k] < numPoints && ci[k + 1] >= 0 && ci[k + 1] < numPoints,
              "segments join shown points");
        check(ci[k + 2] == -1, "each segment ends in -1");
    }
    check(overlay.error.empty() || overlay.error.find(path) != std::string::npos, "a fault names the file");
    return 0;
}
