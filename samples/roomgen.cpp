/*
 * Traces one ray per grid position against a box-shaped room and the boxes standing in it, and
 * turns the first hit into a line of scan text or a class label. The random choices are hashes of
 * row, column and a stream number, so no state passes from one position to the next. That is why
 * the two writers can run separately and still agree: both get their hits from sample(), which
 * decides dropouts, casts the ray and then jitters the range. The scan writer adds intensity and
 * colour from material(); the label writer needs the id alone.
 */
#include "samples/roomgen.h"

#include "scan/ptx.h"
#include "scan/textout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace roomgen {

namespace {

constexpr double pi = 3.14159265358979323846;

struct vec {
    double x, y, z;
};

struct box {
    vec lo, hi;
    int id;
};

// Scanner frame: the scanner at the origin, 1.5 m above the floor.
constexpr double floor_z = -1.5, ceiling_z = 1.2;
constexpr double wall_x0 = -3.0, wall_x1 = 4.0, wall_y0 = -2.5, wall_y1 = 3.0;

// cast() relies on lo <= hi on each axis and on no box containing the origin, where the scanner
// is; a box around it would be ignored.
const box furniture[] = {
    // table: top and four legs
    {{0.8, -1.6, -0.78}, {2.2, -0.7, -0.74}, table_id},
    {{0.82, -1.58, floor_z}, {0.87, -1.53, -0.78}, table_id},
    {{2.13, -1.58, floor_z}, {2.18, -1.53, -0.78}, table_id},
    {{0.82, -0.77, floor_z}, {0.87, -0.72, -0.78}, table_id},
    {{2.13, -0.77, floor_z}, {2.18, -0.72, -0.78}, table_id},
    // chair facing the table from the scanner's side
    {{1.2, -0.55, -1.05}, {1.65, -0.1, -1.0}, chair_id},
    {{1.2, -0.1, -1.0}, {1.65, -0.06, -0.55}, chair_id},
    {{1.21, -0.54, floor_z}, {1.25, -0.5, -1.05}, chair_id},
    {{1.6, -0.54, floor_z}, {1.64, -0.5, -1.05}, chair_id},
    {{1.21, -0.15, floor_z}, {1.25, -0.11, -1.05}, chair_id},
    {{1.6, -0.15, floor_z}, {1.64, -0.11, -1.05}, chair_id},
    // chair on the far side of the table
    {{1.3, -2.35, -1.05}, {1.75, -1.9, -1.0}, chair_id},
    {{1.3, -2.39, -1.0}, {1.75, -2.35, -0.55}, chair_id},
    {{1.31, -2.34, floor_z}, {1.35, -2.3, -1.05}, chair_id},
    {{1.7, -2.34, floor_z}, {1.74, -2.3, -1.05}, chair_id},
    {{1.31, -1.95, floor_z}, {1.35, -1.91, -1.05}, chair_id},
    {{1.7, -1.95, floor_z}, {1.74, -1.91, -1.05}, chair_id},
    // cabinet against the back wall
    {{-2.95, 1.2, floor_z}, {-2.35, 2.9, 0.4}, cabinet_id},
    // floor lamp in the corner: base, pole, shade
    {{2.75, 2.05, floor_z}, {3.1, 2.4, -1.47}, lamp_id},
    {{2.9, 2.2, -1.47}, {2.95, 2.25, 0.1}, lamp_id},
    {{2.7, 2.0, 0.1}, {3.15, 2.45, 0.45}, lamp_id},
};

// Openings: a window in the wall x = wall_x1, a door in the wall y = wall_y1.
bool in_window(const vec& p) { return p.y > -1.2 && p.y < 0.8 && p.z > -0.6 && p.z < 0.8; }
bool in_door(const vec& p) { return p.x > 0.5 && p.x < 1.4 && p.z < 0.6; }

// Scrambles the bits so that neighbouring grid positions give unrelated numbers; the
// multiplications wrap, as unsigned arithmetic allows. Changing a constant changes the noise of
// every scan.
std::uint64_t mix(std::uint64_t v)
{
    v += 0x9e3779b97f4a7c15ull;
    v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
    v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
    return v ^ (v >> 31);
}

// A uniform number in [0, 1) fixed by the grid position and a stream.
double noise(int row, int col, int stream)
{
    // The row fills the upper 32 bits and the column the lower. The stream starts at bit 58, which
    // is bit 26 of the row, so streams stay apart while rows are below 2^26.
    const std::uint64_t h = mix((std::uint64_t(std::uint32_t(row)) << 32) ^ std::uint32_t(col) ^
                                (std::uint64_t(stream) << 58));
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
    // never rounds up to 1.
    return double(h >> 11) * (1.0 / 9007199254740992.0);
}

// The defaults describe a position without a return, so code that gives up early can hand back a
// hit whose ok and id were never set.
struct hit {
    bool ok = false;
    vec p{0, 0, 0};
    double cos_in = 1;  // cosine of the angle between ray and surface normal
    int id = no_return;
};

// The first surface the ray d from the scanner meets.
hit cast(const vec& d)
{
    hit h;
    double best = 1e30;
    int axis = -1;
    // The room's shell, from the inside.
    const double lo[3] = {wall_x0, wall_y0, floor_z}, hi[3] = {wall_x1, wall_y1, ceiling_z};
    const double dv[3] = {d.x, d.y, d.z};
    // From inside the shell the nearest plane ahead is the one the ray meets. For d = (0.8, 0,
    // -0.6) the wall is at 4 / 0.8 = 5 and the floor at -1.5 / -0.6 = 2.5, so the floor wins; y is
    // skipped to avoid dividing by zero.
    for (int a = 0; a < 3; ++a) {
        if (dv[a] == 0)
            continue;
        const double t = (dv[a] > 0 ? hi[a] : lo[a]) / dv[a];
        if (t > 0 && t < best) {
            best = t;
            axis = a;
        }
    }
    int id = axis == 2 ? (d.z < 0 ? floor_id : ceiling_id) : wall_id;
    // This is the cosine only because ray() gives directions of unit length, which also makes t a
    // distance in metres.
    double cos_in = std::fabs(dv[axis]);
    // Clips the ray to each box's three slabs: t0 is the latest entry, t1 the earliest exit, and
    // the box is missed once t0 passes t1. As t0 starts at 0, a box behind the scanner drops out
    // with a negative t1.
    for (const box& b : furniture) {
        double t0 = 0, t1 = 1e30;
        int enter = -1;
        const double blo[3] = {b.lo.x, b.lo.y, b.lo.z}, bhi[3] = {b.hi.x, b.hi.y, b.hi.z};
        bool miss = false;
        for (int a = 0; a < 3 && !miss; ++a) {
            if (dv[a] == 0) {
                // A ray parallel to the slab stays at coordinate 0 on this axis, so it can hit
                // only if the slab contains 0.
                miss = blo[a] > 0 || bhi[a] < 0;
                continue;
            }
            double ta = blo[a] / dv[a], tb = bhi[a] / dv[a];
            if (ta > tb)
                std::swap(ta, tb);
            if (ta > t0) {
                t0 = ta;
                enter = a;
            }
            t1 = std::min(t1, tb);
            miss = t0 > t1;
        }
        if (!miss && enter >= 0 && t0 < best) {
            best = t0;
            id = b.id;
            cos_in = std::fabs(dv[enter]);
        }
    }
    h.p = {d.x * best, d.y * best, d.z * best};
    // axis still names the shell's plane even when furniture was nearer, so the id check is what
    // keeps a box in front of an opening visible.
    if (id == wall_id && ((axis == 0 && d.x > 0 && in_window(h.p)) || (axis == 1 && d.y > 0 && in_door(h.p))))
        return h;  // out through an opening: no return
    h.ok = true;
    h.id = id;
    h.cos_in = cos_in;
    return h;
}

vec ray(int rows, int cols, int row, int col)
{
    // Row 0 looks along +x and the minus sign below turns later rows towards -y. Columns are
    // sampled at their middles: with 150 of them the elevation runs from -59.5 to 89.5 degrees.
    const double theta = 2 * pi * row / rows;
    const double phi = (-60.0 + 150.0 * (col + 0.5) / cols) * pi / 180.0;
    return {std::cos(phi) * std::cos(theta), -std::cos(phi) * std::sin(theta), std::sin(phi)};
}

// What the scanner records at one grid position.
hit sample(int rows, int cols, int row, int col)
{
    if (noise(row, col, 0) < 0.003)
        return hit();  // dropout
    hit h = cast(ray(rows, cols, row, col));
    if (!h.ok)
        return h;
    // A factor between 0.999 and 1.001 on all three coordinates moves the point along its ray
    // only, by at most 4 mm at 4 m.
    const double jitter = 1.0 + (noise(row, col, 1) - 0.5) * 0.002;
    h.p = {h.p.x * jitter, h.p.y * jitter, h.p.z * jitter};
    return h;
}

struct look {
    double reflect;
    int r, g, b;
};

look material(int id, const vec& p)
{
    switch (id) {
    case floor_id: {
        // Half-metre squares. floor() keeps the pattern regular across zero, where truncation
        // would merge two squares, and the remainder can be -1, hence the test against 0.
        const bool dark = (int(std::floor(p.x / 0.5)) + int(std::floor(p.y / 0.5))) % 2 != 0;
        return dark ? look{0.28, 120, 110, 100} : look{0.4, 170, 160, 150};
    }
    case wall_id:
        return {0.62, 225, 215, 190};
    case ceiling_id:
        return {0.78, 240, 240, 235};
    case table_id:
        return {0.46, 150, 100, 55};
    case chair_id:
        return {0.22, 50, 90, 160};
    case cabinet_id:
        return {0.52, 90, 140, 80};
    default:
        return {0.92, 250, 230, 120};
    }
}

// A grazing hit keeps 55 percent of the reflectance. A wall met head-on at 4 m gives 0.62 / 1.08,
// about 0.57, before noise of up to 0.02 either way.
double shade(const hit& h, int row, int col)
{
    const double range = std::sqrt(h.p.x * h.p.x + h.p.y * h.p.y + h.p.z * h.p.z);
    const double v = material(h.id, h.p).reflect * (0.55 + 0.45 * h.cos_in) / (1.0 + 0.02 * range) +
                     (noise(row, col, 2) - 0.5) * 0.04;
    return std::clamp(v, 0.01, 1.0);
}

void put_header(ptxtext::output& out, int rows, int cols)
{
    out.put_int(rows);
    out.put('\n');
    out.put_int(cols);
    out.put('\n');
    // The points stay in the scanner's frame with the floor at -1.5; this pose lifts them by 1.5,
    // which puts the floor at 0.
    static const char pose[] =
        "0.000000 0.000000 1.500000\n"
        "1.000000 0.000000 0.000000\n"
        "0.000000 1.000000 0.000000\n"
        "0.000000 0.000000 1.000000\n"
        "1.000000 0.000000 0.000000 0.000000\n"
        "0.000000 1.000000 0.000000 0.000000\n"
        "0.000000 0.000000 1.000000 0.000000\n"
        "0.000000 0.000000 1.500000 1.000000\n";
    out.put(pose, sizeof pose - 1);
}

}  // namespace

int room_class(int rows, int cols, int row, int col) { return sample(rows, cols, row, col).id; }

bool write_room_scan(const std::string& path, int rows, int cols, scan_kind kind)
{
    ptxtext::output out;
    if (!out.open(path))
        return false;
    put_header(out, rows, cols);
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            const hit h = sample(rows, cols, row, col);
            if (!h.ok) {
                // A position without a return still takes a line, so that line order alone gives
                // row and column. The lengths must match the literals.
                if (kind == scan_kind::colour)
                    out.put("0 0 0 0 0 0 0\n", 14);
                else
                    out.put("0 0 0 0\n", 8);
                continue;
            }
            const double inten = shade(h, row, col);
            // + 0.0 turns -0 into 0, so no "-0.000000" appears.
            out.put_fixed6(h.p.x + 0.0);
            out.put(' ');
            out.put_fixed6(h.p.y + 0.0);
            out.put(' ');
            out.put_fixed6(h.p.z + 0.0);
            out.put(' ');
            out.put_fixed6(inten);
            if (kind == scan_kind::colour) {
                const look m = material(h.id, h.p);
                // Colour falls to 60 percent at grazing incidence, so a wall's red of 225 goes
                // down to about 135.
                const double light = 0.6 + 0.4 * h.cos_in;
                for (int c : {m.r, m.g, m.b}) {
                    out.put(' ');
                    out.put_int(std::clamp(int(c * light), 0, 255));
                }
            }
            out.put('\n');
        }
    }
    return out.commit();
}

bool write_room_labels(const std::string& path, int rows, int cols, label_set which)
{
    label_writer w;
    if (!w.open(path))
        return false;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            const int id = room_class(rows, cols, row, col);
            // Dropped classes are written as no_return rather than left out, which keeps the
            // labels in step with the scan's points.
            const bool keep = which == label_set::full || id == floor_id || id == wall_id;
            w.add(keep ? id : int(no_return));
        }
    }
    return w.finish();
}

}  // namespace roomgen
