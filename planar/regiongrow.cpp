#include "planar/regiongrow.h"

#include "base/parallel.h"

#include <algorithm>
#include <cmath>

const double GrowGrid::windowAngle = 0.5 * M_PI / 180;

void GrowGrid::build(int rows, int cols, const std::vector<bool>& shown, const SbVec3f* xyz,
                     double dphi, double dtheta, int threads)
{
    build(std::make_shared<const ShownMap>(rows, cols, shown), xyz, dphi, dtheta, threads);
}

void GrowGrid::build(std::shared_ptr<const ShownMap> shown, const SbVec3f* xyz, double dphi, double dtheta,
                     int threads)
{
    build(std::move(shown), xyz, dphi, dtheta, [threads](int tasks, const std::function<void(int)>& work) {
        ptxtext::run_tasks(tasks, threads > 0 ? threads : ptxtext::machine_threads(),
                           [&](int task, int) { work(task); });
        return true;
    });
}

bool GrowGrid::build(std::shared_ptr<const ShownMap> shown, const SbVec3f* xyz, double dphi, double dtheta,
                     const GridNormals::Runner& run)
{
    map = shown ? std::move(shown) : std::make_shared<const ShownMap>();
    const ShownMap& map = *this->map;
    const double a = std::isfinite(dphi) ? std::fabs(dphi) : 0.0;
    const double b = std::isfinite(dtheta) ? std::fabs(dtheta) : 0.0;
    angularStep = std::max(a, b);
    // Rows step the azimuth: when they cover the whole turn (within a step
    // and a half of it), the last row lies next to the first.
    const double turn = 2 * M_PI;
    wrapRows = map.rows() >= 3 && b > 0 && map.rows() * b >= turn - 1.5 * b;
    auto stride = [](double step) {
        return step > 0 ? static_cast<int>(std::clamp(std::lround(windowAngle / step), 1L, 64L)) : 1;
    };
    window.rowStep = stride(b);
    window.colStep = stride(a);
    window.wrapRows = wrapRows;
    return normals.compute(map, xyz, window, run);
}

std::vector<int32_t> growRegion(const GrowGrid& grid, const SbVec3f* xyz, const SbBool* visible,
                                int numVisible, int32_t seed, const GrowSettings& settings)
{
    const ShownMap& map = *grid.map;
    const long long seedPos = map.positionOf(seed);
    if (seedPos < 0 || (seed < numVisible && !visible[seed]))
        return {};
    const int rows = map.rows(), cols = map.cols();
    const uint32_t* packed = grid.normals.data();
    const bool wrap = grid.wrapRows;

    // The walk's points in the order it reaches them, and their grid
    // positions (the map holds at most 2^31 of them).
    std::vector<int32_t> queue, positions;
    queue.push_back(seed);
    positions.push_back(static_cast<int32_t>(seedPos));
    if (packed[seedPos] == GridNormals::none)
        return {seed};
    // The map's words looked at directly: three look-ups a row for every
    // point reached.
    const uint64_t* words = map.words();
    const int32_t* before = map.pointsBeforeWords();
    std::vector<uint64_t> taken((map.positions() + 63) / 64, 0);
    auto take = [&](std::size_t pos) { taken[pos >> 6] |= uint64_t(1) << (pos & 63); };
    auto isTaken = [&](std::size_t pos) { return (taken[pos >> 6] >> (pos & 63)) & 1; };
    take(seedPos);

    // From a right angle on every direction passes, upright ones included
    // (rounding would refuse some at exactly 90 degrees).
    const bool anyAngle = !(settings.maxAngle < 90.0);
    const float cosMax =
        anyAngle ? -1.0f : static_cast<float>(std::cos(std::max(settings.maxAngle, 0.0) * M_PI / 180.0));
    const float spacing = static_cast<float>(std::max(settings.maxStep, 0.0) * grid.angularStep);
    const float minStep = static_cast<float>(GrowSettings::minStep);
    const float minStep2 = minStep * minStep;
    const float minIncidence = static_cast<float>(GrowSettings::minIncidence);
    const float sin2Max = 1.0f - cosMax * cosMax;
    const SbVec3f seedNormal = GridNormals::unpack(packed[seedPos]);

    for (std::size_t head = 0; head < queue.size(); ++head) {
        const uint32_t pos = static_cast<uint32_t>(positions[head]);
        const int row = static_cast<int>(pos / cols), col = static_cast<int>(pos % cols);
        const SbVec3f p = xyz[queue[head]];
        const SbVec3f np = GridNormals::unpack(packed[pos]);
        const SbVec3f& ref = settings.followCurves ? np : seedNormal;
        const float range = p.length();
        // A surface seen at a slant spreads the scanner's rays apart along it.
        // Judged by the surface's normal rather than the point's own, which
        // turns towards whatever lies beside an edge.
        const float incidence =
            range > 0 ? std::max(std::fabs(ref.dot(p)) / range, minIncidence) : 1.0f;
        const float reach = std::max(minStep, spacing * range / incidence);
        const float reach2 = reach * reach;

        for (int dr = -1; dr <= 1; ++dr) {
            int r = row + dr;
            if (r < 0 || r >= rows) {
                if (!wrap)
                    continue;
                r = r < 0 ? rows - 1 : 0;
            }
            const std::size_t base = static_cast<std::size_t>(r) * cols;
            // One count of the points before the row's three positions, then
            // a bit test each: the map's points stand in grid order.
            const int c0 = std::max(col - 1, 0), c1 = std::min(col + 1, cols - 1);
            const std::size_t first = base + c0;
            int32_t next = before[first >> 6] +
                           ShownMap::bitsIn(words[first >> 6] & ((uint64_t(1) << (first & 63)) - 1));
            for (int c = c0; c <= c1; ++c) {
                const std::size_t q = base + c;
                const int32_t k = (words[q >> 6] >> (q & 63)) & 1 ? next++ : -1;
                if (dr == 0 && c == col)
                    continue;
                if (k < 0 || isTaken(q) || (k < numVisible && !visible[k]))
                    continue;
                const SbVec3f d = xyz[k] - p;
                const float d2 = d.dot(d);
                if (!(d2 <= reach2))
                    continue;
                // The step itself must not climb off the surface faster than
                // the angle allows: a low ledge (a plate on the floor) shows
                // as a steep step between parallel normals. Noise-sized
                // steps pass whatever their slope.
                const float rise = d.dot(ref);
                if (!anyAngle && rise * rise > std::max(minStep2, d2 * sin2Max))
                    continue;
                if (packed[q] == GridNormals::none)
                    continue;
                if (std::fabs(GridNormals::unpack(packed[q]).dot(ref)) < cosMax)
                    continue;
                take(q);
                queue.push_back(k);
                positions.push_back(static_cast<int32_t>(q));
            }
        }
    }
    return queue;
}
