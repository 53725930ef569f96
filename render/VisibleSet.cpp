#include "render/VisibleSet.h"

#include "base/parallel.h"
#include "base/prefix_sum.h"
#include "base/stopwatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>


namespace {

// How far the renderer's window position may lie from the projection's, in
// pixels: its own rounding, its subpixel snapping.
constexpr double kEdge = 1.0 / 32;
// The same for the normalised depth against the near and far planes.
constexpr double kClipSlack = 1e-5;

// One axis of a point's footprint, in window pixels: the pixels it covers
// wherever in its subpixel cell it lies, those it covers somewhere there,
// and whether its centre is inside the viewport (GL drops a point whose
// centre is outside) surely, or surely not.
struct Axis {
    int sureLo, sureHi, maybeLo, maybeHi;
    bool inside, outside;
};

Axis axisOf(int pixel, int sixteenths, int origin, int size, double sureHalf, double maybeHalf)
{
    double lo, hi;
    if (pixel == 0) {
        // Truncation toward zero puts (-1, 1) on pixel 0.
        lo = -1.0;
        hi = 1.0;
    } else {
        lo = pixel + sixteenths / 16.0 - kEdge;
        hi = pixel + (sixteenths + 1) / 16.0 + kEdge;
    }
    // Pixel c is covered when its centre c + 0.5 lies within half the point
    // size of the point's centre.
    Axis a;
    a.sureLo = static_cast<int>(std::ceil(hi - sureHalf - 0.5));
    a.sureHi = static_cast<int>(std::floor(lo + sureHalf - 0.5));
    a.maybeLo = static_cast<int>(std::ceil(lo - maybeHalf - 0.5));
    a.maybeHi = static_cast<int>(std::floor(hi + maybeHalf - 0.5));
    a.inside = lo >= origin && hi <= origin + size;
    a.outside = hi < origin || lo > origin + size;
    return a;
}

// An axis's footprint relative to the point's pixel, for each of the sixteen
// subpixel places: the same arithmetic as axisOf, done once per frame.
struct Footprints {
    int sureLo[16], sureHi[16], maybeLo[16], maybeHi[16];
    int before = 0, after = 0;  // the most any footprint reaches below and above its pixel

    Footprints(double sureHalf, double maybeHalf)
    {
        for (int k = 0; k < 16; ++k) {
            // A pixel far from 0 and from the viewport's edges.
            const int p = 1 << 14;
            const Axis a = axisOf(p, k, 0, 1 << 15, sureHalf, maybeHalf);
            sureLo[k] = a.sureLo - p;
            sureHi[k] = a.sureHi - p;
            maybeLo[k] = a.maybeLo - p;
            maybeHi[k] = a.maybeHi - p;
            before = std::max(before, -maybeLo[k]);
            after = std::max(after, maybeHi[k]);
        }
    }
};

// Depths as unsigned keys in the same order, so that threads can keep a
// pixel's nearest with an atomic minimum.
uint32_t keyOf(float d)
{
    uint32_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

float depthOf(uint32_t key)
{
    const uint32_t bits = key & 0x80000000u ? key & 0x7fffffffu : ~key;
    float d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void keepNearer(uint32_t* slot, uint32_t key)
{
    uint32_t seen = __atomic_load_n(slot, __ATOMIC_RELAXED);
    while (key < seen && !__atomic_compare_exchange_n(slot, &seen, key, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

}  // namespace

bool VisibleSet::depthMapping(const SbMatrix& p, View& view)
{
    if (p[0][2] != 0 || p[1][2] != 0 || p[0][3] != 0 || p[1][3] != 0)
        return false;
    // Eye z is -d: z_clip = -d p22 + p32; w is d (perspective) or 1.
    if (p[2][3] == -1 && p[3][3] == 0) {
        view.perspective = true;
        view.a = -p[2][2];
        view.b = p[3][2];
        return true;
    }
    if (p[2][3] == 0 && p[3][3] == 1) {
        view.perspective = false;
        view.a = p[3][2];
        view.b = -p[2][2];
        return true;
    }
    return false;
}

std::size_t VisibleSet::bytes() const
{
    return nearestKeys_.capacity() * sizeof(uint32_t) + nearest_.capacity() * sizeof(float) +
           (reachable_.capacity() + across_.capacity()) * sizeof(float) + bounds_.capacity() * sizeof(Bounds) +
           chosen_.capacity() * sizeof(uint64_t) +
           positions_.capacity() * sizeof(uint32_t);
}

void VisibleSet::updateBounds(const ScreenIndex::Points& points)
{
    if (boundsValid_ && points.coords == boundsOf_.coords && points.numCoords == boundsOf_.numCoords &&
        points.coordIndex == boundsOf_.coordIndex && points.numIndices == boundsOf_.numIndices &&
        points.key == boundsOf_.key)
        return;
    const int n = std::max(0, points.coordIndex ? points.numIndices : points.numCoords);
    constexpr int kBlock = ScreenIndex::Projection::kBlock;
    const int blocks = (n + kBlock - 1) / kBlock;
    bounds_.assign(static_cast<std::size_t>(blocks), Bounds());
    ptxtext::run_tasks((blocks + 1023) / 1024, ptxtext::machine_threads(), [&](int task, int) {
        for (int b = task * 1024; b < std::min(blocks, (task + 1) * 1024); ++b) {
            Bounds& box = bounds_[static_cast<std::size_t>(b)];
            for (int i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
                const int32_t c = points.coordIndex ? points.coordIndex[i] : i;
                if (c < 0 || c >= points.numCoords)
                    continue;
                const SbVec3f& p = points.coords[c];
                if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])))
                    continue;
                for (int k = 0; k < 3; ++k) {
                    box.lo[k] = std::min(box.lo[k], p[k]);
                    box.hi[k] = std::max(box.hi[k], p[k]);
                }
            }
        }
    });
    boundsOf_ = points;
    boundsValid_ = true;
}

void VisibleSet::compute(const ScreenIndex::Points& points, const ScreenIndex::View& projection, const View& view,
                         const SbBool* vis, int masked, int numPositions)
{
    const ptxtext::stopwatch watch;
    ++computations_;
    const int ox = view.origin[0], oy = view.origin[1];
    const int w = std::max<int>(view.size[0], 0), h = std::max<int>(view.size[1], 0);
    const std::size_t pixels = static_cast<std::size_t>(w) * h;
    nearestKeys_.assign(pixels, keyOf(std::numeric_limits<float>::infinity()));
    nearest_.resize(pixels);
    reachable_.resize(pixels);
    across_.resize(pixels);
    const int n = std::max(0, std::min(numPositions, points.coordIndex ? points.numIndices : points.numCoords));
    const std::size_t words = (static_cast<std::size_t>(std::max(numPositions, 0)) + 63) / 64;
    chosen_.assign(words, 0);
    positions_.clear();
    auto finish = [&] { seconds_ = watch.seconds(); };
    if (w == 0 || h == 0 || n == 0)
        return finish();

    // Without antialiasing the GL rounds the point size; which way is its
    // choice, so the sure footprint takes the smaller, the maybe the larger.
    const float size = std::max(1.0f, view.pointSize);
    const double sureHalf = std::min<double>(size, std::max(1.0f, std::round(size))) / 2;
    const double maybeHalf = std::max<double>(size, std::round(size)) / 2;

    // Depths are compared as the index keeps them, eye distances: window
    // depth grows with them, so a pixel's nearest point in one is its
    // nearest in the other, and the tolerance and the planes are turned
    // into eye distances once per pixel, not once per point.
    auto ndcOf = [&](double d) { return view.perspective ? view.a + view.b / d : view.a + view.b * d; };
    auto eyeOf = [&](double z) {
        if (!view.perspective)
            return (z - view.a) / view.b;
        const double q = z - view.a;  // b < 0: the far side of the plane at infinity
        return q < 0 ? view.b / q : std::numeric_limits<double>::infinity();
    };
    const double sureNear = eyeOf(-1 + kClipSlack), sureFar = eyeOf(1 - kClipSlack);
    const double maybeNear = eyeOf(-1 - kClipSlack), maybeFar = eyeOf(1 + kClipSlack);
    const double span = view.depthFar - view.depthNear;
    const double tieNdc = span > 0 ? 2 * kDepthTolerance / span : 2 * kDepthTolerance;

    // One projected point.
    struct Point {
        int position;
        SbVec2s pixel;
        int sx, sy;  // sixteenths of a pixel
        float depth;
    };
    auto wanted = [&](int position, const SbVec2s& pixel) {
        return pixel[0] >= ox - 1 && pixel[0] <= ox + w && pixel[1] >= oy - 1 && pixel[1] <= oy + h &&
               (position >= masked || vis[position]);
    };
    // Pixels whose footprints lie inside the viewport wherever in the pixel
    // the point is: there the tables stand in for axisOf.
    const Footprints foot(sureHalf, maybeHalf);
    const int innerX0 = ox + std::max(1, foot.before), innerX1 = ox + w - 1 - std::max(1, foot.after);
    const int innerY0 = oy + std::max(1, foot.before), innerY1 = oy + h - 1 - std::max(1, foot.after);
    auto inner = [&](const Point& e) {
        return e.pixel[0] >= innerX0 && e.pixel[0] <= innerX1 && e.pixel[1] >= innerY0 && e.pixel[1] <= innerY1;
    };
    // The pixels a point covers wherever in its subpixel cell it lies (sure)
    // or somewhere there (maybe), inside the viewport; false when its centre
    // is surely outside it, so that the GL does not draw it at all.
    struct Rect {
        int x0, x1, y0, y1;
        bool centreInside;
    };
    auto footprint = [&](const Point& e, bool sure, Rect& r) {
        if (inner(e)) {
            r.x0 = e.pixel[0] + (sure ? foot.sureLo[e.sx] : foot.maybeLo[e.sx]);
            r.x1 = e.pixel[0] + (sure ? foot.sureHi[e.sx] : foot.maybeHi[e.sx]);
            r.y0 = e.pixel[1] + (sure ? foot.sureLo[e.sy] : foot.maybeLo[e.sy]);
            r.y1 = e.pixel[1] + (sure ? foot.sureHi[e.sy] : foot.maybeHi[e.sy]);
            r.centreInside = true;
            return true;
        }
        const Axis ax = axisOf(e.pixel[0], e.sx, ox, w, sureHalf, maybeHalf);
        const Axis ay = axisOf(e.pixel[1], e.sy, oy, h, sureHalf, maybeHalf);
        if (ax.outside || ay.outside)
            return false;
        r.x0 = std::max(sure ? ax.sureLo : ax.maybeLo, ox);
        r.x1 = std::min(sure ? ax.sureHi : ax.maybeHi, ox + w - 1);
        r.y0 = std::max(sure ? ay.sureLo : ay.maybeLo, oy);
        r.y1 = std::min(sure ? ay.sureHi : ay.maybeHi, oy + h - 1);
        r.centreInside = ax.inside && ay.inside;
        return true;
    };
    uint32_t* keys = nearestKeys_.data();
    float* nearest = nearest_.data();
    auto at = [&](int x, int y) -> float& { return nearest[static_cast<std::size_t>(y - oy) * w + (x - ox)]; };

    // Runs of positions, whole words of the chosen bits each, so that a
    // task writes only bits of its own; many more than threads, so that
    // the threads stay busy when other work takes some of the cores.
    const ScreenIndex::Projection project(points, projection);
    const int tasks = std::max(1, std::min((n + 4095) / 4096, 1024));
    const int perTask = ((n + tasks - 1) / tasks + 63) / 64 * 64;
    // Tasks taken one after another get runs far apart, so that threads
    // working side by side seldom share a pixel's cache line.
    int stride = tasks / 7 + 1;
    while (std::gcd(stride, tasks) != 1)
        ++stride;
    auto eachInTask = [&](int task, auto skip, auto visit) {
        const int run = static_cast<int>(static_cast<long long>(task) * stride % tasks);
        const int first = std::min(n, run * perTask), last = std::min(n, first + perTask);
        ScreenIndex::Projection::Block b;
        for (int p = first; p < last; p += ScreenIndex::Projection::kBlock) {
            if (skip(p / ScreenIndex::Projection::kBlock))
                continue;
            project.block(p, last, b);
            for (int j = 0; j < b.count; ++j)
                if (b.ok[j] && wanted(p + j, b.pixel[j]))
                    visit(Point{p + j, b.pixel[j], b.sub[j] & 15, b.sub[j] >> 4, b.depth[j]});
        }
    };

    // The nearest sure cover of every pixel: a point whose centre is surely
    // inside the viewport and whose depth is surely between the planes.
    ptxtext::run_tasks(tasks, ptxtext::machine_threads(), [&](int task, int) {
        eachInTask(task, [](int) { return false; }, [&](const Point& e) {
            const float d = e.depth;
            if (!(d >= sureNear && d <= sureFar))
                return;
            const uint32_t key = keyOf(d);
            Rect r;
            if (inner(e)) {
                // The common case, spelled out: most points lie away from
                // the edges.
                const int x0 = e.pixel[0] + foot.sureLo[e.sx] - ox, x1 = e.pixel[0] + foot.sureHi[e.sx] - ox;
                uint32_t* row = keys + static_cast<std::size_t>(e.pixel[1] + foot.sureLo[e.sy] - oy) * w;
                for (int y = foot.sureLo[e.sy]; y <= foot.sureHi[e.sy]; ++y, row += w)
                    for (int x = x0; x <= x1; ++x)
                        keepNearer(row + x, key);
                return;
            }
            if (!footprint(e, true, r) || !r.centreInside)
                return;
            for (int y = r.y0; y <= r.y1; ++y)
                for (int x = r.x0; x <= r.x1; ++x)
                    keepNearer(keys + static_cast<std::size_t>(y - oy) * w + (x - ox), key);
        });
    });

    // Each pixel's nearest becomes the farthest eye distance that still
    // ties with it; blocks of pixels keep the farthest of their own and
    // their neighbours' within reach, so most hidden points are turned
    // away with one look.
    const int cell = ScreenIndex::cellSize;
    const int reach = static_cast<int>(std::ceil(maybeHalf)) + 2;
    const int bw = (w + cell - 1) / cell, bh = (h + cell - 1) / cell;
    std::vector<float> blockFar(static_cast<std::size_t>(bw) * bh, 0.0f);
    ptxtext::run_tasks(h, ptxtext::machine_threads(), [&](int row, int) {
        const uint32_t* k = keys + static_cast<std::size_t>(row) * w;
        float* r = nearest + static_cast<std::size_t>(row) * w;
        for (int x = 0; x < w; ++x) {
            r[x] = depthOf(k[x]);
            if (std::isfinite(r[x]))
                r[x] = static_cast<float>(std::nextafter(eyeOf(ndcOf(r[x]) + tieNdc), HUGE_VAL));
        }
    });
    // For points away from the edges, the farthest of the tolerated depths
    // of every pixel the point may cover, looked up at its own pixel.
    float* reachable = reachable_.data();
    float* across = across_.data();
    ptxtext::run_tasks(h, ptxtext::machine_threads(), [&](int row, int) {
        const float* r = nearest + static_cast<std::size_t>(row) * w;
        float* out = across + static_cast<std::size_t>(row) * w;
        for (int x = 0; x < w; ++x) {
            float far = 0.0f;
            for (int k = std::max(0, x - foot.before); k <= std::min(w - 1, x + foot.after); ++k)
                far = std::max(far, r[k]);
            out[x] = far;
        }
    });
    ptxtext::run_tasks(h, ptxtext::machine_threads(), [&](int row, int) {
        float* out = reachable + static_cast<std::size_t>(row) * w;
        std::fill(out, out + w, 0.0f);
        for (int k = std::max(0, row - foot.before); k <= std::min(h - 1, row + foot.after); ++k) {
            const float* r = across + static_cast<std::size_t>(k) * w;
            for (int x = 0; x < w; ++x)
                out[x] = std::max(out[x], r[x]);
        }
    });
    ptxtext::run_tasks(bh, ptxtext::machine_threads(), [&](int by, int) {
        for (int bx = 0; bx < bw; ++bx) {
            float far = 0.0f;
            const int x0 = std::max(0, bx * cell - reach), x1 = std::min(w - 1, bx * cell + cell - 1 + reach);
            const int y0 = std::max(0, by * cell - reach), y1 = std::min(h - 1, by * cell + cell - 1 + reach);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    far = std::max(far, nearest[static_cast<std::size_t>(y) * w + x]);
            blockFar[static_cast<std::size_t>(by) * bw + bx] = far;
        }
    });

    // Every point that may cover a pixel and is not surely behind that
    // pixel's nearest sure cover; points that may or may not be drawn at
    // all count as winners.
    uint64_t* bits = chosen_.data();
    // A block of positions whose box lies behind every cell it can reach
    // holds no point that passes the test below.
    updateBounds(points);
    double mvp[4][4], mv[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            mvp[r][c] = projection.mvp[r][c];
            mv[r][c] = projection.modelView[r][c];
        }
    auto hidden = [&](int block) {
        const Bounds& box = bounds_[static_cast<std::size_t>(block)];
        if (!(box.lo[0] <= box.hi[0]))
            return true;  // no point with finite coordinates
        double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL, near = HUGE_VAL;
        for (int corner = 0; corner < 8; ++corner) {
            const double p[3] = {corner & 1 ? box.hi[0] : box.lo[0], corner & 2 ? box.hi[1] : box.lo[1],
                                 corner & 4 ? box.hi[2] : box.lo[2]};
            auto column = [&](const double(&m)[4][4], int c, double& magnitude) {
                magnitude = std::fabs(p[0] * m[0][c]) + std::fabs(p[1] * m[1][c]) + std::fabs(p[2] * m[2][c]) +
                            std::fabs(m[3][c]);
                return p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
            };
            double mw, mx, my, md;
            const double cw = column(mvp, 3, mw);
            if (!(cw > 1e-4 * mw))
                return false;  // near the eye's plane: the box says little
            const double nx = column(mvp, 0, mx) / cw, ny = column(mvp, 1, my) / cw;
            const double wx = (nx + 1.0) * 0.5 * view.size[0] + view.origin[0];
            const double wy = (ny + 1.0) * 0.5 * view.size[1] + view.origin[1];
            // The points' float arithmetic stays well within these margins.
            const double dx = 1e-4 * (mx + mw * (1 + std::fabs(nx))) / cw * view.size[0] + 1;
            const double dy = 1e-4 * (my + mw * (1 + std::fabs(ny))) / cw * view.size[1] + 1;
            x0 = std::min(x0, wx - dx);
            x1 = std::max(x1, wx + dx);
            y0 = std::min(y0, wy - dy);
            y1 = std::max(y1, wy + dy);
            near = std::min(near, -column(mv, 2, md) - 1e-5 * md);
        }
        const double limit = 1 << 15;
        if (!(x0 > -limit && x1 < limit && y0 > -limit && y1 < limit))
            return false;
        auto cellOf = [&](double v, int o, int count) {
            return std::clamp(static_cast<int>(std::floor(v)) - o, 0, count * cell - 1) / cell;
        };
        const int bx0 = cellOf(x0, ox, bw), bx1 = cellOf(x1, ox, bw);
        const int by0 = cellOf(y0, oy, bh), by1 = cellOf(y1, oy, bh);
        if ((bx1 - bx0 + 1) * (by1 - by0 + 1) > 64)
            return false;
        for (int by = by0; by <= by1; ++by)
            for (int bx = bx0; bx <= bx1; ++bx)
                if (!(near > blockFar[static_cast<std::size_t>(by) * bw + bx]))
                    return false;
        return true;
    };
    ptxtext::run_tasks(tasks, ptxtext::machine_threads(), [&](int task, int) {
        eachInTask(task, hidden, [&](const Point& e) {
            const float d = e.depth;
            if (!(d >= maybeNear && d <= maybeFar))
                return;
            if (inner(e) && d >= sureNear && d <= sureFar) {
                if (d > reachable[static_cast<std::size_t>(e.pixel[1] - oy) * w + (e.pixel[0] - ox)])
                    return;
            } else {
                const int bx = std::clamp((e.pixel[0] - ox) / cell, 0, bw - 1);
                const int by = std::clamp((e.pixel[1] - oy) / cell, 0, bh - 1);
                if (d > blockFar[static_cast<std::size_t>(by) * bw + bx])
                    return;
            }
            Rect r;
            if (!footprint(e, false, r))
                return;
            // A point that may or may not be drawn at all counts as a winner.
            bool keep = !(d >= sureNear && d <= sureFar) || !r.centreInside;
            for (int y = r.y0; y <= r.y1 && !keep; ++y)
                for (int x = r.x0; x <= r.x1 && !keep; ++x)
                    keep = d <= at(x, y);
            if (keep)
                bits[e.position >> 6] |= uint64_t(1) << (e.position & 63);
        });
    });

    // The chosen positions in ascending order, chunk by chunk.
    const std::size_t chunks = std::min<std::size_t>(words, 64);
    auto chunkRange = [&](std::size_t c) {
        return std::pair<std::size_t, std::size_t>(words * c / chunks, words * (c + 1) / chunks);
    };
    const std::vector<std::size_t> start =
        ptxtext::part_starts<std::size_t>(static_cast<int>(chunks), ptxtext::machine_threads(), [&](int c) {
            std::size_t n = 0;
            for (std::size_t i = chunkRange(c).first; i < chunkRange(c).second; ++i)
                n += static_cast<std::size_t>(__builtin_popcountll(bits[i]));
            return n;
        });
    positions_.resize(start.back());
    ptxtext::run_tasks(static_cast<int>(chunks), ptxtext::machine_threads(), [&](int c, int) {
        uint32_t* out = positions_.data() + start[static_cast<std::size_t>(c)];
        for (std::size_t i = chunkRange(c).first; i < chunkRange(c).second; ++i)
            for (uint64_t word = bits[i]; word; word &= word - 1)
                *out++ = static_cast<uint32_t>(i * 64 + static_cast<std::size_t>(__builtin_ctzll(word)));
    });
    finish();
}
