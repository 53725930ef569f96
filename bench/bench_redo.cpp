// Redo of a big stroke against its undo, the reference, on a generated room
// scan with the point set listening as in the window (its colours follow
// every write), the redraw excluded: a stroke over half the shown points,
// once as one run of points (what a lasso over a wall gives) and once
// spread over every other point. Each redo must leave the labels the
// stroke left.
//   bench_redo [POINTS]      10M (default), 1M, 30M; run 10M and up alone
//                            on the machine
#include "bench/bench_scan_util.h"
#include "bench/bench_scene.h"

#include <Inventor/nodes/SoSelection.h>

#include <cstdio>
#include <thread>
#include <vector>

using benchscene::Room;
using benchscene::spreadOf;

int main(int argc, char** argv)
{
    const int n = argc > 1 ? benchscene::pointsArg(argc, argv) : 10000000;
    benchscene::initClasses();
    auto* tool = new SoSelection;
    Room room(n, tool, SbViewportRegion(800, 600));
    const int shown = room.size();
    std::printf("redo and undo of a stroke over half of %d shown points, %u cores\n", shown,
                std::thread::hardware_concurrency());
    const int runs = 8;  // the first undo of each stroke is told apart
    struct Shape {
        const char* name;
        int step;  // every step-th point
        int count;
    };
    const Shape shapes[] = {{"one run", 1, shown / 2}, {"every other point", 2, shown / 2}};
    bool allSame = true;
    for (const Shape& shape : shapes) {
        room.current = 1 + (&shape - shapes);
        const std::vector<int32_t> before(room.points->materialIndex.getValues(0),
                                          room.points->materialIndex.getValues(0) + shown);
        const double s0 = benchutil::now();
        room.beginStroke();
        for (int k = 0, idx = 0; k < shape.count; ++k, idx += shape.step)
            room.label_point(idx);
        room.endStep();
        const double strokeSeconds = benchutil::now() - s0;
        const std::vector<int32_t> after(room.points->materialIndex.getValues(0),
                                         room.points->materialIndex.getValues(0) + shown);
        std::vector<double> undos, redos;
        long long points = 0;
        double firstUndo = 0;
        for (int r = 0; r < runs; ++r) {
            double t0 = benchutil::now();
            const StrokeOutcome u = room.labels.undo();
            (r == 0 ? firstUndo : undos.emplace_back()) = benchutil::now() - t0;
            const int32_t* now = room.points->materialIndex.getValues(0);
            allSame = allSame && u.done && std::equal(before.begin(), before.end(), now);
            t0 = benchutil::now();
            const StrokeOutcome d = room.labels.redo();
            redos.push_back(benchutil::now() - t0);
            now = room.points->materialIndex.getValues(0);
            allSame = allSame && d.done && d.refused == 0 && std::equal(after.begin(), after.end(), now);
            points = d.points;
        }
        const benchscene::Spread undo = spreadOf(undos), redo = spreadOf(redos);
        std::printf("%-18s %lld points (stroke %.0f ms, first undo %.1f ms: counts its points) | redo min %6.1f ms "
                    "median %6.1f ms | undo min %6.1f ms median %6.1f ms | redo/undo %.2f | target redo <= 100 ms: "
                    "%s\n",
                    shape.name, points, strokeSeconds * 1e3, firstUndo * 1e3, redo.min, redo.median, undo.min,
                    undo.median, redo.median / undo.median, redo.median <= 100 ? "met" : "NOT met");
        room.labels.undo();
    }
    std::printf("labels after every undo and redo as the stroke left them: %s\n", allSame ? "yes" : "NO");
    return allSame ? 0 : 1;
}
