// Region growing on a generated room scan: the one-off work per scan (the
// scanner's spacing and every grid normal) and one click's walk and labels.
//   bench_grow [scan.ptx]
// Without a file a 2500 x 4000 room (10 M points) is generated in a scratch
// folder. Run large scans under flock /work/bigscan.lock.
#include "app/seg_hist.h"
#include "bench/bench_scan_util.h"
#include "planar/regiongrow.h"
#include "samples/roomgen.h"
#include "scan/ptx.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Stats {
    double min, median;
};

Stats timed(int runs, const std::function<void()>& f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double t0 = benchutil::now();
        f();
        t.push_back(benchutil::now() - t0);
    }
    std::sort(t.begin(), t.end());
    return {t.front(), t[t.size() / 2]};
}

// The points as the window shows them: the valid grid positions in grid order.
struct Shown {
    std::vector<bool> flags;
    std::vector<SbVec3f> xyz;
};

Shown shownPoints(ptx_master& scan)
{
    Shown s;
    s.flags.assign(static_cast<std::size_t>(scan.rows) * scan.cols, false);
    for (int r = 0; r < scan.rows; ++r)
        for (int c = 0; c < scan.cols; ++c) {
            double* p = nullptr;
            scan.get_pt(r, c, p);
            if (!p)
                continue;
            s.flags[static_cast<std::size_t>(r) * scan.cols + c] = true;
            s.xyz.emplace_back(float(p[0]), float(p[1]), float(p[2]));
        }
    return s;
}

// The first shown point at or after grid position (row, col) whose normal
// is known.
int32_t seedAt(const GrowGrid& g, int row, int col)
{
    for (std::size_t pos = static_cast<std::size_t>(row) * g.map.cols() + col; pos < g.map.positions(); ++pos)
        if (g.map.pointAt(pos) >= 0 && g.normals.has(pos))
            return g.map.pointAt(pos);
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    benchutil::scratch dir;
    std::string path;
    if (argc > 1) {
        path = argv[1];
    } else {
        path = dir.file("room.ptx");
        std::printf("generating a 2500 x 4000 room scan...\n");
        if (!roomgen::write_room_scan(path, 2500, 4000, roomgen::scan_kind::intensity)) {
            std::perror(path.c_str());
            return 1;
        }
    }
    std::unique_ptr<ptx_master> scan;
    benchutil::quietly([&] { scan.reset(ptx_master::openptx(path.c_str())); });
    if (!scan || !scan->loaded) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const Shown shown = shownPoints(*scan);
    const int threads = omp_get_max_threads();
    std::printf("%s: %d x %d grid, %zu points, %d threads\n", path.c_str(), scan->rows, scan->cols,
                shown.xyz.size(), threads);

    double phi0, dphi, theta0, dtheta;
    const Stats spacing = timed(3, [&] { scan->get_params(phi0, dphi, theta0, dtheta); });
    std::printf("spacing (get_params): min %.3f s, median %.3f s; steps %.5f / %.5f deg\n", spacing.min,
                spacing.median, dphi * 180 / M_PI, dtheta * 180 / M_PI);

    GrowGrid grid;
    auto build = [&] {
        grid = GrowGrid();
        grid.build(scan->rows, scan->cols, shown.flags, shown.xyz.data(), dphi, dtheta);
    };
    const Stats all = timed(5, build);
    omp_set_num_threads(1);
    const Stats one = timed(1, build);
    omp_set_num_threads(threads);
    build();
    const double n = static_cast<double>(shown.xyz.size());
    std::printf("normals, %d threads: min %.3f s, median %.3f s (%.1f M points/s); 1 thread (reference) "
                "%.3f s; ratio %.1fx\n",
                threads, all.min, all.median, n / all.min / 1e6, one.min, one.min / all.min);
    std::printf("window %d rows x %d cols apart, wrap %s; memory %.2f bytes per point (grid map %.2f, "
                "normals %.2f; target <= 16)\n",
                grid.window.rowStep, grid.window.colStep, grid.wrapRows ? "yes" : "no",
                grid.bytes() / n, grid.map.bytes() / n, grid.normals.bytes() / n);

    // The floor in front of the scanner, and the wall straight ahead.
    const struct {
        const char* what;
        int row, col;
    } seeds[] = {{"floor", scan->rows / 8, scan->cols / 10}, {"wall", 0, scan->cols * 2 / 5}};
    std::vector<SbBool> visible(shown.xyz.size(), TRUE);
    std::vector<int32_t> classOf(shown.xyz.size(), 0);
    for (const auto& s : seeds) {
        const int32_t seed = seedAt(grid, s.row, s.col);
        if (seed < 0)
            continue;
        const GrowSettings settings;
        std::vector<int32_t> region;
        const Stats walk = timed(7, [&] {
            region = growRegion(grid, shown.xyz.data(), visible.data(), int(visible.size()), seed, settings);
        });
        // What a click then costs in labels: the class written and one undo
        // record per point, as the window's labelling entry does.
        seg_hist hist;
        const Stats label = timed(7, [&] {
            hist.new_seg(nullptr);
            for (int32_t k : region) {
                const int old = classOf[k];
                classOf[k] = 1;
                hist.add_pt(k, 1, old);
            }
        });
        // Reference: a plain loop writing the same number of labels in order.
        const Stats plain = timed(7, [&] {
            for (std::size_t i = 0; i < region.size(); ++i)
                classOf[i] = 2;
        });
        const double m = static_cast<double>(region.size());
        std::printf("%s region of %.0f points: walk min %.1f ms, median %.1f ms (%.1f M points/s); "
                    "labels written min %.1f ms; click to labels %.1f ms, %.1f ms per 1 M points "
                    "(target <= 200); plain label loop %.2f ms (walk / plain %.0fx)\n",
                    s.what, m, walk.min * 1e3, walk.median * 1e3, m / walk.min / 1e6, label.min * 1e3,
                    (walk.min + label.min) * 1e3, (walk.min + label.min) * 1e3 / (m / 1e6),
                    plain.min * 1e3, walk.min / plain.min);
    }
    return 0;
}
