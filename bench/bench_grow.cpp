// Region growing on a generated room scan: the one-off work per scan (the
// scanner's spacing and every grid normal) and one click's walk and labels.
//   bench_grow [--window] [scan.ptx]
// Without a file a 2500 x 4000 room (10 M points) is generated in a scratch
// folder. --window also times the click in the real main window, labels
// written through its labelling entry (needs a display: run it under
// tests/support/with-xvfb.sh). Run large scans alone on the machine.
#include "app/coinwindow.h"
#include "app/growsource.h"
#include "base/parallel.h"
#include "labelling/seg_hist.h"
#include "nodes/SoIndexedNew.h"
#include "screen/ScreenIndex.h"
#include "bench/bench_scan_util.h"
#include "bench/bench_window.h"
#include "classes/classify.h"
#include "planar/growselect.h"
#include "planar/regiongrow.h"
#include "samples/roomgen.h"
#include "scan/ptx.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCoordinate3.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchutil::Stats;

// The points as the window shows them: the valid grid positions in grid order.
struct Shown {
    std::vector<bool> flags;
    std::vector<SbVec3f> xyz;
    std::vector<int> position;  // per point: its grid position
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
            s.position.push_back(r * scan.cols + c);
        }
    return s;
}

// The first shown point at or after grid position (row, col) whose normal
// is known.
int32_t seedAt(const GrowGrid& g, int row, int col)
{
    for (std::size_t pos = static_cast<std::size_t>(row) * g.map->cols() + col; pos < g.map->positions(); ++pos)
        if (g.map->pointAt(pos) >= 0 && g.normals.has(pos))
            return g.map->pointAt(pos);
    return -1;
}

// The click in the window: the grid's normals are computed in the
// background once the scan is shown; the first click, once they are ready,
// finds the point under the pointer (projecting the scan) and walks; later
// ones walk and label. Each is taken back before the next. Reference in the
// same run: the first click as it was, the grid built on it.
void clickInWindow(int argc, char** argv, const std::string& path)
{
    QApplication app(argc, argv);
    classify classes;
    for (const char* name : {"floor", "wall", "ceiling", "table", "chair", "cabinet", "lamp"})
        classes.addClass(name, 100, 100, 100, classes.size() + 1);
    classes.addClass("none", 160, 32, 240, -20);
    CoinWindow* win = nullptr;
    double shownAt = 0;
    benchutil::quietly([&] {
        win = new CoinWindow(&classes);
        benchwindow::openScan(*win, path, "");
        shownAt = benchutil::now();
        win->show();
        QApplication::processEvents();
        win->growClicked();
    });
    while (!win->growSource().ready() && benchutil::now() - shownAt < 120)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const double readyAfter = benchutil::now() - shownAt;
    auto* tool = static_cast<growSelect*>(win->selection);
    const ShownMap& shown = win->labelling.map();
    int seed = -1;
    // The floor in front of the scanner, as above.
    const std::size_t start = static_cast<std::size_t>(win->ptx->rows / 8) * win->ptx->cols + win->ptx->cols / 10;
    for (std::size_t pos = start; pos < shown.positions() && seed < 0; ++pos)
        seed = shown.pointAt(pos);
    const SbViewportRegion vp = win->viewportRegion();
    const SbVec2s middle(vp.getViewportSizePixels()[0] / 2, vp.getViewportSizePixels()[1] / 2);
    int labelled = 0;
    double first = 0, firstLookUp = 0;
    // The tools' screen index is built in the background once the view has
    // settled; the first click finds it ready.
    SoIndexedNew* set = win->points;
    // Until a build ahead started after `starts` builds has finished.
    auto settle = [&](long starts) {
        const double t0 = benchutil::now();
        while ((set->screenIndexAheadStarts() <= starts || set->screenIndexAheadRunning()) &&
               benchutil::now() - t0 < 60)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    settle(0);
    const double indexAfter = benchutil::now() - shownAt;
    const long buildsBefore = set->lastScreenIndex() ? set->lastScreenIndex()->builds() : 0;
    auto clickOnce = [&](double& lookUp) {
        double total = 0;
        benchutil::quietly([&] {
            const double t0 = benchutil::now();
            tool->pointUnder(middle);
            lookUp = benchutil::now() - t0;
            labelled = tool->growFrom(seed);
            total = benchutil::now() - t0;
            win->undoLastStroke();
        });
        return total;
    };
    first = clickOnce(firstLookUp);
    const bool foundReady = set->lastScreenIndex()->builds() == buildsBefore;
    // The first click after each of several small camera moves, the index
    // built ahead, against the same with the index built on the click (as
    // before), interleaved. The camera goes a hair further each time.
    auto* camera = win->viewer->getCamera();
    std::vector<double> ahead, onClick, aheadLookUps, onClickLookUps;
    for (int round = 0; round < 5; ++round) {
        for (bool built : {true, false}) {
            set->setScreenIndexAhead(built);
            const long starts = set->screenIndexAheadStarts();
            camera->position.setValue(camera->position.getValue() + SbVec3f(0, 0, 1e-4f));
            win->viewer->render();
            if (built)
                settle(starts);
            else  // the still frame drawn, as when built ahead
                for (const double t0 = benchutil::now(); benchutil::now() - t0 < 1.0;)
                    QApplication::processEvents(QEventLoop::AllEvents, 10);
            double lookUp = 0;
            const double click = clickOnce(lookUp);
            (built ? ahead : onClick).push_back(click);
            (built ? aheadLookUps : onClickLookUps).push_back(lookUp);
        }
    }
    set->setScreenIndexAhead(true);
    const Stats a = benchutil::statsOf(ahead), o = benchutil::statsOf(onClick);
    const Stats al = benchutil::statsOf(aheadLookUps), ol = benchutil::statsOf(onClickLookUps);
    // The old first click: the grid built on it, then the walk.
    double oldFirst = 0;
    {
        double phi0, dphi, theta0, dtheta;
        win->ptx->get_params(phi0, dphi, theta0, dtheta);
        const double t0 = benchutil::now();
        GrowGrid grid;
        grid.build(win->labelling.sharedMap(), win->coords->point.getValues(0), dphi, dtheta);
        growRegion(grid, win->coords->point.getValues(0), nullptr, 0, seed, GrowSettings());
        oldFirst = benchutil::now() - t0 + o.median;
    }
    std::printf("window: normals ready %.2f s, tools' index built ahead %.2f s after the scan was shown (in the "
                "background); first click: %.1f ms (of which the look-up %.1f ms, index %s; target <= 300); "
                "the grid built on the click, as before: %.1f ms; ratio x%.1f\n",
                readyAfter, indexAfter, first * 1e3, firstLookUp * 1e3, foundReady ? "found ready" : "BUILT ON IT",
                oldFirst * 1e3, oldFirst / first);
    std::printf("window: first click after a camera move (%d points grown), index built ahead: min %.1f ms, median "
                "%.1f ms (look-up min %.1f, median %.1f); index built on the click (reference, as before): min "
                "%.1f ms, median %.1f ms (look-up min %.1f, median %.1f); ratio of medians x%.2f; %u cores, load %s\n",
                labelled, a.min * 1e3, a.median * 1e3, al.min * 1e3, al.median * 1e3, o.min * 1e3, o.median * 1e3,
                ol.min * 1e3, ol.median * 1e3, o.median / a.median, std::thread::hardware_concurrency(),
                benchutil::loadAverage().c_str());
    // Timed from the click to the labels written; the undo after each is not.
    std::vector<double> clicks, undos;
    benchutil::quietly([&] {
        for (int i = 0; i < 5; ++i) {
            const double t0 = benchutil::now();
            tool->growFrom(seed);
            const double t1 = benchutil::now();
            win->undoLastStroke();
            clicks.push_back(t1 - t0);
            undos.push_back(benchutil::now() - t1);
        }
    });
    // Finding the point under the pointer, at the middle of the view: the
    // first look-up after a view change projects every point (timed above).
    int under = -1;
    const double projecting = firstLookUp;
    const Stats pick = benchutil::timeRuns(3, [&] { under = tool->pointUnder(middle); });
    std::printf("window: point under the pointer: first after a view change %.1f ms, then min %.2f ms, "
                "median %.2f ms%s\n",
                projecting * 1e3, pick.min * 1e3, pick.median * 1e3, under >= 0 ? "" : " (none found)");
    std::sort(clicks.begin(), clicks.end());
    std::sort(undos.begin(), undos.end());
    std::printf("window: region of %d points: click to labels written "
                "min %.1f ms, median %.1f ms (%.1f ms per 1 M points, target <= 200; %.1f M points/s); "
                "its undo min %.1f ms\n",
                labelled, clicks.front() * 1e3, clicks[clicks.size() / 2] * 1e3,
                clicks.front() * 1e3 / (labelled / 1e6), labelled / clicks.front() / 1e6, undos.front() * 1e3);
    benchutil::quietly([&] { delete win; });
}

}  // namespace

int main(int argc, char** argv)
{
    benchutil::scratch dir;
    std::string path;
    bool window = false;
    if (argc > 1 && std::string(argv[1]) == "--window") {
        window = true;
        --argc;
        ++argv;
    }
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
    const int threads = ptxtext::machine_threads();
    std::printf("%s: %d x %d grid, %zu points, %d threads\n", path.c_str(), scan->rows, scan->cols,
                shown.xyz.size(), threads);

    double phi0, dphi, theta0, dtheta;
    const Stats spacing = benchutil::timeRuns(3, [&] { scan->get_params(phi0, dphi, theta0, dtheta); });
    std::printf("spacing (get_params): min %.3f s, median %.3f s; steps %.5f / %.5f deg\n", spacing.min,
                spacing.median, dphi * 180 / M_PI, dtheta * 180 / M_PI);

    GrowGrid grid;
    auto build = [&](int threadCount) {
        grid = GrowGrid();
        grid.build(scan->rows, scan->cols, shown.flags, shown.xyz.data(), dphi, dtheta, threadCount);
    };
    const Stats all = benchutil::timeRuns(5, [&] { build(threads); });
    const Stats one = benchutil::timeRuns(1, [&] { build(1); });
    build(threads);
    const double n = static_cast<double>(shown.xyz.size());
    std::printf("normals, %d threads: min %.3f s, median %.3f s (%.1f M points/s); 1 thread (reference) "
                "%.3f s; ratio %.1fx\n",
                threads, all.min, all.median, n / all.min / 1e6, one.min, one.min / all.min);
    std::printf("window %d rows x %d cols apart, wrap %s; memory %.2f bytes per point (grid map %.2f, "
                "normals %.2f; target <= 16)\n",
                grid.window.rowStep, grid.window.colStep, grid.wrapRows ? "yes" : "no",
                grid.bytes() / n, grid.map->bytes() / n, grid.normals.bytes() / n);

    // The floor in front of the scanner, and the wall straight ahead.
    const struct {
        const char* what;
        int row, col;
        int truth;
    } seeds[] = {{"floor", scan->rows / 8, scan->cols / 10, roomgen::floor_id},
                 {"wall", 0, scan->cols * 2 / 5, roomgen::wall_id}};
    // The generator's class of every point (right for its own rooms only).
    std::vector<int> truth(shown.xyz.size());
    for (std::size_t k = 0; k < truth.size(); ++k)
        truth[k] = roomgen::room_class(scan->rows, scan->cols, shown.position[k] / scan->cols,
                                       shown.position[k] % scan->cols);
    std::vector<SbBool> visible(shown.xyz.size(), TRUE);
    std::vector<int32_t> classOf(shown.xyz.size(), 0);
    for (const auto& s : seeds) {
        const int32_t seed = seedAt(grid, s.row, s.col);
        if (seed < 0)
            continue;
        const GrowSettings settings;
        std::vector<int32_t> region;
        const Stats walk = benchutil::timeRuns(7, [&] {
            region = growRegion(grid, shown.xyz.data(), visible.data(), int(visible.size()), seed, settings);
        });
        // What a click then costs in labels: the class written and one undo
        // record per point, as the window's labelling entry does.
        seg_hist hist;
        const Stats label = benchutil::timeRuns(7, [&] {
            hist.new_seg(nullptr);
            for (int32_t k : region) {
                const int old = classOf[k];
                classOf[k] = 1;
                hist.add_pt(k, 1, old);
            }
        });
        // Reference: a plain loop writing the same number of labels in order.
        const Stats plain = benchutil::timeRuns(7, [&] {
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
        // What the click took, by the generator's classes: a region that runs
        // up the walls shows here.
        const long ofClass = std::count(truth.begin(), truth.end(), s.truth);
        long inClass = 0;
        for (int32_t k : region)
            inClass += truth[k] == s.truth;
        std::printf("%s region by the generator's classes: %ld of its %ld %s points (%.1f%%), %ld others\n",
                    s.what, inClass, ofClass, s.what, 100.0 * inClass / std::max(ofClass, 1L),
                    static_cast<long>(region.size()) - inClass);
    }
    if (window) {
        scan.reset();
        clickInWindow(argc, argv, path);
    }
    return 0;
}
