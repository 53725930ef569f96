// The wheel zooming while labelling, in the main window: a real CoinWindow on
// a real scan, its viewer 800 x 600, wheel notches sent to the viewer's GL
// widget 10 times a second, in and out; for each, the time from its delivery
// to the end of the buffer swap of the first frame drawn after it, and how
// that frame drew. In the same run, interleaved, the same notches while
// viewing: the examiner's own zoom, the reference labelling must match.
//
//   bench_wheel_zoom [--runs N] [--notches N] SCAN.ptx [LABELS.lbl]
// Needs an X display (Xvfb is fine). Without a scan, a 2500 x 4000 room scan
// with its labels is generated. Time big scans while nothing else loads the
// machine.
#include "app/coinwindow.h"
#include "app/labelviewer.h"
#include "bench/bench_scan_util.h"
#include "bench/bench_window.h"
#include "nodes/SoIndexedNew.h"

#include <Inventor/nodes/SoCamera.h>

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Kind = PointDrawer::Kind;
using benchwindow::kindName;

using benchutil::Stats;
using benchutil::statsOf;

class Bench : public benchwindow::WatchedWindow {
public:
    Bench(const std::string& scan, const std::string& labels, int notches)
        : WatchedWindow(scan, labels), notches_(notches)
    {
        if (!ok())
            return;
        std::printf("viewer %d x %d, %u cores, load %s", gl_->width(), gl_->height(),
                    std::thread::hardware_concurrency(), loadAverage().c_str());
        benchwindow::settle(600);  // the full still frame
    }

    // One zoom in and back out, notch by notch; the latencies, in seconds.
    std::vector<double> zoom(bool viewing, std::map<Kind, int>& kinds, bool& sameBack)
    {
        win_->viewer->setViewing(viewing ? TRUE : FALSE);
        benchwindow::settle(300);
        SoCamera* camera = win_->viewer->getCamera();
        const SbVec3f start = camera->position.getValue();
        win_->points->takeFrames();
        std::vector<double> latency;
        for (int k = 0; k < 2 * notches_; ++k) {
            const long before = shown_.count;
            const double sentAt = benchutil::now();
            wheel(k < notches_ ? -120 : 120);
            if (!shown_.waitAfter(before, 2.0))
                break;
            latency.push_back(shown_.at - sentAt);
            while (benchutil::now() - sentAt < 0.1)
                QApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        for (const PointDrawer::Report& r : win_->points->takeFrames())
            ++kinds[r.kind];
        const SbVec3f back = camera->position.getValue();
        sameBack = sameBack && (back - start).length() <= 1e-4f * (1.0f + start.length());
        benchwindow::settle(400);  // the full frame after the zoom
        return latency;
    }

    void run(int runs)
    {
        std::printf("%d shown points; %d notches in and out, 10 a second\n", win_->points->coordIndex.getNum(),
                    notches_);
        struct Row {
            const char* name;
            bool viewing;
            std::vector<double> all;
            std::map<Kind, int> kinds;
        };
        Row rows[] = {{"labelling", false, {}, {}}, {"viewing (reference)", true, {}, {}}};
        bool sameBack = true;
        // Interleaved, so that the machine's load falls on both alike.
        for (int r = 0; r < runs; ++r)
            for (Row& row : rows) {
                const std::vector<double> l = zoom(row.viewing, row.kinds, sameBack);
                row.all.insert(row.all.end(), l.begin(), l.end());
            }
        const Stats ref = statsOf(rows[1].all);
        std::printf("\nwheel notch to the swap showing it (min / median / max over %d zooms, ratio of medians to "
                    "viewing):\n",
                    runs);
        for (const Row& row : rows) {
            const Stats s = statsOf(row.all);
            std::printf("  %-22s %7.1f / %7.1f / %7.1f ms  x%5.2f  (%zu notches; frames:", row.name, 1e3 * s.min,
                        1e3 * s.median, 1e3 * s.max, s.median / std::max(ref.median, 1e-9), row.all.size());
            benchwindow::printKinds(row.kinds);
        }
        std::printf("every zoom came back to where it started: %s; load %s", sameBack ? "yes" : "NO",
                    loadAverage().c_str());
    }

private:
    static std::string loadAverage()
    {
        std::ifstream in("/proc/loadavg");
        std::string line;
        std::getline(in, line);
        return line + "\n";
    }

    void wheel(int delta)
    {
        const QPoint at(400, 300);
        QWheelEvent ev(QPointF(at), QPointF(gl_->mapToGlobal(at)), QPoint(0, 0), QPoint(0, delta), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        benchutil::quietly([&] { QApplication::sendEvent(gl_, &ev); });
    }

    int notches_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return benchwindow::runOnScan<Bench>("bench_wheel_zoom", argc, argv, 5, "--notches", 8);
}
