// Building the depth map of "Visible only" (800 x 600 view) over a generated
// room scan seen whole, at point sizes 1, 2 and 4, on all cores and on one;
// in the same run, the screen index built over the same points (the all-depth
// tools' lookup, rebuilt at the same moments: once per camera) and a plain
// projection pass over them (the floor both stand on).
//   bench_depthmap [POINTS]   1M (default), 10M, 30M; run 10M and up alone
//                             on the machine
#include "base/parallel.h"
#include "bench/bench_scan_util.h"
#include "bench/bench_scene.h"
#include "screen/DepthMap.h"
#include "screen/ScreenIndex.h"

#include <Inventor/SbViewVolume.h>
#include <Inventor/nodes/SoGroup.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using benchscene::Room;
using benchscene::Spread;
using benchscene::spreadOf;

int main(int argc, char** argv)
{
    const int n = benchscene::pointsArg(argc, argv);
    const SbViewportRegion vp(800, 600);
    benchscene::initClasses();
    auto* tool = new SoSelection;
    Room room(n, tool, vp);
    std::printf("depth map build, %d points, 800 x 600 view, %u cores\n", room.size(),
                std::thread::hardware_concurrency());

    ScreenIndex::Points points;
    points.coords = room.coords->point.getValues(0);
    points.numCoords = room.coords->point.getNum();
    points.coordIndex = room.points->coordIndex.getValues(0);
    points.numIndices = room.points->coordIndex.getNum();
    ScreenIndex::View view;
    SbMatrix affine, projection;
    room.camera->getViewVolume(vp.getViewportAspectRatio()).getMatrices(affine, projection);
    view.modelView = affine;
    view.mvp = affine * projection;
    view.size = vp.getViewportSizePixels();
    const DepthMap::Shown shown{room.points->visIndex.getValues(0), room.points->visIndex.getNum(), 1};

    constexpr int runs = 7;
    uint64_t key = 1;
    auto timeBuild = [&](int threads, float size) {
        DepthMap map;
        map.setMaxThreads(threads);
        std::vector<double> seconds;
        for (int k = 0; k < runs; ++k) {
            points.key = ++key;  // other points: a rebuild
            map.update(points, view, shown, size);
            seconds.push_back(map.buildSeconds());
        }
        return spreadOf(seconds);
    };

    // The references.
    std::vector<double> indexSeconds, projectSeconds;
    {
        ScreenIndex index;
        for (int k = 0; k < runs; ++k) {
            points.key = ++key;
            index.update(points, view);
            indexSeconds.push_back(index.buildSeconds());
        }
    }
    const ScreenIndex::Projection project(points, view);
    std::atomic<long long> placed{0};
    for (int k = 0; k < runs; ++k) {
        const double t0 = benchutil::now();
        constexpr int perTask = 1024 * ScreenIndex::Projection::kBlock;
        const int tasks = (n + perTask - 1) / perTask;
        ptxtext::run_tasks(tasks, ptxtext::machine_threads(), [&](int t, int) {
            ScreenIndex::Projection::Block b;
            long long here = 0;
            const int last = std::min(n, (t + 1) * perTask);
            for (int at = t * perTask; at < last; at += ScreenIndex::Projection::kBlock) {
                project.block(at, last, b);
                for (int j = 0; j < b.count; ++j)
                    here += b.ok[j] && b.pixel[j][0] >= 0 && b.pixel[j][0] < 800 && b.pixel[j][1] >= 0 &&
                            b.pixel[j][1] < 600;
            }
            placed += here;
        });
        projectSeconds.push_back(benchutil::now() - t0);
    }
    const Spread idx = spreadOf(indexSeconds), proj = spreadOf(projectSeconds);

    DepthMap sized;
    sized.update(points, view, shown, 2);
    for (const float size : {1.0f, 2.0f, 4.0f}) {
        const Spread all = timeBuild(0, size), one = timeBuild(1, size);
        std::printf("point size %.0f   all cores min %7.1f ms median %7.1f ms | one core min %7.1f ms median %7.1f ms "
                    "| index build / map: %.2f (medians)\n",
                    size, all.min, all.median, one.min, one.median, idx.median / all.median);
    }
    std::printf("screen index build   min %7.1f ms median %7.1f ms   (reference, same points and view)\n", idx.min,
                idx.median);
    std::printf("projection pass      min %7.1f ms median %7.1f ms   (reference, %lld placed in view per pass)\n",
                proj.min, proj.median, placed.load() / runs);
    std::printf("map: %zu bytes, %.2f bytes per pixel, 0 per point\n", sized.bytes(),
                double(sized.bytes()) / (800.0 * 600.0));
    return 0;
}
