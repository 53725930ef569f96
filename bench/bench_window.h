// The main window as the benchmarks open it: the bundled classes, the scan
// (and labels) read quietly, shown with its viewer's GL area 800 x 600; and
// what the window benchmarks do to it and print of it alike.
#pragma once

#include "app/coinwindow.h"
#include "app/dialogs.h"
#include "app/labelviewer.h"
#include "bench/bench_scan_util.h"
#include "classes/classify.h"
#include "nodes/SoIndexedNew.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace benchwindow {

// How a frame drew the points, as the benchmarks print it.
inline const char* kindName(PointDrawer::Kind k)
{
    switch (k) {
    case PointDrawer::DRAWN_IMMEDIATE:
        return "immediate";
    case PointDrawer::DRAWN_BUFFERS:
        return "buffers";
    case PointDrawer::DRAWN_SUBSET:
        return "subset";
    case PointDrawer::DRAWN_VISIBLE_SET:
        return "visible set";
    case PointDrawer::DRAWN_KEPT:
        return "kept";
    case PointDrawer::DRAWN_RECOLOURED:
        return "kept, recoloured";
    default:
        return "nothing";
    }
}

// Lets the event loop run for ms milliseconds.
inline void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Counts the frames the viewer puts on the screen (at the end of their
// buffer swap) and notes when the last one was.
class ShownFrames {
public:
    ShownFrames() = default;
    ShownFrames(const ShownFrames&) = delete;
    ShownFrames& operator=(const ShownFrames&) = delete;

    void watch(LabelViewer& viewer)
    {
        viewer.onFrameShown = [this] {
            ++count;
            at = benchutil::now();
        };
    }
    // Runs the event loop until a frame after `before` is on the screen;
    // false, after a line saying so, when none came within limit seconds.
    bool waitAfter(long before, double limit) const
    {
        const double t0 = benchutil::now();
        while (count <= before) {
            if (benchutil::now() - t0 > limit) {
                std::printf("no frame within %.1f s\n", limit);
                return false;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    }

    long count = 0;
    double at = 0;
};

// How a run of frames drew, " kind count" each, and the line's end.
inline void printKinds(const std::map<PointDrawer::Kind, int>& kinds)
{
    for (const auto& [kind, count] : kinds)
        std::printf(" %s %d", kindName(kind), count);
    std::printf(")\n");
}

// What a benchmark's window asks: nothing that waits for a person. Unsaved
// labels found for the scan (another session's autosave beside it) are left
// for later, untouched; warnings go to the terminal.
class QuietDialogs : public Dialogs {
public:
    using Dialogs::saveFileName;
    QString saveFileName(QWidget*, SaveQuestion&) override { return {}; }
    QString openFileName(QWidget*, const QString&) override { return {}; }
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    }
    UnsavedChoice askUnsaved(QWidget*, const QString&) override { return UnsavedChoice::Cancel; }
    RestoreChoice askRestore(QWidget*, const QString&) override { return RestoreChoice::Later; }
};

// Opens the scan in win as the program does, waiting in the event loop
// until it is shown; whether it could be.
inline bool openScan(CoinWindow& win, const std::string& scan, const std::string& labels)
{
    static QuietDialogs quiet;
    win.setDialogs(&quiet);
    bool ok = false;
    const QMetaObject::Connection c =
        QObject::connect(&win, &CoinWindow::opened, [&ok](bool opened) { ok = opened; });
    if (win.setFile(scan.c_str(), labels.empty() ? nullptr : labels.c_str()))
        while (win.loading())
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    QObject::disconnect(c);
    return ok;
}

// Fills classes from samples/classes.txt (with "none" as the program adds
// it) and opens the window on them; null after a message when the scan
// could not be read.
inline std::unique_ptr<CoinWindow> open(classify& classes, const std::string& scan, const std::string& labels)
{
    classes.loadClasses(std::string(PTXLABEL_SOURCE_DIR) + "/samples/classes.txt");
    if (classes.getIdxByName("none") == -1)
        classes.addClass("none", 160, 32, 240, -20);
    const double t0 = benchutil::now();
    std::unique_ptr<CoinWindow> win;
    bool ok = false;
    benchutil::quietly([&] {
        win = std::make_unique<CoinWindow>(&classes, nullptr);
        ok = openScan(*win, scan, labels);
    });
    if (!ok)
        return nullptr;
    std::printf("%s: %d shown points, opened in %.1f s\n", scan.c_str(), win->points->coordIndex.getNum(),
                benchutil::now() - t0);
    win->show();
    QWidget* gl = win->viewer->getGLWidget();
    for (int i = 0; i < 5; ++i) {
        win->resize(win->size() + QSize(800, 600) - gl->size());
        settle(100);
        if (gl->size() == QSize(800, 600))
            break;
    }
    return win;
}

// The window of a benchmark that times what reaches the screen: opened as
// open() opens it, with the frames its viewer shows counted from the start.
class WatchedWindow {
public:
    WatchedWindow(const std::string& scan, const std::string& labels) : win_(open(classes_, scan, labels))
    {
        if (!win_)
            return;
        viewer_ = dynamic_cast<LabelViewer*>(win_->viewer);
        gl_ = win_->viewer->getGLWidget();
        if (viewer_)
            shown_.watch(*viewer_);
    }
    bool ok() const { return win_ != nullptr && viewer_ != nullptr; }

protected:
    classify classes_;
    std::unique_ptr<CoinWindow> win_;
    LabelViewer* viewer_ = nullptr;
    QWidget* gl_ = nullptr;
    ShownFrames shown_;
};

// What a window benchmark that runs in its main starts with: "--runs N"
// read, the scan and its labels named as scan_then_labels reads them (a
// generated 2500 x 4000 room without them), the application made and the
// window opened on the scan, the cores printed.
class MainRun {
public:
    MainRun(int& argc, char** argv, int runs)
        : runs_(runs), args_(benchutil::read_options(argc, argv, {{"--runs", &runs_}})),
          input_(benchutil::scan_then_labels(args_, dir_, 2500, 4000)), app_(argc, argv),
          win_(open(classes_, input_.scan, input_.labels))
    {
        if (win_)
            std::printf("%u cores\n", std::thread::hardware_concurrency());
    }
    MainRun(const MainRun&) = delete;
    MainRun& operator=(const MainRun&) = delete;

    int runs() const { return runs_; }
    classify& classes() { return classes_; }
    // Null after a message when the scan could not be read.
    CoinWindow* window() { return win_.get(); }

private:
    int runs_;
    std::vector<std::string> args_;
    benchutil::scratch dir_;
    benchutil::scan_files input_;
    QApplication app_;
    classify classes_;
    std::unique_ptr<CoinWindow> win_;
};

// The main of a benchmark of one scan, named as scan_by_name reads it (a
// 2500 x 4000 room without one), with "--runs N" and one count of its own:
// Bench(scan, labels, count).run(runs).
template <class Bench>
int runOnScan(const char* program, int argc, char** argv, int runs, const char* countOption, int count)
{
    const std::vector<std::string> args =
        benchutil::read_options(argc, argv, {{"--runs", &runs}, {countOption, &count}});
    benchutil::scratch dir;
    const benchutil::scan_files input = benchutil::scan_by_name(args, dir, 2500, 4000);
    Bench b(input.scan, input.labels, count);
    if (!b.ok()) {
        std::fprintf(stderr, "%s: could not open %s\n", program, input.scan.c_str());
        return 1;
    }
    b.run(runs);
    return 0;
}

// The GL renderer the window's viewer draws with.
inline std::string rendererName(QGLWidget& gl)
{
    gl.makeCurrent();
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return r ? r : "?";
}

// One frame as the viewer draws it, finished; its time in seconds.
inline double drawFrame(CoinWindow& win, QGLWidget& gl)
{
    const double t0 = benchutil::now();
    win.viewer->render();
    gl.makeCurrent();
    glFinish();
    return benchutil::now() - t0;
}

// A brush step's worth of labels in the current class, step s of a run:
// 32 runs of 32 neighbouring grid positions, as a 10 px brush covers them
// on a wall, through the labelling entry.
inline void labelBrushStep(CoinWindow& win, int s)
{
    const int n = win.points->coordIndex.getNum();
    win.beginStroke();
    const int start = (n / 3 + 7919 * s) % std::max(1, n - 40000);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c)
            win.label_point(std::min(n - 1, start + r * 1000 + c));
    win.endStep();
}

// The main of a benchmark of several scans, named as scans_with_labels
// reads them (a 1000 x 1000 room without one), with "--runs N": for each,
// Bench(scan, labels, runs).run() and a blank line; 1 after a message
// naming the program when a scan cannot be opened.
template <class Bench> int runOnEach(const char* program, int argc, char** argv, int runs)
{
    const std::vector<std::string> args = benchutil::read_options(argc, argv, {{"--runs", &runs}});
    benchutil::scratch dir;
    for (const benchutil::scan_files& s : benchutil::scans_with_labels(args, dir, 1000, 1000)) {
        Bench b(s.scan, s.labels, runs);
        if (!b.ok()) {
            std::fprintf(stderr, "%s: could not open %s\n", program, s.scan.c_str());
            return 1;
        }
        b.run();
        std::printf("\n");
    }
    return 0;
}

}  // namespace benchwindow
