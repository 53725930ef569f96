// Opening a scan in the main window, each run in a fresh process: from
// setFile to the window's opened(true) (the scene built, "Showing N pts"
// printed), then the first frame on the screen and the first full still
// frame; the process's peak resident memory per grid position when it is
// shown, after those frames and once Grow's background normals are ready,
// all counted from before the scan was opened. Reference in the same run,
// also in fresh processes: the file's bytes read once from the page cache
// on one thread (what any reader pays at least) and the scan reader alone;
// and the scene's box, which the window's first framing asks for on the GUI
// thread, against the plain loop it replaced (SbBox3f::extendBy a point).
//
//   bench_open [--runs N] [--trace] SCAN.ptx [LABELS.lbl]
// --trace opens the scan once, in this process, and prints the window's
// resident memory every 50 ms on stderr, with the moments it opened, drew
// and had the normals, to see what the peak is made of.
// Needs an X display (Xvfb is fine). The file is read once first so that
// it is in the page cache. Time big scans while nothing else loads the
// machine.
#include "app/coinwindow.h"
#include "app/growsource.h"
#include "app/labelviewer.h"
#include "bench/bench_scan_util.h"
#include "bench/bench_window.h"
#include "classes/classify.h"
#include "nodes/SoIndexedNew.h"
#include "scan/ptx.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/nodes/SoCoordinate3.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// What one fresh process measured, handed to the parent through a pipe.
struct Figures {
    double open = -1, firstFrame = -1, stillFrame = -1, grow = -1, box = -1, plainBox = -1;
    bool sameBox = false;
    long long atShown = -1, afterFrames = -1, afterGrow = -1;  // peak growth, bytes
    double index = -1;            // the tools' screen index built ahead, from setFile
    long long afterIndex = -1;    // peak growth once it is, bytes
    long long indexBytes = -1;    // what it holds
    long long drawingOwn = -1, drawingBuffers = -1;              // the point set's drawing memory after the frames
    int shown = 0;
};

template <class F> Figures inChild(F work)
{
    int fds[2];
    std::fflush(nullptr);
    Figures f;
    if (pipe(fds) != 0)
        return f;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Figures mine = work();
        if (write(fds[1], &mine, sizeof mine) != sizeof mine)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], &f, sizeof f) != sizeof f)
        f = Figures{};
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return f;
}

long long peakSince(long long beforeKb) { return (benchutil::status_kb("VmHWM") - beforeKb) * 1024; }

// Resident memory over time, per grid position, from another thread.
class Trace {
public:
    Trace(bool on, long long grid) : grid_(double(std::max(grid, 1LL)))
    {
        if (!on)
            return;
        before_ = benchutil::status_kb("VmRSS");
        t0_ = benchutil::now();
        thread_ = std::thread([this] {
            while (!stop_) {
                std::fprintf(stderr, "trace %7.2f s  resident %6.2f  peak %6.2f B/position\n", benchutil::now() - t0_,
                             (benchutil::status_kb("VmRSS") - before_) * 1024.0 / grid_,
                             (benchutil::status_kb("VmHWM") - before_) * 1024.0 / grid_);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~Trace()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    void mark(const char* what) const
    {
        if (thread_.joinable())
            std::fprintf(stderr, "trace %7.2f s  %s\n", benchutil::now() - t0_, what);
    }

private:
    double grid_;
    long long before_ = 0;
    double t0_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

Figures openInWindow(int argc, char** argv, const std::string& scan, const std::string& labels, bool trace)
{
    Figures f;
    QApplication app(argc, argv);
    classify classes;
    classes.loadClasses(std::string(PTXLABEL_SOURCE_DIR) + "/samples/classes.txt");
    if (classes.getIdxByName("none") == -1)
        classes.addClass("none", 160, 32, 240, -20);
    std::unique_ptr<CoinWindow> win;
    benchutil::quietly([&] { win = std::make_unique<CoinWindow>(&classes, nullptr); });
    const long long before = benchutil::status_kb("VmRSS");
    const Trace tracing(trace, ptx_master::get_npts(scan));
    bool ok = false;
    const double t0 = benchutil::now();
    benchutil::quietly([&] { ok = benchwindow::openScan(*win, scan, labels); });
    f.open = benchutil::now() - t0;
    if (!ok)
        return Figures{};
    f.atShown = peakSince(before);
    tracing.mark("opened");
    f.shown = win->points->coordIndex.getNum();
    auto* viewer = dynamic_cast<LabelViewer*>(win->viewer);
    int frames = 0;
    double lastFrame = 0;
    if (viewer)
        viewer->onFrameShown = [&] {
            ++frames;
            lastFrame = benchutil::now();
        };
    win->show();
    QWidget* gl = win->viewer->getGLWidget();
    win->resize(win->size() + QSize(800, 600) - gl->size());
    // The first frame on the screen, then the full still frame that follows
    // once nothing moves.
    auto until = [&](auto done, double limit) {
        const double start = benchutil::now();
        while (!done() && benchutil::now() - start < limit)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    };
    until([&] { return frames > 0; }, 30);
    f.firstFrame = frames > 0 ? lastFrame - t0 : -1;
    tracing.mark("first frame");
    bool still = false;
    until(
        [&] {
            for (const PointDrawer::Report& r : win->points->takeFrames())
                still = still || r.kind == PointDrawer::DRAWN_VISIBLE_SET || r.kind == PointDrawer::DRAWN_BUFFERS;
            return still;
        },
        30);
    f.stillFrame = still ? lastFrame - t0 : -1;
    f.afterFrames = peakSince(before);
    tracing.mark("still frame");
    f.drawingOwn = static_cast<long long>(win->points->drawingMemory().own);
    f.drawingBuffers = static_cast<long long>(win->points->drawingMemory().buffers);
    until([&] { return win->growSource().ready(); }, 120);
    f.grow = win->growSource().ready() ? benchutil::now() - t0 : -1;
    f.afterGrow = peakSince(before);
    tracing.mark("normals ready");
    // The brush is the tool: its screen index is built in the background
    // once the still frame is drawn.
    until([&] { return win->points->screenIndexAheadStarts() > 0 && !win->points->screenIndexAheadRunning(); }, 120);
    if (win->points->screenIndexAheadStarts() > 0 && !win->points->screenIndexAheadRunning()) {
        f.index = benchutil::now() - t0;
        f.indexBytes = static_cast<long long>(win->points->lastScreenIndex()->bytes());
    }
    f.afterIndex = peakSince(before);
    tracing.mark("tools' index built");
    // Timed last, so that it delays nothing above.
    {
        const SbVec3f* xyz = win->coords->point.getValues(0);
        const int numCoords = win->coords->point.getNum();
        const int32_t* ci = win->points->coordIndex.getValues(0);
        float lo[3], hi[3];
        double sum[3] = {0, 0, 0}, plainSum[3] = {0, 0, 0};
        double b0 = benchutil::now();
        SoIndexedNew::boxOfIndexed(xyz, numCoords, ci, f.shown, lo, hi, sum);
        f.box = benchutil::now() - b0;
        SbBox3f plain;
        b0 = benchutil::now();
        for (int i = 0; i < f.shown; ++i) {
            const int32_t c = ci[i];
            if (c < 0 || c >= numCoords)
                continue;
            const SbVec3f& p = xyz[c];
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                continue;
            plain.extendBy(p);
            for (int k = 0; k < 3; ++k)
                plainSum[k] += p[k];
        }
        f.plainBox = benchutil::now() - b0;
        f.sameBox = plain.getMin() == SbVec3f(lo[0], lo[1], lo[2]) && plain.getMax() == SbVec3f(hi[0], hi[1], hi[2]) &&
                    std::memcmp(sum, plainSum, sizeof sum) == 0;
    }

    benchutil::quietly([&] { win.reset(); });
    return f;
}

// The reference: the bytes of the file read once, in 8 MB reads.
Figures readBytes(const std::string& scan)
{
    Figures f;
    std::vector<char> buf(std::size_t(8) << 20);
    const double t0 = benchutil::now();
    const int fd = open(scan.c_str(), O_RDONLY);
    long long sum = 0;
    for (ssize_t got; fd >= 0 && (got = read(fd, buf.data(), buf.size())) > 0;)
        sum += buf[std::size_t(got) / 2];
    if (fd >= 0)
        close(fd);
    f.open = benchutil::now() - t0;
    f.shown = int(sum & 1);
    return f;
}

Figures readerAlone(const std::string& scan)
{
    Figures f;
    const long long before = benchutil::status_kb("VmRSS");
    const double t0 = benchutil::now();
    std::unique_ptr<ptx_master> s;
    benchutil::quietly([&] { s.reset(ptx_master::openptx(scan.c_str())); });
    f.open = benchutil::now() - t0;
    f.atShown = peakSince(before);
    return f;
}

using benchutil::Stats;
using benchutil::statsOf;

}  // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    bool trace = false;
    std::string scan, labels;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--trace"))
            trace = true;
        else if (std::strstr(argv[i], ".lbl"))
            labels = argv[i];
        else
            scan = argv[i];
    }
    benchutil::scratch dir;
    if (scan.empty()) {
        scan = benchutil::generated_room(dir, 1000, 2000);
        labels = scan + ".lbl";
    }
    const long long grid = ptx_master::get_npts(scan);
    if (grid <= 0) {
        std::fprintf(stderr, "bench_open: cannot read %s\n", scan.c_str());
        return 1;
    }
    readBytes(scan);  // into the page cache
    if (trace) {
        // One open in this process, so that a heap profiler sees it too.
        const Figures w = openInWindow(argc, argv, scan, labels, true);
        std::printf("peak resident growth per grid position: %.2f shown, %.2f after the frames, %.2f with the "
                    "normals\n",
                    double(w.atShown) / double(grid), double(w.afterFrames) / double(grid),
                    double(w.afterGrow) / double(grid));
        return w.open < 0;
    }
    std::printf("%s: %lld grid positions, %.2f GB; %u cores; load %s", scan.c_str(), grid,
                double(benchutil::file_size(scan)) / 1e9, std::thread::hardware_concurrency(),
                [] {
                    static char line[128] = "?\n";
                    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
                        if (!std::fgets(line, sizeof line, f))
                            std::strcpy(line, "?\n");
                        std::fclose(f);
                    }
                    return line;
                }());

    std::vector<double> index, afterIndex, indexBytes;
    std::vector<double> open, first, still, grow, bytes, reader, atShown, afterFrames, afterGrow, readerPeak, box,
        plainBox, drawingOwn, drawingBuffers;
    bool sameBox = true;
    int shown = 0;
    for (int r = 0; r < runs; ++r) {
        const Figures w = inChild([&] { return openInWindow(argc, argv, scan, labels, trace); });
        if (w.open < 0) {
            std::fprintf(stderr, "bench_open: the window could not open %s\n", scan.c_str());
            return 1;
        }
        shown = w.shown;
        open.push_back(w.open);
        first.push_back(w.firstFrame);
        still.push_back(w.stillFrame);
        grow.push_back(w.grow);
        box.push_back(w.box);
        plainBox.push_back(w.plainBox);
        sameBox = sameBox && w.sameBox;
        atShown.push_back(double(w.atShown) / double(grid));
        afterFrames.push_back(double(w.afterFrames) / double(grid));
        afterGrow.push_back(double(w.afterGrow) / double(grid));
        index.push_back(w.index);
        afterIndex.push_back(double(w.afterIndex) / double(grid));
        indexBytes.push_back(double(w.indexBytes) / double(std::max(w.shown, 1)));
        drawingOwn.push_back(double(w.drawingOwn) / double(grid));
        drawingBuffers.push_back(double(w.drawingBuffers) / double(grid));
        const Figures b = inChild([&] { return readBytes(scan); });
        bytes.push_back(b.open);
        const Figures s = inChild([&] { return readerAlone(scan); });
        reader.push_back(s.open);
        readerPeak.push_back(double(s.atShown) / double(grid));
    }
    std::printf("%d shown points; %d runs, each in a fresh process (min / median)\n", shown, runs);
    auto row = [](const char* what, const std::vector<double>& v, double ref, const char* unit, double scale) {
        const Stats s = statsOf(v);
        std::printf("  %-46s %8.2f / %8.2f %s", what, scale * s.min, scale * s.median, unit);
        if (ref > 0)
            std::printf("   x%.2f of the reference", s.median / ref);
        std::printf("\n");
    };
    const double ref = statsOf(bytes).median;
    std::printf("times from setFile:\n");
    row("opened, \"Showing\" printed", open, ref, "s", 1);
    row("first frame on the screen", first, 0, "s", 1);
    row("first full still frame", still, 0, "s", 1);
    row("Grow's normals ready", grow, 0, "s", 1);
    row("the tools' screen index built ahead", index, 0, "s", 1);
    row("reference: the file's bytes read once", bytes, 0, "s", 1);
    row("reference: the scan reader alone", reader, ref, "s", 1);
    std::printf("the scene's box (coordinates, sums):\n");
    row("one pass over the array", box, 0, "ms", 1e3);
    row("reference: extendBy a point (old)", plainBox, 0, "ms", 1e3);
    std::printf("  ratio of medians old / new x%.2f; the same box and sums: %s\n",
                statsOf(plainBox).median / std::max(statsOf(box).median, 1e-12), sameBox ? "yes" : "NO");
    std::printf("peak resident growth, bytes per grid position:\n");
    row("when shown", atShown, 0, "", 1);
    row("after the first frames", afterFrames, 0, "", 1);
    row("once Grow's normals are ready", afterGrow, 0, "", 1);
    row("once the tools' screen index is built ahead", afterIndex, 0, "", 1);
    row("  the index itself, bytes per shown point", indexBytes, 0, "", 1);
    row("the scan reader alone", readerPeak, 0, "", 1);
    std::printf("the point set's drawing memory after the frames, bytes per grid position:\n");
    row("its own structures", drawingOwn, 0, "", 1);
    row("its GL buffers (a software renderer's are ours)", drawingBuffers, 0, "", 1);
    return sameBox ? 0 : 1;
}
