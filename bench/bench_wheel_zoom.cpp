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

struct Stats {
    double min = 0, median = 0, max = 0;
};

Stats statsOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? Stats{} : Stats{v.front(), v[v.size() / 2], v.back()};
}

class Bench {
public:
    Bench(const std::string& scan, const std::string& labels, int notches)
        : notches_(notches), win_(benchwindow::open(classes_, scan, labels))
    {
        if (!win_)
            return;
        viewer_ = dynamic_cast<LabelViewer*>(win_->viewer);
        gl_ = win_->viewer->getGLWidget();
        std::printf("viewer %d x %d, %u cores, load %s", gl_->width(), gl_->height(),
                    std::thread::hardware_concurrency(), loadAverage().c_str());
        viewer_->onFrameShown = [this] {
            ++shown_;
            shownAt_ = benchutil::now();
        };
        benchwindow::settle(600);  // the full still frame
    }
    bool ok() const { return win_ != nullptr && viewer_ != nullptr; }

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
            const long before = shown_;
            const double sentAt = benchutil::now();
            wheel(k < notches_ ? -120 : 120);
            if (!waitFrame(before, 2.0))
                break;
            latency.push_back(shownAt_ - sentAt);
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
            for (const auto& [kind, count] : row.kinds)
                std::printf(" %s %d", kindName(kind), count);
            std::printf(")\n");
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

    // Runs the event loop until a frame after `before` is on the screen.
    bool waitFrame(long before, double limit)
    {
        const double t0 = benchutil::now();
        while (shown_ <= before) {
            if (benchutil::now() - t0 > limit) {
                std::printf("no frame within %.1f s\n", limit);
                return false;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    }

    int notches_;
    classify classes_;
    std::unique_ptr<CoinWindow> win_;
    LabelViewer* viewer_ = nullptr;
    QWidget* gl_ = nullptr;
    long shown_ = 0;
    double shownAt_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int runs = 5, notches = 8;
    std::string scan, labels;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--notches") && i + 1 < argc)
            notches = std::max(1, std::atoi(argv[++i]));
        else if (std::strstr(argv[i], ".lbl"))
            labels = argv[i];
        else
            scan = argv[i];
    }
    benchutil::scratch dir;
    if (scan.empty()) {
        scan = benchutil::generated_room(dir, 2500, 4000);
        labels = scan + ".lbl";
    }
    Bench b(scan, labels, notches);
    if (!b.ok()) {
        std::fprintf(stderr, "bench_wheel_zoom: could not open %s\n", scan.c_str());
        return 1;
    }
    b.run(runs);
    return 0;
}
