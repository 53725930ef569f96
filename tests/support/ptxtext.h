// Small PTX and label file texts, as the tests of every folder write them.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Lines 3 to 10 of a PTX file: scanner at the origin, identity transform.
inline const char* plainPose()
{
    return "0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
}

// A PTX text: the grid size, the plain pose and the given point lines.
inline std::string ptx(int rows, int cols, const std::vector<std::string>& lines)
{
    std::string s = std::to_string(rows) + "\n" + std::to_string(cols) + "\n" + plainPose();
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// A label file: the header "0", then "id 0" per grid position.
inline std::string labels(const std::vector<int>& ids)
{
    std::string s = "0\n";
    for (int id : ids)
        s += std::to_string(id) + " 0\n";
    return s;
}

}  // namespace testsupport
