/*
 * Keeps one key per viewport pixel, the smallest among the shown points whose square covers it,
 * and answers depth and visibility queries from that grid. update() compares its arguments with
 * the stored ones and, on a difference, copies them into members, makes a new projection and runs
 * build(), which takes its input from those members. build() fills the grid with the empty key,
 * then lets several threads lower entries through keepNearer. The queries read the grid only while
 * valid_ is set.
 */
#include "screen/DepthMap.h"

#include "base/depthkeys.h"
#include "base/parallel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

using ptxtext::depthOf;
using ptxtext::keepNearer;
using ptxtext::keyOf;

// Starting value of every pixel: keys sort as depths do, so the key of any finite depth is smaller
// and replaces it.
const uint32_t kEmpty = keyOf(std::numeric_limits<float>::infinity());

// Rounds toward minus infinity, where plain division rounds toward zero: -1 gives -(16 / 16) = -1
// and -17 gives -(32 / 16) = -2.
int floorDiv16(int v)
{
    return v >= 0 ? v / 16 : -((15 - v) / 16);
}

}  // namespace

int DepthMap::drawnSize(float pointSize)
{
    // Written as a negation so that NaN also ends up as 1.
    if (!(pointSize >= 1.0f))
        return 1;
    // The limit is applied before the cast, so a huge or infinite size never reaches the
    // conversion to int. 2.5 gives 3, 100 gives 64.
    return static_cast<int>(std::min<float>(std::round(pointSize), kMaxPointSize));
}

DepthMap::Span DepthMap::footprint(int size, int sixteenths)
{
    // In sixteenths of a pixel from the point's pixel: centres 16c + 8 with
    // k - 8 size < 16c + 8 <= k + 8 size.
    const int k = sixteenths;
    // Size 2 at k = 0 gives floorDiv16(-24) + 1 = -1 to floorDiv16(8) = 0; at k = 8 it gives 0 to
    // 1. The lower edge is exclusive, hence the + 1, so a span always holds exactly `size` pixels.
    return Span{floorDiv16(k - 8 * size - 8) + 1, floorDiv16(k + 8 * size - 8)};
}

bool DepthMap::matches(const ScreenIndex::Points& points, const ScreenIndex::View& view, const Shown& shown,
                       float pointSize) const
{
    // The mask is compared by pointer, count and key, not by content: flags changed in place go
    // unnoticed unless the key changes too. Sizes are compared after rounding, so 2.6 and 3.4
    // share a map.
    return valid_ && ScreenIndex::samePoints(points, points_) && view.sameExceptNearFar(view_) &&
           shown.flags == shown_.flags && shown.count == shown_.count && shown.key == shown_.key &&
           drawnSize(pointSize) == size_;
}

bool DepthMap::update(const ScreenIndex::Points& points, const ScreenIndex::View& view, const Shown& shown,
                      float pointSize)
{
    if (matches(points, view, shown, pointSize))
        return false;
    points_ = points;
    view_ = view;
    shown_ = shown;
    size_ = drawnSize(pointSize);
    projection_ = std::make_unique<ScreenIndex::Projection>(points, view);
    valid_ = true;
    build();
    return true;
}

void DepthMap::clear()
{
    // Makes the next update() rebuild even for unchanged arguments, and keeps the queries away
    // from the emptied grid.
    valid_ = false;
    projection_.reset();
    keys_ = {};
}

float DepthMap::nearest(const SbVec2s& p) const
{
    if (!valid_ || !inside(p))
        return std::numeric_limits<float>::infinity();
    // Rows start at the viewport's origin: with origin (10, 20) and width 100, pixel (13, 22) is
    // entry 2 * 100 + 3 = 203.
    const std::size_t at = static_cast<std::size_t>(p[1] - view_.origin[1]) * static_cast<std::size_t>(view_.size[0]) +
                           static_cast<std::size_t>(p[0] - view_.origin[0]);
    return depthOf(keys_[at]);
}

bool DepthMap::visible(const SbVec2s& p, float depth, float tolerance) const
{
    // An uncovered pixel holds infinity, so any finite depth passes there.
    return valid_ && inside(p) && depth <= nearest(p) + tolerance;
}

bool DepthMap::visible(int position, float tolerance) const
{
    // A position counts entries of the index array when there is one, coordinates otherwise. The
    // mask is not consulted: a hidden point is tested against the drawn ones.
    const int n = points_.coordIndex ? points_.numIndices : points_.numCoords;
    if (!valid_ || position < 0 || position >= n)
        return false;
    ScreenIndex::Projection::Block b;
    projection_->block(position, position + 1, b);
    return b.ok[0] && visible(b.pixel[0], b.depth[0], tolerance);
}

void DepthMap::build()
{
    const auto start = std::chrono::steady_clock::now();
    ++builds_;
    const int w = std::max<int>(view_.size[0], 0), h = std::max<int>(view_.size[1], 0);
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const int n = std::max(0, points_.coordIndex ? points_.numIndices : points_.numCoords);
    constexpr int kBlock = ScreenIndex::Projection::kBlock;
    // Tasks of whole blocks, several per thread so that threads slowed by
    // other work on the machine are made up for by the others.
    constexpr int kPerTask = 1024 * kBlock;
    const int tasks = (n + kPerTask - 1) / kPerTask;
    int threads = ptxtext::machine_threads();
    if (maxThreads_ > 0)
        threads = std::min(threads, maxThreads_);

    keys_.resize(pixels);
    // 1920 x 1080 pixels make 2073600 / 65536 + 1 = 32 tasks. Each range ends where the next
    // begins, and the last ends exactly at `pixels`.
    const int fillTasks = static_cast<int>(std::min<std::size_t>(pixels / 65536 + 1, 64));
    ptxtext::run_tasks(fillTasks, threads, [&](int t, int) {
        std::fill(keys_.begin() + static_cast<std::ptrdiff_t>(pixels * t / fillTasks),
                  keys_.begin() + static_cast<std::ptrdiff_t>(pixels * (t + 1) / fillTasks), kEmpty);
    });
    // With no points the map is still valid, every pixel being empty.
    if (pixels == 0 || n == 0) {
        buildSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return;
    }

    // The covered pixels relative to a point's own, per subpixel place.
    Span spans[16];
    for (int k = 0; k < 16; ++k)
        spans[k] = footprint(size_, k);
    const int ox = view_.origin[0], oy = view_.origin[1];
    const SbBool* flags = shown_.flags;
    // Clamped to n; positions from `masked` on are drawn without a look at the flags.
    const int masked = flags ? std::min(shown_.count, n) : 0;
    uint32_t* keys = keys_.data();
    const ScreenIndex::Projection& projection = *projection_;
    const int size = size_;

    ptxtext::run_tasks(tasks, threads, [&](int task, int) {
        const int first = task * kPerTask, last = std::min(n, first + kPerTask);
        ScreenIndex::Projection::Block b;
        // Points next to each other in a scan often cover the same pixels:
        // the last footprint written holds nothing farther than `bound`, so a
        // point on the same footprint at least as far changes nothing.
        int lx0 = -1, lx1 = -1, ly0 = -1, ly1 = -1;
        // Not read before it is set: the -1 edges match no clipped footprint, so the first point
        // drawn takes the other branch.
        uint32_t bound = 0;
        for (int at = first; at < last; at += kBlock) {
            projection.block(at, last, b);
            for (int j = 0; j < b.count; ++j) {
                const int i = at + j;
                if (!b.ok[j] || (i < masked && !flags[i]))
                    continue;
                const int x = b.pixel[j][0] - ox, y = b.pixel[j][1] - oy;
                // Tested on the point's own pixel before its square is clipped, so a point just
                // outside adds nothing even where its square would reach in.
                if (x < 0 || y < 0 || x >= w || y >= h)
                    continue;
                const uint32_t key = keyOf(b.depth[j]);
                int x0 = x, x1 = x, y0 = y, y1 = y;
                if (size > 1) {
                    // The low four bits of sub are the place in x, the high four the place in y:
                    // 0x83 means 3/16 and 8/16.
                    const Span& sx = spans[b.sub[j] & 15];
                    const Span& sy = spans[b.sub[j] >> 4];
                    x0 = std::max(0, x + sx.first);
                    x1 = std::min(w - 1, x + sx.last);
                    y0 = std::max(0, y + sy.first);
                    y1 = std::min(h - 1, y + sy.last);
                }
                if (x0 == lx0 && x1 == lx1 && y0 == ly0 && y1 == ly1) {
                    // Each pixel of this footprint already holds `bound` or less, and entries only
                    // go down, so skipping is right whatever other threads write.
                    if (key >= bound)
                        continue;
                } else {
                    lx0 = x0;
                    lx1 = x1;
                    ly0 = y0;
                    ly1 = y1;
                }
                bound = key;
                // Tasks overlap on pixels without locks; since a minimum does not depend on order,
                // the result is the same for any number of threads.
                for (int yy = y0; yy <= y1; ++yy) {
                    uint32_t* row = keys + static_cast<std::size_t>(yy) * w;
                    for (int xx = x0; xx <= x1; ++xx)
                        keepNearer(row + xx, key);
                }
            }
        }
    });
    buildSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
