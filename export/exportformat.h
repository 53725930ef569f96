// The export formats by name and file name, and one call that writes any.
#pragma once

#include "export/blockwriter.h"
#include "export/shownpoints.h"

#include <optional>
#include <string>

namespace ptxexport {

enum class Format { Ply, Las, Text };

// "ply", "las" or "txt".
std::optional<Format> formatNamed(const std::string& name);
// The format whose extension ends the file name (any case), if one does.
std::optional<Format> formatOfFile(const std::string& path);
const char* formatName(Format f);  // "PLY", "LAS", "text"
const char* extension(Format f);   // ".ply", ".las", ".txt"

bool writeExport(Format f, const std::string& path, const ShownPoints& points, WriteReport& report,
                 const Progress& progress = {});

}  // namespace ptxexport
