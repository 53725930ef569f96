/*
 * Turns the records of the shown points into bytes to draw from. build() goes over the grid in
 * blocks several times: to count the shown positions, to gather the values the stretch comes from,
 * and last to write the bytes. The count gives each block its own range of point indices, so tasks
 * write side by side without a lock. shades() hands out pointers into the arrays, which another
 * build() may move.
 */
#include "app/scanshades.h"

#include "base/parallel.h"
#include "base/quantiles.h"
#include "labelling/shownmap.h"
#include "scan/ptx.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr long long kBlock = 1 << 16;  // grid positions per task

// Each build takes a new number, across all ScanShades, so two builds differ even if their arrays
// have the same address and size; 0 is left for one not built.
std::atomic<uint64_t> nextId{1};

// The weights add up to 1000, so the result stays within 0..255: (100, 200, 50) gives 153.
float brightness(const std::array<unsigned char, 3>& c)
{
    return (299.0f * c[0] + 587.0f * c[1] + 114.0f * c[2]) / 1000.0f;
}

// The record at a grid position; a file-backed scan reads a copy.
struct Records {
    ptx_master& scan;
    bool read(long long idx, point& out) const
    {
        if (scan.in_memory) {
            if (std::size_t(idx) >= scan.pts.size())
                return false;
            out = scan.pts[std::size_t(idx)];
            return true;
        }
        const point* p = scan.get_pt(int(idx));
        if (!p)
            return false;
        out = *p;
        delete p;
        return true;
    }
};

}  // namespace

uint8_t IntensityStretch::grey(float v) const
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    if (v <= low)
        return low < high || v < low ? 0 : 128;
    if (v >= high)
        return 255;
    // Here low < v < high, so the division is never by zero. With low 10 and high 30, 15 gives
    // 63.75, which rounds to 64.
    const float t = (v - low) / (high - low) * 255.0f;
    return static_cast<uint8_t>(std::min(255.0f, t + 0.5f));
}

PointShades ScanShades::shades() const
{
    PointShades s;
    if (!built_)
        return s;
    s.grey = grey_.data();
    s.rgb = rgb_.empty() ? nullptr : rgb_.data();
    s.count = count();
    s.id = id_;
    return s;
}

void ScanShades::build(ptx_master& scan, const ShownMap& map, int threads)
{
    threads = threads > 0 ? threads : ptxtext::machine_threads();
    if (!scan.in_memory)
        threads = 1;  // one file position
    const bool colour = dynamic_cast<const color_ptx*>(&scan) != nullptr;
    const long long grid = static_cast<long long>(map.positions());
    const int blocks = int((grid + kBlock - 1) / kBlock);

    // Shown point k of every block's first shown position.
    std::vector<long long> start(std::size_t(blocks) + 1, 0);
    ptxtext::run_tasks(blocks, threads, [&](int b, int) {
        long long n = 0;
        for (long long idx = b * kBlock; idx < std::min(grid, (b + 1) * kBlock); ++idx)
            n += map.shown(std::size_t(idx));
        // Stored one slot ahead, so that the running sum below makes start[b] the first index of
        // block b and the last entry the total: counts 3, 0, 5 become 0, 3, 3, 8.
        start[std::size_t(b) + 1] = n;
    });
    for (int b = 0; b < blocks; ++b)
        start[std::size_t(b) + 1] += start[std::size_t(b)];
    const int count = int(start.back());

    const Records records{scan};
    auto eachShown = [&](int b, auto&& use) {
        long long k = start[std::size_t(b)];
        point p;
        for (long long idx = b * kBlock; idx < std::min(grid, (b + 1) * kBlock) && k < count; ++idx) {
            if (!map.shown(std::size_t(idx)))
                continue;
            if (records.read(idx, p))
                use(k, p);
            // Counted even when the record could not be read: later points keep their index, and
            // the unread one keeps the 0 from assign().
            ++k;
        }
    };
    auto stretchOf = [&](auto&& valueOf) {
        const ptxtext::order_statistics s = ptxtext::values_at_fractions(
            blocks,
            [&](int b, std::vector<float>& out) {
                out.clear();
                eachShown(b, [&](long long, const point& p) { out.push_back(valueOf(p)); });
            },
            {kLowFraction, kHighFraction}, threads);
        IntensityStretch st;
        if (s.count > 0) {
            st.low = s.values[0];
            st.high = s.values[1];
        }
        return st;
    };
    auto intensity = [](const point& p) { return p.kind_value; };
    auto lightness = [](const point& p) { return brightness(p.kind_bytes); };

    stretch_ = stretchOf(intensity);
    // The two percentiles are compared, not the extremes, so a few odd intensities among equal
    // ones still leave the grey to the colours.
    greyFromColour_ = colour && !(stretch_.low < stretch_.high);
    if (greyFromColour_)
        stretch_ = stretchOf(lightness);

    grey_.assign(std::size_t(std::max(count, 0)), 0);
    rgb_.assign(colour ? 3 * std::size_t(std::max(count, 0)) : 0, 0);
    ptxtext::run_tasks(blocks, threads, [&](int b, int) {
        eachShown(b, [&](long long k, const point& p) {
            grey_[std::size_t(k)] = stretch_.grey(greyFromColour_ ? lightness(p) : intensity(p));
            if (colour)
                std::copy(p.kind_bytes.begin(), p.kind_bytes.end(), rgb_.begin() + long(3 * k));
        });
    });
    built_ = true;
    id_ = nextId++;
}
