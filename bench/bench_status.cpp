// The status line's update after a stroke and after its undo: the window's
// own refreshStatus, which reads the per-class counters every labelling path
// keeps, against a recount of every shown point's class (the pass the
// counters spare each stroke). The counters are checked against the recount.
//
//   bench_status [--runs N] [SCAN.ptx [LABELS.lbl]]
// Needs an X display (Xvfb is fine). Without a scan, a 2500 x 4000 room scan
// with its labels is generated. Time big scans while nothing else loads the
// machine.
#include "app/coinwindow.h"
#include "app/editstate.h"
#include "labelling/labelcounts.h"
#include "app/statusline.h"
#include "bench/bench_scan_util.h"
#include "bench/bench_scene.h"
#include "bench/bench_window.h"
#include "classes/classify.h"
#include "nodes/SoIndexedNew.h"
#include "panels/typelist.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using benchscene::Spread;
using benchscene::spreadOf;

int main(int argc, char** argv)
{
    benchwindow::MainRun run(argc, argv, 9);
    CoinWindow* win = run.window();
    if (!win)
        return 1;
    const int runs = run.runs();
    classify& classes = run.classes();
    const int n = win->points->materialIndex.getNum();
    const int numClasses = static_cast<int>(classes.names.size());
    win->typeList->type = 1;
    win->labelling.setCurrentClass(1);

    // A stroke of 5000 points spread over the scan.
    std::vector<int> stroke;
    for (int k = 0; k < 5000; ++k)
        stroke.push_back(static_cast<int>((static_cast<long long>(k) * 7919 * 131) % n));
    std::vector<double> afterStroke, afterUndo, recount;
    bool same = true;
    auto countsMatch = [&] {
        LabelCounts fresh;
        fresh.reset(win->points->materialIndex.getValues(0), n, numClasses);
        for (int c = 0; c < numClasses; ++c)
            same = same && fresh.count(c) == win->labelling.counts().count(c);
    };
    for (int r = 0; r < runs; ++r) {
        benchutil::quietly([&] {
            win->beginStroke();
            for (int idx : stroke)
                win->label_point(idx);
            win->endStep();
            win->edits->endStroke();
        });
        double t0 = benchutil::now();
        win->refreshStatus();
        afterStroke.push_back(benchutil::now() - t0);
        countsMatch();

        // The reference: every shown point's class counted again, and the
        // same texts made from the result.
        t0 = benchutil::now();
        LabelCounts fresh;
        fresh.reset(win->points->materialIndex.getValues(0), n, numClasses);
        const QString text = countsText(fresh, classes.getIdxByName("none"), n);
        recount.push_back(benchutil::now() - t0);
        same = same && text == win->statusLine->counts();

        benchutil::quietly([&] { win->undoLastStroke(); });
        t0 = benchutil::now();
        win->refreshStatus();
        afterUndo.push_back(benchutil::now() - t0);
        countsMatch();
    }
    const Spread s = spreadOf(afterStroke), u = spreadOf(afterUndo), f = spreadOf(recount);
    std::printf("%d shown points, %d classes, %zu-point strokes, %d runs\n", n, numClasses, stroke.size(), runs);
    std::printf("status after a stroke  min %8.4f ms median %8.4f ms\n", s.min, s.median);
    std::printf("status after its undo  min %8.4f ms median %8.4f ms\n", u.min, u.median);
    std::printf("full recount (ref.)    min %8.4f ms median %8.4f ms | ratio %.0fx | counters match: %s\n", f.min,
                f.median, f.median / s.median, same ? "yes" : "NO");
    return same ? 0 : 1;
}
