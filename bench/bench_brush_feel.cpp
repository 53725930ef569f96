// How the brush feels in the main window: a real CoinWindow on a real scan,
// its viewer 800 x 600, a stroke of mouse events sent to the viewer's GL
// widget 30 times a second; for each motion event, the time from its
// delivery to the end of the buffer swap of the first frame drawn after it
// (the frame that shows the points it labelled). The same stroke is then
// painted again with the drawing's composed brush frames turned off (every
// frame after a dab draws the scan's points again), the method they replace.
//
//   bench_brush_feel [--runs N] [--events N] SCAN.ptx [LABELS.lbl]
// Needs an X display (Xvfb is fine). Without a scan, a 2500 x 4000 room scan
// with its labels is generated. Time big scans while nothing else loads the
// machine.
#include "app/coinwindow.h"
#include "app/labelviewer.h"
#include "bench/bench_scan_util.h"
#include "bench/bench_window.h"
#include "classes/classify.h"
#include "nodes/SoIndexedNew.h"
#include "panels/typelist.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Kind = PointDrawer::Kind;

using benchutil::Stats;
using benchutil::statsOf;

using benchwindow::kindName;

class Bench : public benchwindow::WatchedWindow {
public:
    Bench(const std::string& scan, const std::string& labels, int events)
        : WatchedWindow(scan, labels), events_(events)
    {
        if (!ok())
            return;
        std::printf("viewer %d x %d, %u cores\n", gl_->width(), gl_->height(), std::thread::hardware_concurrency());
        benchutil::quietly([&] { win_->brushClicked(); });
        win_->viewer->setViewing(FALSE);
        benchwindow::settle(600);  // the full still frame
    }

    // One stroke; the latencies of its motion events, in seconds.
    std::vector<double> stroke(int round, std::map<Kind, int>& kinds)
    {
        win_->typeList->type = round % 2 ? 2 : 1;
        // A sweep across the middle of the view, 6 px an event, a little
        // lower each round so that every dab labels points not yet its class.
        const int y0 = 200 + 37 * (round % 6);
        auto at = [&](int k) { return QPoint(140 + 6 * (k % 85), y0 + 40 * (k / 85) % 200); };
        send(QEvent::MouseButtonPress, at(0), Qt::LeftButton, Qt::LeftButton);
        shown_.waitAfter(shown_.count, 1.0);
        win_->points->takeFrames();
        std::vector<double> latency;
        double sentAt = benchutil::now();
        for (int k = 1; k <= events_; ++k) {
            const long before = shown_.count;
            sentAt = benchutil::now();
            send(QEvent::MouseMove, at(k), Qt::NoButton, Qt::LeftButton);
            if (!shown_.waitAfter(before, 2.0))
                break;
            latency.push_back(shown_.at - sentAt);
            // A pointer that moves 30 times a second.
            while (benchutil::now() - sentAt < 1.0 / 30)
                QApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        for (const PointDrawer::Report& r : win_->points->takeFrames())
            ++kinds[r.kind];
        send(QEvent::MouseButtonRelease, at(events_), Qt::LeftButton, Qt::NoButton);
        benchwindow::settle(400);  // the full frame after the stroke
        return latency;
    }

    void run(int runs)
    {
        const int n = win_->points->coordIndex.getNum();
        std::printf("%d shown points; %d motion events a stroke, 30 a second\n", n, events_);
        struct Row {
            const char* name;
            bool composed;
            std::vector<double> all;
            std::map<Kind, int> kinds;
        };
        Row rows[] = {{"composed over the kept frame", true, {}, {}},
                      {"every point drawn again (old)", false, {}, {}}};
        // Interleaved, so that the machine's load falls on both alike.
        for (int r = 0; r < runs; ++r)
            for (Row& row : rows) {
                win_->points->setComposeRecoloured(row.composed);
                const std::vector<double> l = stroke(2 * r + (row.composed ? 0 : 1), row.kinds);
                row.all.insert(row.all.end(), l.begin(), l.end());
            }
        win_->points->setComposeRecoloured(true);
        const Stats ref = statsOf(rows[1].all);
        std::printf("\nmotion event to the swap showing it (min / median / max over %d strokes, ratio of medians "
                    "to the old):\n",
                    runs);
        for (const Row& row : rows) {
            const Stats s = statsOf(row.all);
            std::printf("  %-32s %7.1f / %7.1f / %7.1f ms  x%5.2f  (%zu events; frames:", row.name, 1e3 * s.min,
                        1e3 * s.median, 1e3 * s.max, ref.median / std::max(s.median, 1e-9), row.all.size());
            benchwindow::printKinds(row.kinds);
        }
    }

private:
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent ev(type, at, gl_->mapToGlobal(at), button, buttons, Qt::NoModifier);
        benchutil::quietly([&] { QApplication::sendEvent(gl_, &ev); });
    }

    int events_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return benchwindow::runOnScan<Bench>("bench_brush_feel", argc, argv, 5, "--events", 60);
}
