// Readers of the export formats written from the formats' own documents,
// sharing nothing with the writers: the PLY header grammar and its binary
// little-endian element layout; the LAS 1.4 public header block at its
// documented byte offsets, its variable-length records, and point data
// record formats 6 and 7 with X = record * scale + offset.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace readers {

// ---- PLY --------------------------------------------------------------

struct PlyProperty {
    std::string type, name;
};

// rows is filled only after the header and the size of the body have passed every check, so a Ply
// with an error has no rows.
struct Ply {
    std::string format;  // e.g. "binary_little_endian 1.0"
    std::vector<std::string> comments;
    // Stays -1 when the header declares no vertex element, which readPly() then refuses.
    long long vertices = -1;
    std::vector<PlyProperty> properties;  // of the vertex element
    std::vector<std::map<std::string, double>> rows;
    std::string error;  // empty when the whole file was read
};

// Gives 0 for an unknown name. readPly() uses that to refuse a property, which also covers lists,
// as their type word reads "list".
inline int plyTypeSize(const std::string& t)
{
    if (t == "char" || t == "uchar" || t == "int8" || t == "uint8")
        return 1;
    if (t == "short" || t == "ushort" || t == "int16" || t == "uint16")
        return 2;
    if (t == "int" || t == "uint" || t == "float" || t == "int32" || t == "uint32" || t == "float32")
        return 4;
    if (t == "double" || t == "float64")
        return 8;
    return 0;
}

// The names have to match those in plyTypeSize(): whatever is not matched here is read as an
// 8-byte double, so the type must have been checked before.
inline double plyValue(const std::string& t, const unsigned char* p)
{
    // The argument only carries the type. memcpy is needed because packed records leave values
    // unaligned; it takes the bytes in the host's order, so the host has to be little-endian like
    // the file.
    auto get = [p](auto v) {
        std::memcpy(&v, p, sizeof v);
        return static_cast<double>(v);
    };
    if (t == "char" || t == "int8")
        return get(int8_t());
    if (t == "uchar" || t == "uint8")
        return get(uint8_t());
    if (t == "short" || t == "int16")
        return get(int16_t());
    if (t == "ushort" || t == "uint16")
        return get(uint16_t());
    if (t == "int" || t == "int32")
        return get(int32_t());
    if (t == "uint" || t == "uint32")
        return get(uint32_t());
    if (t == "float" || t == "float32")
        return get(float());
    return get(double());
}

inline Ply readPly(const std::string& bytes)
{
    Ply ply;
    std::size_t pos = 0;
    // Takes the text up to the next newline and moves pos past it, or fails and leaves pos alone.
    // A carriage return would stay in the line, so a header starting "ply\r\n" fails the magic
    // check.
    auto line = [&](std::string& out) {
        const std::size_t nl = bytes.find('\n', pos);
        if (nl == std::string::npos)
            return false;
        out = bytes.substr(pos, nl - pos);
        pos = nl + 1;
        return true;
    };
    std::string l;
    if (!line(l) || l != "ply") {
        ply.error = "no magic line";
        return ply;
    }
    bool inVertex = false;
    while (true) {
        if (!line(l)) {
            ply.error = "header not ended";
            return ply;
        }
        if (l == "end_header")
            break;
        std::istringstream words(l);
        std::string key;
        words >> key;
        if (key == "format") {
            std::getline(words >> std::ws, ply.format);
        } else if (key == "comment") {
            // "comment " is 8 characters long, so "comment made here" gives "made here" and a bare
            // "comment" gives an empty string.
            ply.comments.push_back(l.size() > 8 ? l.substr(8) : "");
        } else if (key == "element") {
            std::string name;
            long long n = -1;
            words >> name >> n;
            // Another element switches this off again, and its property lines then end in the
            // unknown-line error: vertex properties are the only ones accepted.
            inVertex = name == "vertex";
            if (inVertex)
                ply.vertices = n;
        } else if (key == "property" && inVertex) {
            PlyProperty p;
            words >> p.type >> p.name;
            if (plyTypeSize(p.type) == 0) {
                ply.error = "unknown type " + p.type;
                return ply;
            }
            ply.properties.push_back(p);
        } else {
            ply.error = "unknown header line: " + l;
            return ply;
        }
    }
    if (ply.format != "binary_little_endian 1.0") {
        ply.error = "not binary little endian: " + ply.format;
        return ply;
    }
    // The record is packed without padding: three floats and a uchar make 13 bytes.
    std::size_t record = 0;
    for (const PlyProperty& p : ply.properties)
        record += std::size_t(plyTypeSize(p.type));
    // The sign is tested before the cast to an unsigned type. The size has to match exactly, so
    // missing and surplus bytes are both refused.
    if (ply.vertices < 0 || bytes.size() - pos != record * std::size_t(ply.vertices)) {
        ply.error = "body of " + std::to_string(bytes.size() - pos) + " bytes for " +
                    std::to_string(ply.vertices) + " vertices of " + std::to_string(record);
        return ply;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
    for (long long v = 0; v < ply.vertices; ++v) {
        std::map<std::string, double> row;
        for (const PlyProperty& prop : ply.properties) {
            // p moves on by the size of each property in header order, so the order of the list
            // decides which bytes a name gets. If a name occurs twice, the later value wins.
            row[prop.name] = plyValue(prop.type, p);
            p += plyTypeSize(prop.type);
        }
        ply.rows.push_back(std::move(row));
    }
    return ply;
}

// ---- LAS 1.4 ----------------------------------------------------------

struct LasVlr {
    std::string user;
    uint16_t record = 0;
    std::string description;
    std::string payload;
};

struct LasPoint {
    int32_t X = 0, Y = 0, Z = 0;
    double x = 0, y = 0, z = 0;  // X * scale + offset
    uint16_t intensity = 0;
    int returnNumber = 0, returns = 0;
    uint8_t classification = 0;
    uint16_t red = 0, green = 0, blue = 0;
};

// readLas() judges only sizes, record layout and point format. The signature, version, legacy
// counts, counts by return and bounds are handed on as found, for the test to compare.
struct Las {
    std::string signature;
    uint16_t globalEncoding = 0;
    int major = 0, minor = 0;
    std::string system, software;
    uint16_t day = 0, year = 0;
    uint16_t headerSize = 0;
    uint32_t pointOffset = 0;
    uint32_t vlrCount = 0;
    int pointFormat = -1;
    uint16_t recordLength = 0;
    uint32_t legacyCount = 0;
    uint32_t legacyByReturn[5] = {};
    double scale[3] = {}, offset[3] = {}, max[3] = {}, min[3] = {};
    uint64_t waveform = 0, firstEvlr = 0;
    uint32_t evlrCount = 0;
    uint64_t count = 0;
    uint64_t byReturn[15] = {};
    std::vector<LasVlr> vlrs;
    std::vector<LasPoint> points;
    std::string error;
};

// A field reaching past the end reads as zero instead of failing, so callers check sizes first.
// The bytes are taken in the host's order, which has to be little-endian.
template <class T> T lasField(const std::string& b, std::size_t at)
{
    T v{};
    if (at + sizeof v <= b.size())
        std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// Cuts the fixed-width field at its first NUL; a field filled to its full width has none and comes
// back whole. at must not lie beyond the end, or substr throws.
inline std::string lasText(const std::string& b, std::size_t at, std::size_t n)
{
    std::string s = b.substr(at, n);
    return s.substr(0, s.find('\0'));
}

inline Las readLas(const std::string& b)
{
    Las las;
    // The last field read below is the 15 counts by return, which end at 255 + 15 * 8 = 375, so
    // every fixed read lies within the data.
    if (b.size() < 375) {
        las.error = "shorter than a header";
        return las;
    }
    las.signature = b.substr(0, 4);
    las.globalEncoding = lasField<uint16_t>(b, 6);
    las.major = lasField<uint8_t>(b, 24);
    las.minor = lasField<uint8_t>(b, 25);
    las.system = lasText(b, 26, 32);
    las.software = lasText(b, 58, 32);
    las.day = lasField<uint16_t>(b, 90);
    las.year = lasField<uint16_t>(b, 92);
    las.headerSize = lasField<uint16_t>(b, 94);
    las.pointOffset = lasField<uint32_t>(b, 96);
    las.vlrCount = lasField<uint32_t>(b, 100);
    las.pointFormat = lasField<uint8_t>(b, 104);
    las.recordLength = lasField<uint16_t>(b, 105);
    las.legacyCount = lasField<uint32_t>(b, 107);
    for (int r = 0; r < 5; ++r)
        las.legacyByReturn[r] = lasField<uint32_t>(b, 111 + 4 * std::size_t(r));
    for (int a = 0; a < 3; ++a) {
        las.scale[a] = lasField<double>(b, 131 + 8 * std::size_t(a));
        las.offset[a] = lasField<double>(b, 155 + 8 * std::size_t(a));
        // Unlike scale and offset, the bounds alternate by axis: max x at 179, min x at 187, max y
        // at 195, hence the step of 16.
        las.max[a] = lasField<double>(b, 179 + 16 * std::size_t(a));
        las.min[a] = lasField<double>(b, 187 + 16 * std::size_t(a));
    }
    las.waveform = lasField<uint64_t>(b, 227);
    las.firstEvlr = lasField<uint64_t>(b, 235);
    las.evlrCount = lasField<uint32_t>(b, 243);
    las.count = lasField<uint64_t>(b, 247);
    for (int r = 0; r < 15; ++r)
        las.byReturn[r] = lasField<uint64_t>(b, 255 + 8 * std::size_t(r));

    // Starts from the size the header states for itself, not from 375.
    std::size_t at = las.headerSize;
    for (uint32_t v = 0; v < las.vlrCount; ++v) {
        // The fixed part of a record is 2 + 16 + 2 + 2 + 32 = 54 bytes; the payload follows it.
        if (at + 54 > b.size()) {
            las.error = "variable-length record past the end";
            return las;
        }
        LasVlr r;
        r.user = lasText(b, at + 2, 16);
        r.record = lasField<uint16_t>(b, at + 18);
        const uint16_t length = lasField<uint16_t>(b, at + 20);
        r.description = lasText(b, at + 22, 32);
        r.payload = b.substr(at + 54, length);
        at += 54 + std::size_t(length);
        las.vlrs.push_back(r);
    }
    // The points have to follow the last record directly, so a gap between them is an error.
    if (at != las.pointOffset) {
        las.error = "records end at " + std::to_string(at) + ", points start at " + std::to_string(las.pointOffset);
        return las;
    }
    // Zero marks a format this reader does not know. The stated length must equal the standard
    // one, so records with extra bytes are refused.
    const std::size_t need = las.pointFormat == 6 ? 30 : las.pointFormat == 7 ? 36 : 0;
    if (need == 0 || las.recordLength != need) {
        las.error = "record format " + std::to_string(las.pointFormat) + " of " + std::to_string(las.recordLength);
        return las;
    }
    // The points have to run to the very end: ten of format 7 need exactly 360 bytes, and anything
    // stored after them is an error. The 64-bit count is used, not the legacy one.
    if (b.size() - las.pointOffset != las.count * need) {
        las.error = "point data of " + std::to_string(b.size() - las.pointOffset) + " bytes";
        return las;
    }
    for (uint64_t i = 0; i < las.count; ++i) {
        const std::size_t p = las.pointOffset + std::size_t(i) * need;
        LasPoint q;
        q.X = lasField<int32_t>(b, p);
        q.Y = lasField<int32_t>(b, p + 4);
        q.Z = lasField<int32_t>(b, p + 8);
        // A stored 12345 with scale 0.001 and offset 100 becomes 112.345.
        q.x = q.X * las.scale[0] + las.offset[0];
        q.y = q.Y * las.scale[1] + las.offset[1];
        q.z = q.Z * las.scale[2] + las.offset[2];
        q.intensity = lasField<uint16_t>(b, p + 12);
        // The low four bits are the number of this return and the high four the number of returns:
        // 0x31 is return 1 of 3.
        const uint8_t returns = lasField<uint8_t>(b, p + 14);
        q.returnNumber = returns & 0x0f;
        q.returns = returns >> 4;
        q.classification = lasField<uint8_t>(b, p + 16);
        // Colour starts where the 30 bytes of format 6 end; points of that format keep zeros.
        if (las.pointFormat == 7) {
            q.red = lasField<uint16_t>(b, p + 30);
            q.green = lasField<uint16_t>(b, p + 32);
            q.blue = lasField<uint16_t>(b, p + 34);
        }
        las.points.push_back(q);
    }
    return las;
}

// ---- text ---------------------------------------------------------------

struct TextPoint {
    double x = 0, y = 0, z = 0, intensity = 0;
    int label = 0;
    // The untouched text, since parsing loses how the numbers were written, such as their count of
    // decimals.
    std::string line;
};

// Stops at the first bad line and returns the points before it. error is written only on failure,
// so the caller should pass it in empty.
inline std::vector<TextPoint> readText(const std::string& text, std::string& error)
{
    std::vector<TextPoint> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        TextPoint p;
        char rest = 0;
        // The sixth conversion is a trap for leftovers: "1 2 3 4 5 x" and "1 2 3 4 5.5" both give
        // 6 and are refused, four numbers give 4. Blanks at the end of a line are accepted, an
        // empty line is not.
        if (std::sscanf(l.c_str(), "%lf %lf %lf %lf %d %c", &p.x, &p.y, &p.z, &p.intensity, &p.label, &rest) != 5) {
            error = "bad line " + std::to_string(out.size() + 1) + ": " + l;
            return out;
        }
        p.line = l;
        out.push_back(p);
    }
    // getline returns a last line without its newline just the same, so that has to be checked on
    // the text itself. The points are still returned, and empty text is no error.
    if (!text.empty() && text.back() != '\n')
        error = "no newline at the end";
    return out;
}

}  // namespace readers
