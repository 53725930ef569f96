/*
 * Ties each export format to its name and file ending, and passes an export on to the writer for
 * its format. The endings are spelled only in extension(): formatNamed compares with them, and
 * formatOfFile goes through formatNamed. A new format needs an entry in the array and a case in
 * each switch.
 */
#include "export/exportformat.h"

#include "export/laswriter.h"
#include "export/plywriter.h"
#include "export/textwriter.h"

#include <cctype>

namespace ptxexport {

namespace {

constexpr Format all[] = {Format::Ply, Format::Las, Format::Text};

}  // namespace

std::optional<Format> formatNamed(const std::string& name)
{
    // The + 1 skips the dot, so ".ply" is compared as "ply"; case matters here.
    for (Format f : all)
        if (name == extension(f) + 1)
            return f;
    return std::nullopt;
}

std::optional<Format> formatOfFile(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a directory, as in "scans.las/out".
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return std::nullopt;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return formatNamed(ext);
}

const char* formatName(Format f)
{
    switch (f) {
    case Format::Ply:
        return "PLY";
    case Format::Las:
        return "LAS";
    case Format::Text:
        return "text";
    }
    return "";
}

const char* extension(Format f)
{
    switch (f) {
    case Format::Ply:
        return ".ply";
    case Format::Las:
        return ".las";
    case Format::Text:
        return ".txt";
    }
    return "";
}

bool writeExport(Format f, const std::string& path, const ShownPoints& points, WriteReport& report,
                 const Progress& progress)
{
    switch (f) {
    case Format::Ply:
        return writePly(path, points, report, progress);
    case Format::Las:
        return writeLas(path, points, report, progress);
    case Format::Text:
        return writeText(path, points, report, progress);
    }
    report.error = "unknown format";
    return false;
}

}  // namespace ptxexport
