// A class key to the status line's new class: the key's press and release
// sent to the viewer as the program gets them, timed until the status line
// names the class with its points, and until that line is painted; against
// a count of the class's points over every shown point (the pass the
// labelling's counters spare), the text checked against that count.
//
//   bench_class_key [--runs N] [SCAN.ptx [LABELS.lbl]]
// Needs an X display (Xvfb is fine). Without a scan, a 2500 x 4000 room scan
// with its labels is generated; time 30 M points alone on the machine.
#include "app/coinwindow.h"
#include "app/statusline.h"
#include "bench/bench_scan_util.h"
#include "bench/bench_scene.h"
#include "bench/bench_window.h"
#include "classes/classify.h"
#include "labelling/labelcounts.h"
#include "panels/typelist.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>

#include <QApplication>
#include <QKeyEvent>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using benchscene::Spread;
using benchscene::spreadOf;

int main(int argc, char** argv)
{
    benchwindow::MainRun run(argc, argv, 21);
    CoinWindow* win = run.window();
    if (!win)
        return 1;
    const int runs = run.runs();
    classify& classes = run.classes();
    QWidget* gl = win->viewer->getGLWidget();
    gl->setFocus();
    benchwindow::settle(200);
    const int n = win->points->materialIndex.getNum();
    const int numClasses = static_cast<int>(classes.names.size());
    if (numClasses < 3) {
        std::fprintf(stderr, "the classes file needs at least three classes\n");
        return 1;
    }

    std::vector<double> toText, toPainted, recount;
    bool right = true;
    for (int r = 0; r < runs; ++r) {
        const int cls = 1 + r % 2;  // the keys 2 and 3 in turn
        const Qt::Key key = static_cast<Qt::Key>(Qt::Key_1 + cls);
        const QString name = QString::fromUtf8(classes.names[static_cast<std::size_t>(cls)].c_str());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::number(cls + 1));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString::number(cls + 1));
        double t0 = benchutil::now();
        QApplication::sendEvent(gl, &press);
        const double sent = benchutil::now();
        const QString text = win->statusLine->classText();
        win->statusLine->repaint();
        const double painted = benchutil::now();
        QApplication::sendEvent(gl, &release);
        toText.push_back(sent - t0);
        toPainted.push_back(painted - t0);

        // The reference: the class's points counted over every shown point.
        t0 = benchutil::now();
        LabelCounts fresh;
        fresh.reset(win->points->materialIndex.getValues(0), n, numClasses);
        const QString counted = classText(name, fresh.count(cls));
        recount.push_back(benchutil::now() - t0);
        right = right && win->typeList->getType() == cls && text == counted;
        benchwindow::settle(20);
    }
    const Spread t = spreadOf(toText), p = spreadOf(toPainted), f = spreadOf(recount);
    std::printf("%d shown points, %d classes, %d key presses\n", n, numClasses, runs);
    std::printf("class key to the status text     min %8.3f ms median %8.3f ms\n", t.min, t.median);
    std::printf("class key to the line painted    min %8.3f ms median %8.3f ms | target <= 16 ms: %s\n", p.min,
                p.median, p.median <= 16 ? "met" : "NOT met");
    std::printf("a count over the points (ref.)   min %8.3f ms median %8.3f ms | ratio %.0fx | text right: %s\n",
                f.min, f.median, f.median / p.median, right ? "yes" : "NO");
    return right ? 0 : 1;
}
