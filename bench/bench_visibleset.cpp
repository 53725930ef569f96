// The visible set's stages on their own, without a window or a GL: a room
// scan of N points seen whole by a perspective camera in an 800 x 600
// viewport, point size 2, the set computed anew for each of a few camera
// steps, each from the set one step before (which seeds the first pass), and
// the same with no set before (the first pass over every block), to the
// same points. Reference in the same run: one plain pass of the projection
// over every point (what looking at each point once costs). Run under
// taskset to see the cost per point on fewer cores.
//
//   bench_visibleset [--runs N] [--step RADIANS] [--tilt] [POINTS | SCAN.ptx]
//   (1M, 10M, 30M; default 10M; a step of 0.002 about the z axis, or the x axis with --tilt)
// A scan's valid points are taken in grid order, as the window shows them.
#include "bench/bench_scene.h"
#include "base/parallel.h"
#include "render/VisibleSet.h"
#include "scan/ptx.h"
#include "bench/bench_scan_util.h"

#include <sys/resource.h>

#include <Inventor/SbViewVolume.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoPointSet.h>
#include <Inventor/nodes/SoSeparator.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The processor time of every thread of the process: the work done, which a
// loaded machine stretches less than the wall time.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

using benchutil::Stats;
using benchutil::statsOf;

}  // namespace

int main(int argc, char** argv)
{
    int runs = 7;
    float step = 0.002f;
    SbVec3f axis(0, 0, 1);
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--step") && i + 1 < argc)
            step = static_cast<float>(std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--tilt"))
            axis = SbVec3f(1, 0, 0);
        else
            rest.push_back(argv[i]);
    }
    SoDB::init();
    auto* root = new SoSeparator;
    root->ref();
    auto* camera = new SoPerspectiveCamera;
    auto* coords = new SoCoordinate3;
    root->addChild(camera);
    root->addChild(coords);
    root->addChild(new SoPointSet);  // for the box the camera frames
    const bool scanned = rest.size() > 1 && std::strstr(rest[1], ".ptx");
    if (scanned) {
        std::unique_ptr<ptx_master> scan;
        benchutil::quietly([&] { scan.reset(ptx_master::openptx(rest[1])); });
        if (!scan) {
            std::fprintf(stderr, "bench_visibleset: cannot read %s\n", rest[1]);
            return 1;
        }
        std::vector<SbVec3f> xyz;
        for (std::size_t i = 0; i < scan->pts.size(); ++i)
            if (scan->pts[i].valid)
                xyz.emplace_back(float(scan->pts[i].x), float(scan->pts[i].y), float(scan->pts[i].z));
        coords->point.setValues(0, static_cast<int>(xyz.size()), xyz.data());
        std::printf("%s\n", rest[1]);
    } else {
        benchscene::roomPoints(rest.size() > 1 ? benchscene::pointsArg(2, rest.data()) : 10000000, coords);
    }
    const int n = coords->point.getNum();
    const SbViewportRegion vp(800, 600);
    // A scan as the viewer first shows it, down its z axis; the generated
    // room (its surfaces exactly flat) from above a corner, so that none
    // faces the camera square on.
    if (!scanned)
        camera->orientation = SbRotation(SbVec3f(1, -0.4f, 0), 0.9f);
    camera->viewAll(root, vp);
    // What the viewer's automatic clipping planes would give.
    const float focal = camera->focalDistance.getValue();
    camera->nearDistance = std::max(0.1f, focal - 7.0f);
    camera->farDistance = focal + 7.0f;

    ScreenIndex::Points points;
    points.coords = coords->point.getValues(0);
    points.numCoords = n;
    SbMatrix affine, proj;
    camera->getViewVolume(vp.getViewportAspectRatio()).getMatrices(affine, proj);
    VisibleSet::View view;
    if (!VisibleSet::depthMapping(proj, view))
        return 1;
    view.size = SbVec2s(800, 600);
    view.pointSize = 2;
    std::printf("%d points, viewport 800 x 600, point size 2, %d threads (%u cores)\n", n, ptxtext::machine_threads(),
                std::thread::hardware_concurrency());
    VisibleSet set;
    std::vector<double> total, nearest, tolerated, reach, cells, choose, gather, plain, totalCpu, plainCpu, fresh,
        freshCpu, seeded;
    std::vector<double> seeds, passed, second;
    std::size_t size = 0;
    int differing = 0;
    {
        // The run before the first: its set seeds the first run's.
        SbMatrix turn;
        turn.setRotate(SbRotation(axis, -step));
        ScreenIndex::View v;
        v.modelView = turn * affine;
        v.mvp = v.modelView * proj;
        v.size = view.size;
        set.compute(points, v, view, nullptr, n);
    }
    for (int r = 0; r < runs; ++r) {
        // A turn of `step` each run: the set one step before seeds the next.
        SbMatrix turn;
        turn.setRotate(SbRotation(axis, step * r));
        ScreenIndex::View v;
        v.modelView = turn * affine;
        v.mvp = v.modelView * proj;
        v.size = view.size;
        // The reference for the seeding: a set with no last one.
        {
            VisibleSet first;
            const double t0 = now(), c0 = cpuSeconds();
            first.compute(points, v, view, nullptr, n);
            fresh.push_back(now() - t0);
            freshCpu.push_back(cpuSeconds() - c0);
            set.compute(points, v, view, nullptr, n);
            differing += first.positions() != set.positions();
        }
        // Again from the set one step before, timed.
        {
            SbMatrix back;
            back.setRotate(SbRotation(axis, step * r - step));
            ScreenIndex::View u = v;
            u.modelView = back * affine;
            u.mvp = u.modelView * proj;
            set.compute(points, u, view, nullptr, n);
        }
        const double t0 = now(), c0 = cpuSeconds();
        set.compute(points, v, view, nullptr, n);
        total.push_back(now() - t0);
        totalCpu.push_back(cpuSeconds() - c0);
        const VisibleSet::BlockCounts& k = set.blockCounts();
        seeds.push_back(double(k.seeds) / std::max(1L, k.blocks));
        passed.push_back(double(k.passedOver) / std::max(1L, k.blocks));
        second.push_back(double(k.secondPass) / std::max(1L, k.blocks));
        const VisibleSet::StageSeconds& s = set.stageSeconds();
        seeded.push_back(s.bounds + s.seeded);
        nearest.push_back(s.nearest);
        tolerated.push_back(s.tolerated);
        reach.push_back(s.reachable);
        cells.push_back(s.cells);
        choose.push_back(s.choose);
        gather.push_back(s.gather);
        size = set.positions().size();

        // The reference: every point projected once, on as many threads.
        const ScreenIndex::Projection project(points, v);
        std::atomic<long> inside{0};
        const double p0 = now(), q0 = cpuSeconds();
        const int blocks = (n + ScreenIndex::Projection::kBlock - 1) / ScreenIndex::Projection::kBlock;
        ptxtext::run_tasks(1024, ptxtext::machine_threads(), [&](int task, int) {
            ScreenIndex::Projection::Block b;
            long k = 0;
            for (int blk = task * blocks / 1024; blk < (task + 1) * blocks / 1024; ++blk) {
                project.block(blk * ScreenIndex::Projection::kBlock, n, b);
                for (int j = 0; j < b.count; ++j)
                    k += b.ok[j] && b.pixel[j][0] >= 0 && b.pixel[j][0] < 800 && b.pixel[j][1] >= 0 &&
                         b.pixel[j][1] < 600;
            }
            inside += k;
        });
        plain.push_back(now() - p0);
        plainCpu.push_back(cpuSeconds() - q0);
    }
    auto row = [](const char* name, const std::vector<double>& v) {
        const Stats s = statsOf(v);
        std::printf("  %-22s %8.1f / %8.1f ms\n", name, 1e3 * s.min, 1e3 * s.median);
    };
    std::printf("visible set (min / median of %d runs, a turn of %g rad about %s each): %zu points\n", runs, step,
                axis[0] != 0 ? "x" : "z", size);
    row("whole", total);
    row("seed (last set's blocks)", seeded);
    row("nearest covers (rest)", nearest);
    row("tolerated depths", tolerated);
    row("reachable depths", reach);
    row("cells", cells);
    row("candidates", choose);
    row("gathered", gather);
    row("reference: projected", plain);
    row("without the last set", fresh);
    row("whole, processor time", totalCpu);
    row("reference, processor", plainCpu);
    row("without, processor", freshCpu);
    std::printf("  blocks (median share): seeds %.1f %%, passed over by their box %.1f %%, second pass %.1f %%\n",
                100 * statsOf(seeds).median, 100 * statsOf(passed).median, 100 * statsOf(second).median);
    std::printf("ratio of medians, without the last set to with it: x%.2f (processor time x%.2f); "
                "runs whose set differs: %d\n",
                statsOf(fresh).median / std::max(statsOf(total).median, 1e-9),
                statsOf(freshCpu).median / std::max(statsOf(totalCpu).median, 1e-9), differing);
    std::printf("ratio of medians, whole to projected once: x%.2f (processor time x%.2f)\n",
                statsOf(total).median / std::max(statsOf(plain).median, 1e-9),
                statsOf(totalCpu).median / std::max(statsOf(plainCpu).median, 1e-9));
    if (FILE* load = std::fopen("/proc/loadavg", "r")) {
        char line[128] = "";
        if (std::fgets(line, sizeof line, load))
            std::printf("load average %s", line);
        std::fclose(load);
    }
    root->unref();
    return 0;
}
