/*
 * Works out which positions of a point set can show under a view, as one bit per position and as a
 * gathered list. compute() runs the visiblestages steps in a fixed order, each reading what
 * earlier ones filled: nearest keys, tolerated depths, reachable depths, farthest depths per cell,
 * then the choice. The chosen bits outlive the call, because the next one takes its starting
 * blocks from them. depthMapping() and shownBits() produce the depth terms and the mask in the
 * forms compute() accepts.
 */
#include "render/VisibleSet.h"

#include "base/parallel.h"
#include "base/stopwatch.h"
#include "render/VisibleStages.h"

#include <algorithm>
#include <atomic>

namespace {

// The seconds since the watch's start, which the watch then moves to now.
double lap(ptxtext::stopwatch& watch)
{
    const double s = watch.seconds();
    watch.restart();
    return s;
}

}  // namespace

bool VisibleSet::depthMapping(const SbMatrix& p, View& view)
{
    // Clip z and w must not depend on eye x or y, or depth could not be written as a function of d
    // alone.
    if (p[0][2] != 0 || p[1][2] != 0 || p[0][3] != 0 || p[1][3] != 0)
        return false;
    // Eye z is -d: z_clip = -d p22 + p32; w is d (perspective) or 1.
    if (p[2][3] == -1 && p[3][3] == 0) {
        // Dividing by w = d gives depth a + b / d. With p22 = -1.5 and p32 = -2.5, a is 1.5 and b
        // is -2.5, so d = 1 maps to -1 and d = 5 to 1.
        view.perspective = true;
        view.a = -p[2][2];
        view.b = p[3][2];
        return true;
    }
    if (p[2][3] == 0 && p[3][3] == 1) {
        // Here w is 1, so depth is linear: a + b * d. The view is written only when true is
        // returned.
        view.perspective = false;
        view.a = p[3][2];
        view.b = -p[2][2];
        return true;
    }
    return false;
}

std::size_t VisibleSet::bytes() const
{
    // Counts capacity, not size, because the vectors keep their storage from one computation to
    // the next.
    return nearestKeys_.capacity() * sizeof(uint32_t) +
           (tie_.capacity() + reachable_.capacity() + across_.capacity() + cells_.capacity()) * sizeof(float) +
           extents_.capacity() * sizeof(visiblestages::BlockExtent) + chosen_.capacity() * sizeof(uint64_t) +
           seeds_.capacity() * sizeof(uint32_t) + seeded_.capacity() * sizeof(uint64_t) +
           bounds_.capacity() * sizeof(Bounds) +
           positions_.capacity() * sizeof(uint32_t);
}

void VisibleSet::updateBounds(const ScreenIndex::Points& points)
{
    // Only pointers, counts and the key are compared, so coordinates changed in place are noticed
    // through the key alone.
    if (boundsValid_ && points.coords == boundsOf_.coords && points.numCoords == boundsOf_.numCoords &&
        points.coordIndex == boundsOf_.coordIndex && points.numIndices == boundsOf_.numIndices &&
        points.key == boundsOf_.key)
        return;
    visiblestages::blockBounds(points, bounds_);
    boundsOf_ = points;
    boundsValid_ = true;
}

void VisibleSet::compute(const ScreenIndex::Points& points, const ScreenIndex::View& projection, const View& view,
                         const uint64_t* shown, int numPositions)
{
    namespace vs = visiblestages;
    const ptxtext::stopwatch whole;
    ptxtext::stopwatch t;
    ++computations_;
    stages_ = StageSeconds();
    // Clamped to the positions that exist; a negative count becomes 0.
    const int n = std::max(0, std::min(numPositions, points.coordIndex ? points.numIndices : points.numCoords));
    const vs::Frame frame(view, shown, n);
    const std::size_t words = (static_cast<std::size_t>(std::max(numPositions, 0)) + 63) / 64;
    static_assert(vs::Projector::kBlock == 64, "a block's chosen bits are one word");
    const std::size_t blocks = (static_cast<std::size_t>(n) + 63) / 64;
    // The blocks in which the last set had points: after a small change of
    // view they hold most of the nearest points again, and what they find
    // first hides many other blocks by their box or their points' extent.
    // (Those holding only the nearest points of their own pixels are fewer,
    // but leave the gaps between them open.)
    seeds_.clear();
    // Must read chosen_ before it is zeroed below. The bound covers a point set that grew or
    // shrank since the last call.
    for (std::size_t b = 0; b < std::min(blocks, chosen_.size()); ++b)
        if (chosen_[b])
            seeds_.push_back(static_cast<uint32_t>(b));
    chosen_.assign(words, 0);
    counts_ = BlockCounts();
    counts_.blocks = static_cast<long>(blocks);
    positions_.clear();
    // With no pixels or no points the list stays empty and the chosen bits zero, so the next call
    // starts without seeds.
    if (frame.pixels > 0 && n > 0) {
        nearestKeys_.resize(frame.pixels);
        tie_.resize(frame.pixels);
        reachable_.resize(frame.pixels);
        across_.resize(frame.pixels);
        const vs::Projector project(points, projection);
        const vs::Runs runs(project, frame);
        extents_.resize(static_cast<std::size_t>(runs.blockCount()));
        if (seeds_.empty()) {
            vs::nearestCovers(frame, runs, nearestKeys_.data(), extents_.data());
        } else {
            updateBounds(points);
            stages_.bounds = lap(t);
            // The resize above keeps the last frame's keys, so they are reset to infinitely far
            // before the seed blocks are drawn in.
            std::fill(nearestKeys_.begin(), nearestKeys_.end(), vs::keyOf(HUGE_VALF));
            vs::nearestOfBlocks(frame, runs, seeds_, nearestKeys_.data(), extents_.data());
            seeded_.assign((blocks + 63) / 64, 0);
            // One bit per block: block 70 is bit 6 of word 1. It tells the pass over the rest
            // which blocks are already done.
            for (uint32_t b : seeds_)
                seeded_[b >> 6] |= uint64_t(1) << (b & 63);
            // These depths and cells come from the seed blocks alone and serve only the test for
            // passing over blocks; both are computed again below once the remaining blocks have
            // been added.
            vs::toleratedDepths(frame, nearestKeys_.data(), tie_.data());
            vs::cellFarthest(frame, tie_.data(), cells_);
            const vs::BlockTest behind(frame, projection, bounds_, cells_);
            stages_.seeded = lap(t);
            counts_.seeds = static_cast<long>(seeds_.size());
            counts_.passedOver =
                vs::nearestOfRest(frame, runs, seeded_.data(), behind, nearestKeys_.data(), extents_.data());
        }
        stages_.nearest = lap(t);
        vs::toleratedDepths(frame, nearestKeys_.data(), tie_.data());
        stages_.tolerated = lap(t);
        vs::reachableDepths(frame, tie_.data(), across_.data(), reachable_.data());
        stages_.reachable = lap(t);
        vs::cellFarthest(frame, tie_.data(), cells_);
        stages_.cells = lap(t);
        const vs::ExtentTest blocks(frame, extents_, cells_);
        counts_.secondPass =
            vs::chooseCandidates(frame, runs, blocks, tie_.data(), reachable_.data(), cells_, chosen_.data());
        stages_.choose = lap(t);
        // The words cover numPositions, which may exceed n; bits past n were zeroed above.
        vs::gatherPositions(chosen_.data(), words, positions_);
        stages_.gather = lap(t);
    }
    seconds_ = whole.seconds();
}

// Turns the mask into one bit per position, set where shown. An empty result means that every
// position is shown, as with a null mask.
void VisibleSet::shownBits(const SbBool* vis, int masked, int numPositions, std::vector<uint64_t>& out)
{
    const int hidden = vis ? std::min(masked, numPositions) : 0;
    const std::size_t words = (static_cast<std::size_t>(std::max(numPositions, 0)) + 63) / 64;
    out.assign(words, ~uint64_t(0));
    std::atomic<bool> any{false};
    // Whole words per task; positions past the mask stay shown.
    const int tasks = static_cast<int>((static_cast<std::size_t>(std::max(hidden, 0)) + 65535) / 65536);
    // 65536 is a multiple of 64, so no two tasks write the same word and the bits need no atomics.
    // For 100000 masked positions, task 0 takes 0 to 65535 and task 1 the rest.
    ptxtext::run_tasks(tasks, ptxtext::machine_threads(), [&](int task, int) {
        const int first = task * 65536, last = std::min(hidden, first + 65536);
        bool found = false;
        for (int i = first; i < last; ++i)
            if (!vis[i]) {
                out[static_cast<std::size_t>(i) >> 6] &= ~(uint64_t(1) << (i & 63));
                found = true;
            }
        // Each task stores to the shared flag at most once, rather than for every hidden point.
        if (found)
            any = true;
    });
    if (!any)
        out.clear();
}
