// One brush paint step (radius 10 px, 800 x 600 view) on a generated room scan
// seen whole, through the screen index, against the ray pick with pick-all
// over the whole scene in the same run (the method it replaces), with the
// labelling included. Also the index's build time and its memory per point,
// and the step with "Visible only" against the all-depth step of the same
// run (the depth map built beforehand: once per camera, bench_depthmap).
//   bench_brush [POINTS]     1M (default), 10M, 30M; run 10M and up
//                            alone on the machine
#include "base/parallel.h"
#include "bench/bench_scan_util.h"
#include "bench/bench_scene.h"
#include "screen/DepthMap.h"
#include "screen/ScreenIndex.h"
#include "select/VisibleOnly.h"
#include "select/brushselect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using benchscene::Room;
using benchscene::spreadOf;

namespace {

// One paint step: a press where the brush is (and its release).
double stepAt(Room& room, const SbVec2s& at, std::vector<int>* labels = nullptr)
{
    double t0 = 0, t1 = 0;
    benchutil::quietly([&] {
        t0 = benchutil::now();
        room.button(SoMouseButtonEvent::BUTTON1, SoButtonEvent::DOWN, at);
        t1 = benchutil::now();
        room.button(SoMouseButtonEvent::BUTTON1, SoButtonEvent::UP, at);
    });
    if (labels) {
        labels->clear();
        for (const pt_id& p : room.hist.segs.back().pts)
            labels->push_back(p.idx);
        std::sort(labels->begin(), labels->end());
    }
    return t1 - t0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = benchscene::pointsArg(argc, argv);
    const SbViewportRegion vp(800, 600);
    benchscene::initClasses();
    auto* brush = new brushSelect;
    Room room(n, brush, vp);
    brush->window = &room;
    brush->setRad(10);
    std::printf("brush paint step, radius 10 px, %d points, 800 x 600 view, %u cores, load %s\n", room.size(),
                std::thread::hardware_concurrency(), benchutil::loadAverage().c_str());

    // Pointer positions over the room, away from the borders.
    std::vector<SbVec2s> at;
    for (int y = 150; y <= 450; y += 60)
        for (int x = 150; x <= 650; x += 100)
            at.emplace_back(short(x), short(y));

    // The index: built by the first step after each camera change.
    std::vector<double> builds;
    for (int k = 0; k < 5; ++k) {
        room.camera->position.setValue(room.camera->position.getValue() + SbVec3f(0, 0, 1e-4f));
        stepAt(room, at[0]);
        builds.push_back(room.points->lastScreenIndex()->buildSeconds());
    }
    const ScreenIndex* index = room.points->lastScreenIndex();
    const auto build = spreadOf(builds);
    // The build itself for the same points and view, the index's own
    // projection against the shared projection's blocks it replaced
    // (reference), interleaved; and whether both give the same entries.
    std::vector<double> ownBuilds, referenceBuilds;
    bool sameEntries = true;
    {
        ScreenIndex own, reference;
        reference.setReferenceBuild(true);
        const int threads = own.threadsFor(index->points());
        const ScreenIndex::TaskRunner pool = [threads](int tasks, const std::function<void(int)>& work) {
            ptxtext::run_tasks(tasks, threads, [&](int task, int) { work(task); });
            return true;
        };
        for (int k = 0; k < 8; ++k)
            for (ScreenIndex* x : {&own, &reference}) {
                x->build(index->points(), index->view(), pool, threads);
                // The first of each builds into memory not yet touched.
                if (k > 0)
                    (x == &own ? ownBuilds : referenceBuilds).push_back(x->buildSeconds());
            }
        sameEntries = own.size() == reference.size() &&
                      std::memcmp(own.entries(), reference.entries(), sizeof(ScreenIndex::Entry) * own.size()) == 0;
    }
    const auto ownBuild = spreadOf(ownBuilds), referenceBuild = spreadOf(referenceBuilds);

    // Each place's dab written at once and, in the same round, point by point
    // as before; which goes first alternates (the second finds the points'
    // classes in the cache).
    std::vector<double> fast, single;
    long long before = room.labelled;
    for (int round = 0; round < 6; ++round)
        for (const SbVec2s& p : at)
            for (const bool batch : {round % 2 == 0, round % 2 != 0}) {
                room.batch = batch;
                (batch ? fast : single).push_back(stepAt(room, p));
            }
    room.batch = true;
    const double perStep = double(room.labelled - before) / double(fast.size());
    // The same steps with an index keeping only positions (each entry
    // projected again when looked at), and whether they label the same.
    std::vector<double> slim;
    std::size_t slimBytes = 0;
    double slimBuild = 0;
    bool slimSame = true;
    {
        std::vector<std::vector<int>> want;
        for (const SbVec2s& p : at) {
            want.emplace_back();
            stepAt(room, p, &want.back());
        }
        room.points->setScreenIndexPositionsOnly(true);
        for (int round = 0; round < 5; ++round)
            for (std::size_t k = 0; k < at.size(); ++k) {
                std::vector<int> got;
                slim.push_back(stepAt(room, at[k], round == 0 ? &got : nullptr));
                if (round == 0)
                    slimSame = slimSame && got == want[k];
            }
        slimBytes = room.points->lastScreenIndex()->bytes();
        slimBuild = room.points->lastScreenIndex()->buildSeconds();
        room.points->setScreenIndexPositionsOnly(false);
        stepAt(room, at[0]);  // the full index again
    }
    const auto sl = spreadOf(slim);
    index = room.points->lastScreenIndex();
    const long long buildsBefore = index->builds();

    // The reference, and whether both take the same points.
    brush->useIndex = false;
    std::vector<double> slow;
    bool same = true;
    const int refSteps = n > 5000000 ? 3 : 6;
    for (int k = 0; k < refSteps; ++k) {
        const SbVec2s& p = at[static_cast<std::size_t>(k * 7) % at.size()];
        std::vector<int> ref, got;
        slow.push_back(stepAt(room, p, &ref));
        brush->useIndex = true;
        stepAt(room, p, &got);
        brush->useIndex = false;
        same = same && ref == got;
    }
    const auto f = spreadOf(fast), s = spreadOf(slow), one = spreadOf(single);

    // Visible only, steps alternating with all-depth ones at the same places;
    // what it takes must be what the all-depth step takes that can be seen.
    brush->useIndex = true;
    VisibleOnly only{true, 0.05f};
    brush->visibleOnly = &only;
    stepAt(room, at[0]);  // the map, once for this camera
    const DepthMap* map = room.points->lastDepthMap();
    const long mapBuilds = map->builds();
    std::vector<double> seenSteps, allSteps;
    bool subset = true;
    long long seenLabels = 0, allLabels = 0;
    for (int round = 0; round < 3; ++round)
        for (const SbVec2s& p : at) {
            std::vector<int> seen, all;
            seenSteps.push_back(stepAt(room, p, &seen));
            brush->visibleOnly = nullptr;
            allSteps.push_back(stepAt(room, p, &all));
            brush->visibleOnly = &only;
            std::vector<int> expected;
            for (int i : all)
                if (map->visible(i, only.depth))
                    expected.push_back(i);
            subset = subset && seen == expected;
            seenLabels += static_cast<long long>(seen.size());
            allLabels += static_cast<long long>(all.size());
        }
    const auto v = spreadOf(seenSteps), a = spreadOf(allSteps);
    same = same && subset;

    std::printf("index build        min %8.1f ms  median %8.1f ms   (%zu bytes, %.2f bytes per point)\n", build.min,
                build.median, index->bytes(), double(index->bytes()) / room.size());
    std::printf("index build alone  min %8.1f ms  median %8.1f ms   (reference, the shared projection's blocks: min "
                "%.1f ms, median %.1f ms; ratio of medians x%.2f; same entries: %s; %u cores, load %s)\n",
                ownBuild.min, ownBuild.median, referenceBuild.min, referenceBuild.median,
                referenceBuild.median / ownBuild.median, sameEntries ? "yes" : "NO",
                std::thread::hardware_concurrency(), benchutil::loadAverage().c_str());
    std::printf("step, index        min %8.3f ms  median %8.3f ms   (%.0f points labelled per step, %lld rebuilds)\n",
                f.min, f.median, perStep, static_cast<long long>(index->builds() - buildsBefore));
    std::printf("step, one by one   min %8.3f ms  median %8.3f ms   (the dab written point by point, as before; "
                "ratio %.2fx medians)\n",
                one.min, one.median, one.median / f.median);
    std::printf("step, positions-only index min %8.3f ms  median %8.3f ms   (%zu bytes, %.2f bytes per point; built "
                "in %.1f ms; same points: %s)\n",
                sl.min, sl.median, slimBytes, double(slimBytes) / room.size(), slimBuild * 1e3,
                slimSame ? "yes" : "NO");
    std::printf("step, ray pick     min %8.1f ms  median %8.1f ms   (reference, %d steps)\n", s.min, s.median,
                refSteps);
    std::printf("ratio ray pick / index: %.0fx (medians), %.0fx (minima); same points: %s\n", s.median / f.median,
                s.min / f.min, same ? "yes" : "NO");
    std::printf("step, visible only min %8.3f ms  median %8.3f ms   (%.0f of %.0f points per step can be seen, "
                "%ld map rebuilds)\n",
                v.min, v.median, double(seenLabels) / double(seenSteps.size()),
                double(allLabels) / double(allSteps.size()), map->builds() - mapBuilds);
    std::printf("step, all depth    min %8.3f ms  median %8.3f ms   (reference, same places)\n", a.min, a.median);
    std::printf("ratio visible only / all depth: %.2f (medians), %.2f (minima); the seen points of the all-depth "
                "step: %s\n",
                v.median / a.median, v.min / a.min, subset ? "yes" : "NO");
    return same && sameEntries && slimSame ? 0 : 1;
}
