/*
 * Fits a plane to the window around each grid position and stores its normal as one 32-bit word.
 * compute cuts the grid into tasks of four rows, fitWindow does one position, and pack and unpack
 * convert between vector and word. A task writes only the words of its own rows, so tasks need no
 * locking among themselves and may run in any order.
 */
#include "planar/gridnormals.h"

#include "base/parallel.h"
#include "labelling/shownmap.h"
#include "planar/planeselect.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>

namespace {

bool finite(const SbVec3f& p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

int16_t quantise(float u)
{
    // The result stays within -32767 to 32767. As -32768 never occurs, no packed normal can equal
    // none, whose upper half is 0x8000.
    return static_cast<int16_t>(std::lround(std::clamp(u, -1.0f, 1.0f) * 32767.0f));
}

}  // namespace

uint32_t GridNormals::pack(SbVec3f n)
{
    // With z made non-negative it need not be stored: after division by l1, z is 1 - |u| - |v|.
    // For (0.6, 0, 0.8), l1 is 1.4 and u is 3/7, stored as 14043; unpack gets z = 4/7 and
    // normalizes back.
    if (n[2] < 0)
        n.negate();
    const float l1 = std::fabs(n[0]) + std::fabs(n[1]) + n[2];
    // Written as a negation so that NaN is turned away too.
    if (!(l1 > 0))
        return none;
    const uint16_t u = static_cast<uint16_t>(quantise(n[0] / l1));
    const uint16_t v = static_cast<uint16_t>(quantise(n[1] / l1));
    return (static_cast<uint32_t>(u) << 16) | v;
}

SbVec3f GridNormals::unpack(uint32_t packed)
{
    // The cast to int16_t brings back the sign of the half word.
    const float u = static_cast<int16_t>(packed >> 16) * (1.0f / 32767.0f);
    const float v = static_cast<int16_t>(packed & 0xffffu) * (1.0f / 32767.0f);
    // Rounding can push |u| + |v| just past 1 for a normal with z near 0; max keeps z from going
    // negative.
    SbVec3f n(u, v, std::max(0.0f, 1.0f - std::fabs(u) - std::fabs(v)));
    n.normalize();
    return n;
}

uint32_t GridNormals::fitWindow(const ShownMap& map, const SbVec3f* xyz, const Window& window,
                                int row, int col, std::vector<SbVec3f>& scratch)
{
    const int rows = map.rows(), cols = map.cols();
    const int32_t centre = map.pointAt(row, col);
    if (centre < 0 || !finite(xyz[centre]))
        return none;
    const SbVec3f origin = xyz[centre];
    scratch.clear();
    float reach2 = 0;
    for (int dr = -1; dr <= 1; ++dr) {
        int r = row + dr * window.rowStep;
        if (r < 0 || r >= rows) {
            if (!window.wrapRows)
                continue;
            // In C++ -1 % rows is -1, so rows is added before the second remainder: row -1 of 100
            // becomes 99. Columns never wrap.
            r = (r % rows + rows) % rows;
        }
        for (int dc = -1; dc <= 1; ++dc) {
            const int c = col + dc * window.colStep;
            if (c < 0 || c >= cols)
                continue;
            const int32_t k = map.pointAt(r, c);
            if (k < 0 || !finite(xyz[k]))
                continue;
            // Offsets from the centre point keep the fit's single precision
            // for the small spread of a window far from the origin.
            const SbVec3f d = xyz[k] - origin;
            reach2 = std::max(reach2, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            scratch.push_back(d);
        }
    }
    // The centre counts as one of the three, with offset zero. A reach of zero means all points
    // coincide, and would make the scale below infinite.
    if (scratch.size() < 3 || !(reach2 > 0))
        return none;
    // The fit adds the identity to the scatter; at the window's own scale it
    // does not drown the spread of a few millimetres.
    const float scale = 1.0f / std::sqrt(reach2);
    for (SbVec3f& d : scratch)
        d *= scale;

    SbVec3f mean;
    Eigen::Vector3cf values;
    Eigen::Matrix3cf vectors;
    planeSelect::get_cov_ctr_symmetric(scratch, mean, values, vectors);
    const int least = planeSelect::bestIdx(values);
    // Points along a line leave the plane undetermined: the two larger
    // spreads must both stand clear of the identity the fit adds.
    const float a = values[(least + 1) % 3].real() - 1.0f;
    const float b = values[(least + 2) % 3].real() - 1.0f;
    const float middle = std::min(a, b), largest = std::max(a, b);
    // With a largest spread of 4, the middle one must exceed 0.004. NaN fails the comparison and
    // also ends in none.
    if (!(middle > 1e-3f * largest))
        return none;
    SbVec3f n(vectors(0, least).real(), vectors(1, least).real(), vectors(2, least).real());
    if (!(n.length() > 0) || !finite(n))
        return none;
    n.normalize();
    return pack(n);
}

void GridNormals::compute(const ShownMap& map, const SbVec3f* xyz, const Window& window, int threads)
{
    compute(map, xyz, window, [threads](int tasks, const std::function<void(int)>& work) {
        ptxtext::run_tasks(tasks, threads > 0 ? threads : ptxtext::machine_threads(),
                           [&](int task, int) { work(task); });
        return true;
    });
}

bool GridNormals::compute(const ShownMap& map, const SbVec3f* xyz, const Window& window, const Runner& run)
{
    // Filled with none first, so positions of tasks that run skips read as having no normal.
    packed_.assign(map.positions(), none);
    const int rows = map.rows(), cols = map.cols();
    uint32_t* out = packed_.data();
    constexpr int rowsPerTask = 4;
    // Rounds up: 10 rows make 3 tasks, the last with rows 8 and 9.
    const int tasks = (rows + rowsPerTask - 1) / rowsPerTask;
    return run(tasks, [&](int task) {
        // A buffer per task: the workers' buffers side by side would share
        // cache lines.
        std::vector<SbVec3f> points;
        // Nine is the full 3 x 3 window, so the buffer does not grow during the task.
        points.reserve(9);
        const int last = std::min(rows, (task + 1) * rowsPerTask);
        for (int r = task * rowsPerTask; r < last; ++r)
            for (int c = 0; c < cols; ++c)
                out[static_cast<std::size_t>(r) * cols + c] = fitWindow(map, xyz, window, r, c, points);
    });
}
