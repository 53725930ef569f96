// The label exports of the main window: one "%d 0" line per grid position
// after the header "0", with the class id of the shown point at each valid
// position and -20 elsewhere. Written whole or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class classify;
class ptx_master;

// classIdx: the class index of every shown point (numShown of them), shown
// point k being the k-th valid grid position. With onlyClass given only the
// points of that class keep their id. False (error says why) when the file
// could not be written; a file already at path is then left as it was.
bool exportLabels(const std::string& path, ptx_master& scan, const int32_t* classIdx, int numShown,
                  const classify& classes, std::optional<int> onlyClass, std::string& error);
