// The exports of the main window, each written whole or not at all. Labels:
// one "%d 0" line per grid position after the header "0", with the class id
// of the shown point at each valid position and -20 elsewhere. Heights: one
// "%f" line per grid position, the shown point's distance or -1.
#pragma once

#include "labelling/shownmap.h"
#include "scan/textout.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class classify;
class ptx_master;

// The valid positions of the scan (a shown point at each).
ShownMap validPositions(ptx_master& scan);

// classIdx: the class index of every shown point, shown point k being the
// k-th shown grid position. With onlyClass given only the points of that
// class keep their id. False (error says why) when the file could not be
// written; a file already at path is then left as it was.
bool exportLabels(const std::string& path, const ShownMap& grid, const int32_t* classIdx,
                  int numShown, const classify& classes, std::optional<int> onlyClass,
                  std::string& error);

// The same file from class ids: ids[c] is written for class index c, -20 for
// any other index. With cancel given, writing stops as soon as it turns true
// (error "cancelled"): no file is left and one already at path stays. A
// path the program named itself replaces only a regular file of this user
// (see ptxtext::named_by); error then says what else stands there.
bool writeLabelFile(const std::string& path, const ShownMap& grid, const int32_t* classIdx, int numShown,
                    const std::vector<int>& ids, std::string& error, const std::atomic<bool>* cancel = nullptr,
                    ptxtext::named_by who = ptxtext::named_by::person);

// distanceOf(k): the distance of shown point k from the plane. False (error
// says why) when the file could not be written; a file already at path is
// then left as it was.
bool exportHeights(const std::string& path, const ShownMap& grid,
                   const std::function<float(int)>& distanceOf, std::string& error);
