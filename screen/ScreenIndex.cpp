#include "screen/ScreenIndex.h"

#include "base/parallel.h"
#include "base/stopwatch.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

short toPixel(double v)
{
    if (std::isnan(v))
        return -32768;
    return static_cast<short>(std::trunc(std::clamp(v, -32768.0, 32767.0)));
}

bool finite(const SbVec3f& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

}  // namespace

// The per-point projection with the matrix held in plain floats (SbMatrix's
// element access is a library call). The division is multVecMatrix's, term
// for term in the same order and precision, so the pixels are the ones the
// library's transform gives.
struct ScreenIndex::Projector {
    float m[4][4];
    double originX, originY, sizeX, sizeY;
    bool identity;  // the library passes the point through untouched

    Projector(const SbMatrix& matrix, const SbVec2s& origin, const SbVec2s& size)
        : originX(origin[0]), originY(origin[1]), sizeX(size[0]), sizeY(size[1])
    {
        std::memcpy(m, matrix.getValue(), sizeof m);
        identity = true;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                identity = identity && m[r][c] == (r == c ? 1.0f : 0.0f);
    }
    float column(int c, const SbVec3f& p) const
    {
        return p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
    }
    SbVec2d window(const SbVec3f& p) const
    {
        float nx = p[0], ny = p[1];
        if (!identity) {
            const float w = column(3, p);
            nx = column(0, p) / w;
            ny = column(1, p) / w;
        }
        return SbVec2d((double(nx) + 1.0) * 0.5 * sizeX + originX, (double(ny) + 1.0) * 0.5 * sizeY + originY);
    }
    SbVec2s pixel(const SbVec3f& p) const
    {
        uint8_t sub;
        return pixel(p, sub);
    }
    // sub: the sixteenths of a pixel from the pixel's lower left corner to
    // the point, x in the low four bits, y in the high four.
    SbVec2s pixel(const SbVec3f& p, uint8_t& sub) const
    {
        const SbVec2d w = window(p);
        sub = static_cast<uint8_t>(sixteenths(w[0]) | (sixteenths(w[1]) << 4));
        return SbVec2s(toPixel(w[0]), toPixel(w[1]));
    }
    // Only positions right of and above the window's origin are asked for;
    // there truncation is the floor.
    static int sixteenths(double v)
    {
        return v >= 0.0 && v < 32768.0 ? static_cast<int>(v * 16.0) & 15 : 0;
    }
};

namespace {

int threadCount(std::size_t work)
{
    // Small sets are not worth waking the threads for.
    const std::size_t byWork = work / 65536 + 1;
    return static_cast<int>(std::min<std::size_t>(byWork, static_cast<std::size_t>(ptxtext::machine_threads())));
}

}  // namespace

ScreenIndex::Projection::Projection(const Points& points, const View& view)
    : points_(points), originX_(view.origin[0]), originY_(view.origin[1]), sizeX_(view.size[0]),
      sizeY_(view.size[1])
{
    const Projector project(view.mvp, view.origin, view.size);
    std::memcpy(m_, project.m, sizeof m_);
    std::memcpy(e_, view.modelView.getValue(), sizeof e_);
    identity_ = project.identity;
}

// The arithmetic runs over small arrays the compiler can vectorise. Each
// value comes from the same operations in the same order as in
// Projector::pixel and Projector::column, so it is the same to the bit.
struct ScreenIndex::Projection::Raw {
    int count = 0;
    alignas(32) float px[kBlock], py[kBlock], pz[kBlock], w[kBlock];
    alignas(32) double wx[kBlock], wy[kBlock];  // window positions
    alignas(16) uint8_t named[kBlock];           // names a coordinate
};

inline void ScreenIndex::Projection::raw(int first, int end, Raw& r) const
{
    alignas(32) float nx[kBlock], ny[kBlock];
    static const SbVec3f origin(0.0f, 0.0f, 0.0f);
    const float(*m)[4] = m_;
    const int count = std::max(0, std::min(kBlock, end - first));
    r.count = count;
    for (int j = 0; j < count; ++j) {
        const int32_t c = points_.coordIndex ? points_.coordIndex[first + j] : first + j;
        const bool ok = c >= 0 && c < points_.numCoords;
        r.named[j] = ok;
        const SbVec3f& p = ok ? points_.coords[c] : origin;
        r.px[j] = p[0];
        r.py[j] = p[1];
        r.pz[j] = p[2];
    }
    const float *px = r.px, *py = r.py, *pz = r.pz;
    for (int j = 0; j < count; ++j)
        r.w[j] = px[j] * m[0][3] + py[j] * m[1][3] + pz[j] * m[2][3] + m[3][3];
    if (identity_) {
        for (int j = 0; j < count; ++j) {
            nx[j] = px[j];
            ny[j] = py[j];
        }
    } else {
        for (int j = 0; j < count; ++j) {
            nx[j] = (px[j] * m[0][0] + py[j] * m[1][0] + pz[j] * m[2][0] + m[3][0]) / r.w[j];
            ny[j] = (px[j] * m[0][1] + py[j] * m[1][1] + pz[j] * m[2][1] + m[3][1]) / r.w[j];
        }
    }
    for (int j = 0; j < count; ++j) {
        r.wx[j] = (double(nx[j]) + 1.0) * 0.5 * sizeX_ + originX_;
        r.wy[j] = (double(ny[j]) + 1.0) * 0.5 * sizeY_ + originY_;
    }
}

inline void ScreenIndex::Projection::depths(const Raw& r, float* depth) const
{
    const float(*e)[4] = e_;
    for (int j = 0; j < r.count; ++j)
        depth[j] = -(r.px[j] * e[0][2] + r.py[j] * e[1][2] + r.pz[j] * e[2][2] + e[3][2]);
}

// Finite coordinates (then times 0 they are 0), in front of the eye.
static inline bool projectableAt(const ScreenIndex::Projection::Raw& r, int j)
{
    return r.named[j] & (r.px[j] * 0.0f == 0.0f) & (r.py[j] * 0.0f == 0.0f) & (r.pz[j] * 0.0f == 0.0f) &
           (r.w[j] > 0.0f);
}

void ScreenIndex::Projection::block(int first, int end, Block& out) const
{
    Raw r;
    raw(first, end, r);
    out.count = r.count;
    depths(r, out.depth);
    for (int j = 0; j < r.count; ++j) {
        // toPixel's clamp, truncation and NaN.
        const double cx = std::min(std::max(r.wx[j], -32768.0), 32767.0);
        const double cy = std::min(std::max(r.wy[j], -32768.0), 32767.0);
        out.pixel[j] = SbVec2s(static_cast<short>(r.wx[j] != r.wx[j] ? -32768 : static_cast<int32_t>(cx)),
                               static_cast<short>(r.wy[j] != r.wy[j] ? -32768 : static_cast<int32_t>(cy)));
        out.sub[j] = static_cast<uint8_t>(Projector::sixteenths(r.wx[j]) | (Projector::sixteenths(r.wy[j]) << 4));
        out.ok[j] = projectableAt(r, j);
    }
}

// block() with only what the index needs, each step a plain loop with no
// branch so that it vectorises. NaN is replaced before the conversion (which
// would be undefined for it), giving -32768 as toPixel does.
template <bool withDepth> void ScreenIndex::Projection::locate(int first, int end, Located& out) const
{
    Raw r;
    raw(first, end, r);
    out.count = r.count;
    if (withDepth)
        depths(r, out.depth);
    for (int j = 0; j < r.count; ++j) {
        const double cx = std::min(std::max(r.wx[j], -32768.0), 32767.0);
        const double cy = std::min(std::max(r.wy[j], -32768.0), 32767.0);
        out.x[j] = static_cast<int32_t>(r.wx[j] == r.wx[j] ? cx : -32768.0);
        out.y[j] = static_cast<int32_t>(r.wy[j] == r.wy[j] ? cy : -32768.0);
    }
    for (int j = 0; j < r.count; ++j)
        out.ok[j] = static_cast<uint8_t>(projectableAt(r, j));
}

ScreenIndex::Entry ScreenIndex::entryOf(int32_t position) const
{
    Projection::Located p;
    projection_->locate<true>(position, position + 1, p);
    return Entry{position, SbVec2s(static_cast<short>(p.x[0]), static_cast<short>(p.y[0])), p.depth[0]};
}

template void ScreenIndex::Projection::locate<true>(int, int, Located&) const;
template void ScreenIndex::Projection::locate<false>(int, int, Located&) const;

SbVec2s ScreenIndex::pixelOf(const SbMatrix& mvp, const SbVec3f& p, const SbVec2s& origin,
                             const SbVec2s& size)
{
    return Projector(mvp, origin, size).pixel(p);
}

SbVec2d ScreenIndex::windowOf(const SbMatrix& mvp, const SbVec3f& p, const SbVec2s& origin,
                              const SbVec2s& size)
{
    return Projector(mvp, origin, size).window(p);
}

bool ScreenIndex::projectable(const SbMatrix& mvp, const SbVec3f& p)
{
    return finite(p) && Projector(mvp, SbVec2s(0, 0), SbVec2s(0, 0)).column(3, p) > 0.0f;
}

bool ScreenIndex::samePoints(const Points& a, const Points& b)
{
    return a.coords == b.coords && a.numCoords == b.numCoords && a.coordIndex == b.coordIndex &&
           a.numIndices == b.numIndices && a.key == b.key;
}

bool ScreenIndex::matches(const Points& points, const View& view) const
{
    return valid_ && samePoints(points, points_) && view.sameExceptNearFar(view_);
}

int ScreenIndex::threadsFor(const Points& points) const
{
    const int n = points.coordIndex ? points.numIndices : points.numCoords;
    const int threads = threadCount(static_cast<std::size_t>(std::max(n, 0)));
    return maxThreads_ > 0 ? std::min(threads, maxThreads_) : threads;
}

bool ScreenIndex::update(const Points& points, const View& view)
{
    if (matches(points, view))
        return false;
    const int threads = threadsFor(points);
    build(points, view,
          [threads](int tasks, const std::function<void(int)>& work) {
              ptxtext::run_tasks(tasks, threads, [&](int task, int) { work(task); });
              return true;
          },
          threads);
    return true;
}

void ScreenIndex::clear()
{
    valid_ = false;
    entries_.reset();
    positions_.reset();
    projection_.reset();
    size_ = capacity_ = 0;
    cellStart_ = {};
}

std::size_t ScreenIndex::bytes() const
{
    return capacity_ * (positions_ ? sizeof(int32_t) : sizeof(Entry)) + cellStart_.capacity() * sizeof(uint32_t);
}

int ScreenIndex::cellOf(const SbVec2s& pixel) const
{
    const int dx = pixel[0] - gridX0_, dy = pixel[1] - gridY0_;
    if (dx < 0 || dy < 0)
        return gridW_ * gridH_;
    const int cx = dx / cellSize, cy = dy / cellSize;
    if (cx >= gridW_ || cy >= gridH_)
        return gridW_ * gridH_;
    return cy * gridW_ + cx;
}

bool ScreenIndex::build(const Points& points, const View& view, const TaskRunner& run, int threads)
{
    const ptxtext::stopwatch watch;
    valid_ = false;
    points_ = points;
    view_ = view;
    ++builds_;
    threads = std::max(threads, 1);

    const int sizeX = std::max<int>(view.size[0], 1), sizeY = std::max<int>(view.size[1], 1);
    gridX0_ = view.origin[0] - margin;
    gridY0_ = view.origin[1] - margin;
    gridW_ = (sizeX + 2 * margin + cellSize - 1) / cellSize;
    gridH_ = (sizeY + 2 * margin + cellSize - 1) / cellSize;
    const std::size_t cells = static_cast<std::size_t>(gridW_) * gridH_ + 1;

    const int n = points.coordIndex ? points.numIndices : points.numCoords;
    const Projection projection(points, view);
    const int32_t cellsX = gridW_ * cellSize, cellsY = gridH_ * cellSize, overflow = gridW_ * gridH_;
    // visit(i, cell, pixel, depth) sees every projectable position of
    // [first, last); the depth only where withDepth asks for it.
    auto locateRange = [&](int first, int last, auto withDepth, auto visit) {
        if (reference_) {
            Projection::Block p;
            for (int b = first; b < last; b += Projection::kBlock) {
                projection.block(b, last, p);
                for (int j = 0; j < p.count; ++j) {
                    if (!p.ok[j])
                        continue;
                    const int32_t dx = p.pixel[j][0] - gridX0_, dy = p.pixel[j][1] - gridY0_;
                    const bool inside = dx >= 0 && dy >= 0 && dx < cellsX && dy < cellsY;
                    visit(b + j, inside ? (dy / cellSize) * gridW_ + dx / cellSize : overflow, p.pixel[j],
                          p.depth[j]);
                }
            }
            return;
        }
        Projection::Located p;
        alignas(16) int32_t cell[Projection::kBlock];
        for (int b = first; b < last; b += Projection::kBlock) {
            projection.locate<decltype(withDepth)::value>(b, last, p);
            for (int j = 0; j < p.count; ++j) {
                const int32_t dx = p.x[j] - gridX0_, dy = p.y[j] - gridY0_;
                const bool inside = (dx >= 0) & (dy >= 0) & (dx < cellsX) & (dy < cellsY);
                cell[j] = inside ? (dy >> cellShift) * gridW_ + (dx >> cellShift) : overflow;
            }
            for (int j = 0; j < p.count; ++j)
                if (p.ok[j])
                    visit(b + j, cell[j], SbVec2s(static_cast<short>(p.x[j]), static_cast<short>(p.y[j])),
                          decltype(withDepth)::value ? p.depth[j] : 0.0f);
        }
    };

    // Two passes over contiguous chunks: count per cell, then place. Entries
    // of a cell come chunk by chunk, so within a cell they are in position
    // order whatever the number of threads. Several chunks per thread keep
    // the threads busy when other work takes some of the cores.
    const int chunks = threads == 1 ? 1 : std::min(4 * threads, 64);
    std::vector<uint32_t> counts(static_cast<std::size_t>(chunks) * cells, 0);
    // Runs visit(k, i, cell, pixel, depth) for every projectable position i of
    // every chunk k, the chunks spread over the threads.
    auto eachLocated = [&](auto withDepth, auto visit) {
        return run(chunks, [&](int k) {
            const long long per = (static_cast<long long>(n) + chunks - 1) / chunks;
            const int first = static_cast<int>(std::min<long long>(n, per * k));
            const int last = static_cast<int>(std::min<long long>(n, per * (k + 1)));
            locateRange(first, last, withDepth, [&](int i, int cell, const SbVec2s& pixel, float depth) {
                visit(k, i, cell, pixel, depth);
            });
        });
    };
    auto cancelled = [&] {
        clear();
        buildSeconds_ = watch.seconds();
        return false;
    };
    if (!eachLocated(std::false_type(), [&](int k, int, int cell, const SbVec2s&, float) {
            ++counts[static_cast<std::size_t>(k) * cells + static_cast<std::size_t>(cell)];
        }))
        return cancelled();

    // Every chunk's count in a cell becomes its first slot there: slots go
    // cell by cell, and chunk by chunk within a cell. The cells are cut
    // into ranges spread over the threads.
    cellStart_.assign(cells + 1, 0);
    const int cellTasks = threads == 1 ? 1 : 4 * threads;
    auto cellRange = [&](int t) {
        return std::pair<std::size_t, std::size_t>(cells * t / cellTasks, cells * (t + 1) / cellTasks);
    };
    std::vector<uint32_t> rangeStart(static_cast<std::size_t>(cellTasks) + 1, 0);
    if (!run(cellTasks, [&](int t) {
            uint32_t inRange = 0;
            for (int k = 0; k < chunks; ++k)
                for (std::size_t cell = cellRange(t).first; cell < cellRange(t).second; ++cell)
                    inRange += counts[static_cast<std::size_t>(k) * cells + cell];
            rangeStart[static_cast<std::size_t>(t) + 1] = inRange;
        }))
        return cancelled();
    for (std::size_t t = 0; t + 1 < rangeStart.size(); ++t)
        rangeStart[t + 1] += rangeStart[t];
    if (!run(cellTasks, [&](int t) {
            uint32_t slot = rangeStart[static_cast<std::size_t>(t)];
            for (std::size_t cell = cellRange(t).first; cell < cellRange(t).second; ++cell) {
                cellStart_[cell] = slot;
                for (int k = 0; k < chunks; ++k) {
                    uint32_t& c = counts[static_cast<std::size_t>(k) * cells + cell];
                    const uint32_t here = c;
                    c = slot;
                    slot += here;
                }
            }
        }))
        return cancelled();
    const uint32_t total = rangeStart.back();
    cellStart_[cells] = total;

    // A bigger set frees the old one first: the two need not fit at once.
    // A much smaller one gives the memory back.
    const bool kept = positionsOnly_ ? positions_ != nullptr : entries_ != nullptr;
    if (!kept || total > capacity_ || total < capacity_ / 2) {
        entries_.reset();
        positions_.reset();
        if (positionsOnly_)
            positions_.reset(new int32_t[total]);
        else
            entries_.reset(new Entry[total]);
        capacity_ = total;
    }
    size_ = total;
    if (positionsOnly_) {
        projection_ = std::make_unique<Projection>(points, view);
        if (!eachLocated(std::false_type(), [&](int k, int i, int cell, const SbVec2s&, float) {
                positions_[counts[static_cast<std::size_t>(k) * cells + static_cast<std::size_t>(cell)]++] = i;
            }))
            return cancelled();
    } else if (!eachLocated(std::true_type(), [&](int k, int i, int cell, const SbVec2s& pixel, float depth) {
                   const uint32_t slot =
                       counts[static_cast<std::size_t>(k) * cells + static_cast<std::size_t>(cell)]++;
                   entries_[slot] = Entry{i, pixel, depth};
               }))
        return cancelled();
    valid_ = true;
    buildSeconds_ = watch.seconds();
    return true;
}
