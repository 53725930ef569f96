#include "nodes/VisibleSet.h"

#include "scan/parallel.h"
#include "nodes/ScreenIndex.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>


namespace {

// How far the renderer's window position may lie from the index's, in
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
    return nearest_.capacity() * sizeof(float) + chosen_.capacity() * sizeof(uint64_t) +
           positions_.capacity() * sizeof(uint32_t);
}

void VisibleSet::compute(const ScreenIndex& index, const View& view, const SbBool* vis, int masked,
                         int numPositions)
{
    const auto start = std::chrono::steady_clock::now();
    ++computations_;
    const int ox = view.origin[0], oy = view.origin[1];
    const int w = std::max<int>(view.size[0], 0), h = std::max<int>(view.size[1], 0);
    nearest_.assign(static_cast<std::size_t>(w) * h, std::numeric_limits<float>::infinity());
    const std::size_t words = (static_cast<std::size_t>(std::max(numPositions, 0)) + 63) / 64;
    chosen_.assign(words, 0);
    positions_.clear();
    const ScreenIndex::Entry* entries = index.entries();
    const uint8_t* subs = index.subpixel();
    auto finish = [&] { seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    if (w == 0 || h == 0 || index.size() == 0 || !subs)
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

    // Masks of all-true values are not looked at: a lookup per point in
    // projection order would miss the cache at nearly every point.
    const SbBool* mask = nullptr;
    for (int i = 0; i < masked && !mask; ++i)
        if (!vis[i])
            mask = vis;
    auto wanted = [&](const ScreenIndex::Entry& e) {
        return e.position < numPositions && e.pixel[0] >= ox - 1 && e.pixel[0] <= ox + w && e.pixel[1] >= oy - 1 &&
               e.pixel[1] <= oy + h && (!mask || e.position >= masked || mask[e.position]);
    };
    // Pixels whose footprints lie inside the viewport wherever in the pixel
    // the point is: there the tables stand in for axisOf.
    const Footprints foot(sureHalf, maybeHalf);
    const int innerX0 = ox + std::max(1, foot.before), innerX1 = ox + w - 1 - std::max(1, foot.after);
    const int innerY0 = oy + std::max(1, foot.before), innerY1 = oy + h - 1 - std::max(1, foot.after);
    auto inner = [&](const ScreenIndex::Entry& e) {
        return e.pixel[0] >= innerX0 && e.pixel[0] <= innerX1 && e.pixel[1] >= innerY0 && e.pixel[1] <= innerY1;
    };
    // The pixels a point covers wherever in its subpixel cell it lies (sure)
    // or somewhere there (maybe), inside the viewport; false when its centre
    // is surely outside it, so that the GL does not draw it at all.
    struct Rect {
        int x0, x1, y0, y1;
        bool centreInside;
    };
    auto footprint = [&](int k, const ScreenIndex::Entry& e, bool sure, Rect& r) {
        const int sx = subs[k] & 15, sy = subs[k] >> 4;
        if (inner(e)) {
            r.x0 = e.pixel[0] + (sure ? foot.sureLo[sx] : foot.maybeLo[sx]);
            r.x1 = e.pixel[0] + (sure ? foot.sureHi[sx] : foot.maybeHi[sx]);
            r.y0 = e.pixel[1] + (sure ? foot.sureLo[sy] : foot.maybeLo[sy]);
            r.y1 = e.pixel[1] + (sure ? foot.sureHi[sy] : foot.maybeHi[sy]);
            r.centreInside = true;
            return true;
        }
        const Axis ax = axisOf(e.pixel[0], sx, ox, w, sureHalf, maybeHalf);
        const Axis ay = axisOf(e.pixel[1], sy, oy, h, sureHalf, maybeHalf);
        if (ax.outside || ay.outside)
            return false;
        r.x0 = std::max(sure ? ax.sureLo : ax.maybeLo, ox);
        r.x1 = std::min(sure ? ax.sureHi : ax.maybeHi, ox + w - 1);
        r.y0 = std::max(sure ? ay.sureLo : ay.maybeLo, oy);
        r.y1 = std::min(sure ? ay.sureHi : ay.maybeHi, oy + h - 1);
        r.centreInside = ax.inside && ay.inside;
        return true;
    };
    float* nearest = nearest_.data();
    auto at = [&](int x, int y) -> float& { return nearest[static_cast<std::size_t>(y - oy) * w + (x - ox)]; };

    // Bands of rows of the index's cells; a band writes only rows within
    // `reach` of its own, so bands two apart never touch the same pixel.
    const int reach = static_cast<int>(std::ceil(maybeHalf)) + 2;
    const int cell = ScreenIndex::cellSize;
    const int bandRows = cell * std::max(1, (2 * reach + cell - 1) / cell);
    const int firstRow = oy - cell;
    const int bands = (h + 2 * cell + bandRows - 1) / bandRows;
    auto eachInBand = [&](int band, auto visit) {
        const int y0 = firstRow + band * bandRows, y1 = y0 + bandRows;
        index.forEachRun(ox - 1, y0, ox + w, y1 - 1, [&](int first, int last) {
            for (int k = first; k < last; ++k) {
                const ScreenIndex::Entry& e = entries[k];
                if (e.pixel[1] >= y0 && e.pixel[1] < y1 && wanted(e))
                    visit(k, e);
            }
        });
    };

    // The nearest sure cover of every pixel: a point whose centre is surely
    // inside the viewport and whose depth is surely between the planes.
    for (int phase = 0; phase < 2; ++phase) {
        ptxtext::run_tasks((bands - phase + 1) / 2, ptxtext::machine_threads(), [&](int task, int) {
            eachInBand(phase + 2 * task, [&](int k, const ScreenIndex::Entry& e) {
                const float d = e.depth;
                if (!(d >= sureNear && d <= sureFar))
                    return;
                Rect r;
                if (inner(e)) {
                    // The common case, spelled out: most points lie away
                    // from the edges.
                    const int sx = subs[k] & 15, sy = subs[k] >> 4;
                    const int x0 = e.pixel[0] + foot.sureLo[sx] - ox, x1 = e.pixel[0] + foot.sureHi[sx] - ox;
                    float* row = nearest + static_cast<std::size_t>(e.pixel[1] + foot.sureLo[sy] - oy) * w;
                    for (int y = foot.sureLo[sy]; y <= foot.sureHi[sy]; ++y, row += w)
                        for (int x = x0; x <= x1; ++x)
                            row[x] = std::min(row[x], d);
                    return;
                }
                if (!footprint(k, e, true, r) || !r.centreInside)
                    return;
                for (int y = r.y0; y <= r.y1; ++y)
                    for (int x = r.x0; x <= r.x1; ++x)
                        at(x, y) = std::min(at(x, y), d);
            });
        });
    }

    // Each pixel's nearest becomes the farthest eye distance that still
    // ties with it; blocks of pixels keep the farthest of their own and
    // their neighbours' within reach, so most hidden points are turned
    // away with one look.
    const int bw = (w + cell - 1) / cell, bh = (h + cell - 1) / cell;
    std::vector<float> blockFar(static_cast<std::size_t>(bw) * bh, 0.0f);
    ptxtext::run_tasks(h, ptxtext::machine_threads(), [&](int row, int) {
        float* r = nearest + static_cast<std::size_t>(row) * w;
        for (int x = 0; x < w; ++x)
            if (std::isfinite(r[x]))
                r[x] = static_cast<float>(std::nextafter(eyeOf(ndcOf(r[x]) + tieNdc), HUGE_VAL));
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
    ptxtext::run_tasks(bands, ptxtext::machine_threads(), [&](int band, int) {
        eachInBand(band, [&](int k, const ScreenIndex::Entry& e) {
            const float d = e.depth;
            if (!(d >= maybeNear && d <= maybeFar))
                return;
            const int bx = std::clamp((e.pixel[0] - ox) / cell, 0, bw - 1);
            const int by = std::clamp((e.pixel[1] - oy) / cell, 0, bh - 1);
            if (d > blockFar[static_cast<std::size_t>(by) * bw + bx])
                return;
            Rect r;
            if (!footprint(k, e, false, r))
                return;
            // A point that may or may not be drawn at all counts as a winner.
            bool keep = !(d >= sureNear && d <= sureFar) || !r.centreInside;
            for (int y = r.y0; y <= r.y1 && !keep; ++y)
                for (int x = r.x0; x <= r.x1 && !keep; ++x)
                    keep = d <= at(x, y);
            if (keep)
                __atomic_fetch_or(&bits[e.position >> 6], uint64_t(1) << (e.position & 63), __ATOMIC_RELAXED);
        });
    });

    // The chosen positions in ascending order, chunk by chunk.
    const std::size_t chunks = std::min<std::size_t>(words, 64);
    std::vector<std::size_t> counts(chunks + 1, 0);
    auto chunkRange = [&](std::size_t c) {
        return std::pair<std::size_t, std::size_t>(words * c / chunks, words * (c + 1) / chunks);
    };
    ptxtext::run_tasks(static_cast<int>(chunks), ptxtext::machine_threads(), [&](int c, int) {
        std::size_t n = 0;
        for (std::size_t i = chunkRange(c).first; i < chunkRange(c).second; ++i)
            n += static_cast<std::size_t>(__builtin_popcountll(bits[i]));
        counts[static_cast<std::size_t>(c) + 1] = n;
    });
    for (std::size_t c = 0; c < chunks; ++c)
        counts[c + 1] += counts[c];
    positions_.resize(counts[chunks]);
    ptxtext::run_tasks(static_cast<int>(chunks), ptxtext::machine_threads(), [&](int c, int) {
        uint32_t* out = positions_.data() + counts[static_cast<std::size_t>(c)];
        for (std::size_t i = chunkRange(c).first; i < chunkRange(c).second; ++i)
            for (uint64_t word = bits[i]; word; word &= word - 1)
                *out++ = static_cast<uint32_t>(i * 64 + static_cast<std::size_t>(__builtin_ctzll(word)));
    });
    finish();
}
