#include "export/laswriter.h"

#include "base/parallel.h"
#include "scan/ptx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are written in the machine's byte order");

namespace ptxexport {

namespace {

constexpr std::size_t headerSize = 375;
constexpr std::size_t vlrHeaderSize = 54;
constexpr std::size_t lookupEntries = 256, lookupEntrySize = 16;
constexpr std::size_t maxVlrPayload = 65535;

// Bounding box and the classes present, of one block or of all.
struct Extent {
    double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
    long long notFinite = -1;  // grid index of the first point that is not finite
    void add(const double* v)
    {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], v[a]);
            hi[a] = std::max(hi[a], v[a]);
        }
    }
    void add(const Extent& o)
    {
        add(o.lo);
        add(o.hi);
        if (notFinite < 0 || (o.notFinite >= 0 && o.notFinite < notFinite))
            notFinite = o.notFinite;
    }
};

// Coordinates to the records' integers: scale and offset of one axis.
struct Axis {
    double scale = lasScale;
    double offset = 0;
    // Half away from zero, as llround, without the library call per number.
    int32_t toRecord(double v) const
    {
        const double q = (v - offset) / scale;
        return static_cast<int32_t>(q >= 0 ? q + 0.5 : q - 0.5);
    }
    double fromRecord(int32_t r) const { return r * scale + offset; }
};

class Bytes {
public:
    template <class T> void put(T v)
    {
        const std::size_t at = b_.size();
        b_.resize(at + sizeof v);
        std::memcpy(&b_[at], &v, sizeof v);
    }
    // A fixed-size text field: cut to n bytes, the rest zero.
    void text(const std::string& s, std::size_t n)
    {
        const std::size_t at = b_.size();
        b_.resize(at + n, '\0');
        std::memcpy(&b_[at], s.data(), std::min(n, s.size()));
    }
    void raw(const std::string& s) { b_.insert(b_.end(), s.begin(), s.end()); }
    std::size_t size() const { return b_.size(); }
    const char* data() const { return b_.data(); }

private:
    std::vector<char> b_;
};

void vlrHeader(Bytes& b, const char* user, uint16_t record, std::size_t length, const char* description)
{
    b.put(uint16_t(0));
    b.text(user, 16);
    b.put(record);
    b.put(uint16_t(length));
    b.text(description, 32);
}

// Every class id and whole name, one per line, as long as they fit a record.
std::string classText(const ShownPoints& points)
{
    std::string text = "ptxlabel classes: id and name of each; ids outside 0 to 255 are classified 0\n";
    for (const ExportClass& c : points.classes) {
        const std::string line = std::to_string(c.id) + " " + headerText(c.name) + "\n";
        if (text.size() + line.size() + 1 > maxVlrPayload)
            break;
        text += line;
    }
    return text;
}

Bytes header(const ShownPoints& points, long long count, const Axis* axes, const Extent& box, std::size_t recordSize)
{
    // The lookup's entry n describes classification n: the first class of
    // the catalogue with that id.
    std::string lookup(lookupEntries * lookupEntrySize, '\0');
    std::vector<bool> named(lookupEntries, false);
    for (std::size_t n = 0; n < lookupEntries; ++n)
        lookup[n * lookupEntrySize] = static_cast<char>(n);
    for (const ExportClass& c : points.classes) {
        if (c.id < 0 || c.id > 255 || named[std::size_t(c.id)])
            continue;
        named[std::size_t(c.id)] = true;
        const std::string name = headerText(c.name);
        std::memcpy(&lookup[std::size_t(c.id) * lookupEntrySize + 1], name.data(),
                    std::min<std::size_t>(lookupEntrySize - 1, name.size()));
    }
    std::string text = classText(points);
    text.push_back('\0');
    const std::size_t pointData = headerSize + 2 * vlrHeaderSize + lookup.size() + text.size();

    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);

    Bytes b;
    b.text("LASF", 4);
    b.put(uint16_t(0));       // file source id
    b.put(uint16_t(1 << 4));  // global encoding: a coordinate system would be WKT, as records 6 and up ask
    b.text("", 16);           // project id
    b.put(uint8_t(1));
    b.put(uint8_t(4));
    b.text("OTHER", 32);
    b.text("ptxlabel", 32);
    b.put(uint16_t(utc.tm_yday + 1));
    b.put(uint16_t(utc.tm_year + 1900));
    b.put(uint16_t(headerSize));
    b.put(uint32_t(pointData));
    b.put(uint32_t(2));  // variable-length records
    b.put(uint8_t(points.colour ? 7 : 6));
    b.put(uint16_t(recordSize));
    b.put(uint32_t(0));  // the legacy counts stay 0 for record formats 6 and up
    for (int r = 0; r < 5; ++r)
        b.put(uint32_t(0));
    for (int a = 0; a < 3; ++a)
        b.put(axes[a].scale);
    for (int a = 0; a < 3; ++a)
        b.put(axes[a].offset);
    // The bounds are those of the coordinates a reader gets back from the
    // records (rounding is monotonic, so the extremes stay extremes).
    for (int a = 0; a < 3; ++a) {
        b.put(count ? axes[a].fromRecord(axes[a].toRecord(box.hi[a])) : 0.0);
        b.put(count ? axes[a].fromRecord(axes[a].toRecord(box.lo[a])) : 0.0);
    }
    b.put(uint64_t(0));  // waveform data
    b.put(uint64_t(0));  // first extended record
    b.put(uint32_t(0));  // extended records
    b.put(uint64_t(count));
    b.put(uint64_t(count));  // every point is the first of one return
    for (int r = 1; r < 15; ++r)
        b.put(uint64_t(0));

    vlrHeader(b, "LASF_Spec", 0, lookup.size(), "Classification lookup");
    b.raw(lookup);
    vlrHeader(b, "LASF_Spec", 3, text.size(), "ptxlabel classes");
    b.raw(text);
    return b;
}

uint16_t intensity16(float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 65535;
    return static_cast<uint16_t>(v * 65535.0 + 0.5);
}

}  // namespace

bool writeLas(const std::string& path, const ShownPoints& points, WriteReport& report, const Progress& progress)
{
    report = WriteReport();
    const std::vector<GridBlock> blocks = gridBlocks(points, blockPositions);
    const long long count = blocks.empty() ? 0 : blocks.back().endShown;
    const std::size_t numClasses = points.classes.size();

    // First pass: the bounds that fix the offsets, and which classes occur.
    std::vector<Extent> extents(blocks.size());
    const int threads = ptxtext::machine_threads();
    std::vector<std::vector<char>> present(std::size_t(threads) + 1, std::vector<char>(numClasses + 1, 0));
    ptxtext::run_tasks(int(blocks.size()), threads, [&](int b, int worker) {
        // Kept on this worker's own stack until the block is done: blocks
        // side by side would share cache lines.
        Extent e;
        std::vector<char> seen(numClasses + 1, 0);
        forShown(points, blocks[std::size_t(b)], [&](long long k, long long idx) {
            const point& r = points.grid[idx];
            const double v[3] = {r.x, r.y, r.z};
            if (!(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]))) {
                if (e.notFinite < 0)
                    e.notFinite = idx;
                return;
            }
            e.add(v);
            const int32_t c = points.classIdx[k];
            seen[c >= 0 && std::size_t(c) < numClasses ? std::size_t(c) : numClasses] = 1;
        });
        extents[std::size_t(b)] = e;
        std::vector<char>& mine = present[std::size_t(worker)];
        for (std::size_t c = 0; c <= numClasses; ++c)
            mine[c] = char(mine[c] | seen[c]);
    });
    Extent box;
    for (const Extent& e : extents)
        box.add(e);
    if (box.notFinite >= 0) {
        report.error = "the point at row " + std::to_string(box.notFinite / points.cols) + ", column " +
                       std::to_string(box.notFinite % points.cols) +
                       " has a coordinate that is not a finite number, which LAS cannot hold";
        return false;
    }

    Axis axes[3];
    static const char axisName[3] = {'x', 'y', 'z'};
    for (int a = 0; a < 3 && count > 0; ++a) {
        Axis& ax = axes[a];
        ax.offset = std::round(box.lo[a] / 2 + box.hi[a] / 2);
        const double half = std::max(box.hi[a] - ax.offset, ax.offset - box.lo[a]);
        // A scan wider than the records reach at this scale (over 400 km)
        // gets the smallest power of ten that holds it.
        while (half / ax.scale > 2.1e9)
            ax.scale *= 10;
        if (ax.scale != lasScale)
            std::fprintf(stderr, "ptxlabel: the points span %g in %c: LAS %c is written at a scale of %g\n",
                         box.hi[a] - box.lo[a], axisName[a], axisName[a], ax.scale);
    }

    std::vector<uint8_t> classByte(numClasses + 1, 0);
    for (std::size_t c = 0; c < numClasses; ++c) {
        const int id = points.classes[c].id;
        if (id >= 0 && id <= 255) {
            classByte[c] = static_cast<uint8_t>(id);
            continue;
        }
        bool occurs = false;
        for (const auto& seen : present)
            occurs = occurs || seen[c];
        if (occurs)
            std::fprintf(stderr,
                         "ptxlabel: LAS classifications run from 0 to 255: the points of class %s (id %d) are "
                         "classified 0\n",
                         headerText(points.classes[c].name).c_str(), id);
    }

    const bool colour = points.colour;
    const std::size_t recordSize = colour ? 36 : 30;
    const Bytes head = header(points, count, axes, box, recordSize);
    return writeShown(path, head.data(), head.size(), blocks, [&](const GridBlock& block, BlockBuffer& buf) {
        const std::size_t n = std::size_t(block.endShown - block.firstShown);
        if (n == 0)
            return;
        char* p = buf.room(n * recordSize);
        std::memset(p, 0, n * recordSize);
        forShown(points, block, [&](long long k, long long idx) {
            const point& r = points.grid[idx];
            const int32_t xyz[3] = {axes[0].toRecord(r.x), axes[1].toRecord(r.y), axes[2].toRecord(r.z)};
            std::memcpy(p, xyz, 12);
            const uint16_t in = intensity16(r.kind_value);
            std::memcpy(p + 12, &in, 2);
            p[14] = 0x11;  // return 1 of 1
            const int32_t c = points.classIdx[k];
            p[16] = static_cast<char>(classByte[c >= 0 && std::size_t(c) < numClasses ? std::size_t(c) : numClasses]);
            if (colour) {
                const uint16_t rgb[3] = {uint16_t(r.kind_bytes[0] * 257), uint16_t(r.kind_bytes[1] * 257),
                                         uint16_t(r.kind_bytes[2] * 257)};
                std::memcpy(p + 30, rgb, 6);
            }
            p += recordSize;
        });
        buf.advance(n * recordSize);
    }, progress, report);
}

}  // namespace ptxexport
