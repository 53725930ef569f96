// The lasso tools over a generated room scan seen whole in an 800 x 600 view,
// each selection taking about half the points, the filter and the labelling
// included (as the window labels: one edit, an undo record per point), the
// redraw excluded: the pen's freehand stroke of 200 points, a clicked
// polygon and a dragged rectangle, each through the screen index and, in the
// same run, through the per-point walk of the callback action (the method it
// replaces); then each with "Visible only" against the all-depth selection of
// the same run (the depth map built by the first: once per camera), and
// Ctrl+Z of the pen's selection.
//   bench_lasso [POINTS]     1M (default), 10M, 30M; run 10M and up
//                            alone on the machine
#include "bench/bench_scan_util.h"
#include "bench/bench_scene.h"
#include "screen/DepthMap.h"
#include "screen/ScreenIndex.h"
#include "select/SoPenSelection.h"
#include "select/SoPolySelection.h"
#include "select/VisibleOnly.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <functional>
#include <thread>
#include <vector>

using benchscene::Room;
using benchscene::Spread;
using benchscene::spreadOf;

namespace {

using B = SoMouseButtonEvent;

struct Tool {
    const char* name;
    SoPenSelection* node;
    std::function<void(Room&)> gesture;  // every event but the last
    std::function<void(Room&)> last;     // the event that runs the selection
};

struct Timing {
    Spread fast, single, walk, seen, allDepth;
    long long offered = 0, seenOffered = 0;
    bool same = true, seenRight = true;
    double mapBuild = 0;
};

// Runs the tool's selection `runs` times each way; every selection is taken
// back (and the undo timed) so the history stays small. Then with "Visible
// only" alternating with all-depth selections.
Timing measure(Room& room, Tool& tool, int runs, int walkRuns, std::vector<double>* undos)
{
    Timing t;
    std::vector<double> fast, single, walk, seen, allDepth;
    std::vector<int32_t> first;
    VisibleOnly only{true, 0.05f};
    auto once = [&](bool useIndex, bool visible, std::vector<int32_t>& got, bool batch = true) {
        tool.node->pimpl->useindex = useIndex;
        tool.node->setPointsFilterCallback(batch ? Room::pointsFilter : nullptr, &room);
        room.batch = batch;
        tool.node->visibleOnly = visible ? &only : nullptr;
        double t0 = 0, t1 = 0;
        benchutil::quietly([&] {
            tool.gesture(room);
            t0 = benchutil::now();
            tool.last(room);
            t1 = benchutil::now();
        });
        const seg& s = room.hist.segs.back();
        got.clear();
        got.reserve(s.pts.size());
        for (const pt_id& p : s.pts)
            got.push_back(p.idx);
        std::sort(got.begin(), got.end());
        const double u0 = benchutil::now();
        room.undo();
        if (undos && useIndex && !visible)
            undos->push_back(benchutil::now() - u0);
        return t1 - t0;
    };
    std::vector<int32_t> got;
    auto allDepthOnce = [&](bool useIndex, bool batch = true) {
        const double s = once(useIndex, false, got, batch);
        if (first.empty())
            first = got;
        t.same = t.same && got == first;
        t.offered = static_cast<long long>(got.size());
        return s;
    };
    for (int k = 0; k < runs; ++k) {
        fast.push_back(allDepthOnce(true));
        single.push_back(allDepthOnce(true, false));
    }
    for (int k = 0; k < walkRuns; ++k)
        walk.push_back(allDepthOnce(false));

    const DepthMap* before = room.points->lastDepthMap();
    const long builds = before ? before->builds() : 0;
    once(true, true, got);  // builds the map for this camera, if no tool has yet
    const DepthMap* map = room.points->lastDepthMap();
    t.mapBuild = map && map->builds() > builds ? map->buildSeconds() : 0;
    std::vector<int32_t> expected;
    for (int32_t i : first)
        if (map && map->visible(i, only.depth))
            expected.push_back(i);
    for (int k = 0; k < runs; ++k) {
        seen.push_back(once(true, true, got));
        t.seenRight = t.seenRight && got == expected;
        t.seenOffered = static_cast<long long>(got.size());
        allDepth.push_back(allDepthOnce(true));
    }
    t.fast = spreadOf(fast);
    t.single = spreadOf(single);
    t.walk = spreadOf(walk);
    t.seen = spreadOf(seen);
    t.allDepth = spreadOf(allDepth);
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = benchscene::pointsArg(argc, argv);
    const SbViewportRegion vp(800, 600);
    benchscene::initClasses();
    auto* pen = new SoPenSelection;
    Room room(n, pen, vp);
    pen->setPointFilterCallback(Room::pointFilter, &room);
    pen->addStartCallback(Room::startSelect, &room);
    pen->addFinishCallback(Room::finishSelect, &room);
    std::printf("lasso selections, %d points, 800 x 600 view, %u cores, load %s\n", room.size(),
                std::thread::hardware_concurrency(), benchutil::loadAverage().c_str());

    // --positions-only: the screen index keeps only positions (4 B a point)
    // and projects each entry again when a tool looks at it.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--positions-only") {
            room.points->setScreenIndexPositionsOnly(true);
            std::printf("the screen index keeps only positions\n");
        }
    // Size the loop to take about half the points.
    const SbVec2s centre(400, 300);
    {
        room.button(B::BUTTON1, B::DOWN, centre);
        room.button(B::BUTTON2, B::DOWN, centre);
        room.undo();
    }
    const ScreenIndex* index = room.points->lastScreenIndex();
    const double size = benchscene::halfLoopSize(*index, centre);
    const std::vector<SbVec2s> stroke = benchscene::loopAround(centre, size, 200);
    std::vector<SbVec2s> corners = benchscene::loopAround(centre, size, 24);
    corners.pop_back();  // the polygon needs no overshoot

    auto* poly = new SoPolySelection;
    poly->lassoType = SoPolySelection::LASSO;
    poly->lassoPolicy = SoPolySelection::PART;
    auto* rect = new SoPolySelection;
    rect->lassoType = SoPolySelection::RECTANGLE;
    rect->lassoPolicy = SoPolySelection::PART;
    for (SoPenSelection* node : {static_cast<SoPenSelection*>(poly), static_cast<SoPenSelection*>(rect)}) {
        node->setPointFilterCallback(Room::pointFilter, &room);
        node->addStartCallback(Room::startSelect, &room);
        node->addFinishCallback(Room::finishSelect, &room);
    }
    const short hw = short(1.3 * size * 0.87), hh = short(size * 0.87);
    std::vector<Tool> tools = {
        {"pen, 200-point stroke", pen,
         [&](Room& r) {
             r.button(B::BUTTON1, B::DOWN, stroke[0]);
             for (std::size_t k = 1; k < stroke.size(); ++k)
                 r.motion(stroke[k]);
         },
         [&](Room& r) { r.button(B::BUTTON2, B::DOWN, stroke.back()); }},
        {"polygon, 23 corners", poly,
         [&](Room& r) {
             for (const SbVec2s& c : corners) {
                 r.motion(c);
                 r.button(B::BUTTON1, B::DOWN, c);
                 r.button(B::BUTTON1, B::UP, c);
             }
         },
         [&](Room& r) { r.button(B::BUTTON1, B::DOWN, corners.back()); }},
        {"rectangle", rect,
         [&](Room& r) {
             r.button(B::BUTTON1, B::DOWN, SbVec2s(short(centre[0] - hw), short(centre[1] - hh)));
             r.motion(SbVec2s(short(centre[0] + hw), short(centre[1] + hh)));
         },
         [&](Room& r) { r.button(B::BUTTON1, B::UP, SbVec2s(short(centre[0] + hw), short(centre[1] + hh))); }},
    };

    const int runs = 5, walkRuns = n > 5000000 ? 2 : 4;
    std::vector<double> undos;
    bool allSame = true;
    for (Tool& tool : tools) {
        // The tool in the scan's place, as the window switches tools.
        SoNode* scan = room.root->getChild(1)->isOfType(SoGroup::getClassTypeId())
                           ? static_cast<SoGroup*>(room.root->getChild(1))->getChild(0)
                           : nullptr;
        scan->ref();
        static_cast<SoGroup*>(room.root->getChild(1))->removeAllChildren();
        tool.node->addChild(scan);
        scan->unref();
        room.root->replaceChild(1, tool.node);

        const Timing t = measure(room, tool, runs, walkRuns, tool.node == pen ? &undos : nullptr);
        allSame = allSame && t.same && t.seenRight;
        std::printf("%-24s index min %7.1f ms median %7.1f ms | walk min %7.1f ms median %7.1f ms | "
                    "ratio %5.1fx | %lld points (%.0f%%), same: %s\n",
                    tool.name, t.fast.min, t.fast.median, t.walk.min, t.walk.median, t.walk.median / t.fast.median,
                    t.offered, 100.0 * double(t.offered) / room.size(), t.same ? "yes" : "NO");
        std::printf("%-24s written at once min %7.1f ms median %7.1f ms | one by one (before) min %7.1f ms "
                    "median %7.1f ms | ratio %4.2fx\n",
                    "", t.fast.min, t.fast.median, t.single.min, t.single.median, t.single.median / t.fast.median);
        std::printf("%-24s visible only min %7.1f ms median %7.1f ms | all depth min %7.1f ms median %7.1f ms | "
                    "ratio %4.2f | %lld of them seen, the seen of the all-depth: %s\n",
                    "", t.seen.min, t.seen.median, t.allDepth.min, t.allDepth.median,
                    t.seen.median / t.allDepth.median, t.seenOffered, t.seenRight ? "yes" : "NO");
        if (t.mapBuild > 0)
            std::printf("%-24s depth map built by this tool's first visible-only selection: %.1f ms\n", "",
                        t.mapBuild * 1e3);
    }
    const Spread u = spreadOf(undos);
    std::printf("Ctrl+Z of the pen's selection  min %7.1f ms median %7.1f ms\n", u.min, u.median);
    std::printf("index: %.2f bytes per point, last build %.1f ms\n", double(index->bytes()) / room.size(),
                index->buildSeconds() * 1e3);
    return allSame ? 0 : 1;
}
