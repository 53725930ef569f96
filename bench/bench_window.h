// The main window as the benchmarks open it: the bundled classes, the scan
// (and labels) read quietly, shown with its viewer's GL area 800 x 600.
#pragma once

#include "app/coinwindow.h"
#include "bench/bench_scan_util.h"
#include "classes/classify.h"
#include "nodes/SoIndexedNew.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <string>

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

// Opens the scan in win as the program does, waiting in the event loop
// until it is shown; whether it could be.
inline bool openScan(CoinWindow& win, const std::string& scan, const std::string& labels)
{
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

}  // namespace benchwindow
