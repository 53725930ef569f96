// The scan's look in the main window's viewer, 800 x 600, under whatever GL
// the display gives (Mesa's llvmpipe under Xvfb): building the scan's
// shades once; a switch of colour mode to the next full frame against the
// full colour upload the class colours need after every point changed;
// a brush step and the frames of today (moving, still, an overlay over the
// kept picture) in every mode against the class colours; a frame with depth
// shading against the same frame without; the memory it all holds.
//
//   bench_look [--runs N] SCAN.ptx [LABELS.lbl] ...
// Without a scan, a 1000 x 1000 room scan with its labels is generated.
#include "app/coinwindow.h"
#include "app/scanlook.h"
#include "bench/bench_scan_util.h"
#include "bench/bench_window.h"
#include "classes/classify.h"
#include "nodes/SoCursor.h"
#include "nodes/SoIndexedNew.h"
#include "panels/typelist.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QApplication>
#include <QGLWidget>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Kind = PointDrawer::Kind;

using benchutil::Stats;
using benchutil::statsOf;

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a;
    in >> a;
    return a;
}

void row(const char* what, const Stats& s, const Stats& ref)
{
    std::printf("  %-44s %8.1f / %8.1f ms   reference %8.1f / %8.1f ms   ratio %.2f\n", what, 1e3 * s.min,
                1e3 * s.median, 1e3 * ref.min, 1e3 * ref.median, ref.median > 0 ? s.median / ref.median : 0.0);
}

class Bench {
public:
    Bench(const std::string& scan, const std::string& labels, int runs) : runs_(runs)
    {
        win_ = benchwindow::open(classes_, scan, labels);
        if (!win_)
            return;
        gl_ = qobject_cast<QGLWidget*>(win_->viewer->getGLWidget());
        std::printf("viewer GL area %d x %d, renderer %s, %u cores, load %s\n", gl_->width(), gl_->height(),
                    benchwindow::rendererName(*gl_).c_str(), std::thread::hardware_concurrency(),
                    loadAverage().c_str());
        // As the program starts without its settings: the class colours.
        look().setMode(ColourMode::CLASSES);
        look().setPointSize(2);
        look().setDepthShading(false);
    }
    bool ok() const { return win_ != nullptr; }

    void run()
    {
        SoIndexedNew* pts = win_->points;
        const double n = pts->coordIndex.getNum();
        pts->setLevelOfDetail(true);
        frame();
        benchwindow::settle(400);

        // The shades, once per scan (the first switch away from the classes).
        const double t0 = benchutil::now();
        look().setMode(ColourMode::INTENSITY);
        const double build = benchutil::now() - t0;
        std::printf("\nshades built once: %.1f ms on %u cores; %.2f bytes per shown point (stretch %g .. %g)\n",
                    1e3 * build, std::thread::hardware_concurrency(), double(look().shades().bytes()) / n,
                    look().shades().stretch().low, look().shades().stretch().high);
        look().setMode(ColourMode::CLASSES);
        frame();

        // A switch of mode to its full frame, against the frame after every
        // colour changed (one full upload) in the class colours.
        std::vector<double> switches, uploads, full;
        for (int i = 0; i < runs_; ++i) {
            const ColourMode m = static_cast<ColourMode>(1 + i % (kColourModes - 1));
            still();
            look().setMode(m);
            switches.push_back(frame());
            uploads.push_back(firstUpload());
            look().setMode(ColourMode::CLASSES);
            frame();
            still();
            pts->materialIndex.touch();
            full.push_back(frame());
        }
        std::printf("\ncolour mode switch to the next full frame (camera still; min / median of %d):\n", runs_);
        row("switch (one colour upload)", statsOf(switches), statsOf(full));
        std::printf("  %-44s %8.1f / %8.1f ms\n", "of which the upload", 1e3 * statsOf(uploads).min,
                    1e3 * statsOf(uploads).median);

        std::printf("\nin every mode, against the class colours (reference):\n");
        Stats ref[4];
        for (int m = 0; m < kColourModes; ++m) {
            look().setMode(static_cast<ColourMode>(m));
            frame();
            still();
            std::printf(" %s\n", ScanLook::modeName(static_cast<ColourMode>(m)).toUtf8().constData());
            const Stats s[4] = {brushStep(), moving(), stillFrame(), overlay()};
            const char* names[4] = {"brush step's colour upload (1024 points)", "frame while the camera moves",
                                    "full frame after the camera stopped", "overlay over the kept picture"};
            for (int k = 0; k < 4; ++k) {
                if (m == 0)
                    ref[k] = s[k];
                row(names[k], s[k], ref[k]);
            }
        }
        look().setMode(ColourMode::CLASSES);

        std::printf("\ndepth shading, against the same frame without it:\n");
        for (bool still : {false, true}) {
            Stats with, without;
            for (bool on : {false, true}) {
                look().setDepthShading(on);
                frame();
                (on ? with : without) = still ? stillFrame() : overlay();
            }
            row(still ? "full frame after the camera stopped" : "overlay over the kept picture", with, without);
            std::printf("  %-44s %8.1f ms (median)\n", "cost of the shading", 1e3 * (with.median - without.median));
        }
        {
            Stats with, without;
            for (bool on : {false, true}) {
                look().setDepthShading(on);
                frame();
                (on ? with : without) = moving();
            }
            row("frame while the camera moves", with, without);
        }
        look().setDepthShading(false);

        const PointDrawer::Memory m = pts->drawingMemory();
        std::printf("\nmemory per shown point: shades %.2f bytes (at most 4); the drawing's own %.2f, the "
                    "renderer's buffers %.2f (the same in every mode)\n",
                    double(look().shades().bytes()) / n, m.own / n, m.buffers / n);
    }

private:
    ScanLook& look() { return win_->look; }
    double frame()
    {
        win_->points->takeFrames();
        return benchwindow::drawFrame(*win_, *gl_);
    }
    double firstUpload()
    {
        const std::vector<PointDrawer::Report> f = win_->points->takeFrames();
        return f.empty() ? 0 : f.front().uploadSeconds;
    }
    // Lets the still frame at full quality be drawn and kept.
    void still()
    {
        frame();
        benchwindow::settle(300);
        frame();
    }
    Stats times(const std::function<double()>& once)
    {
        std::vector<double> t;
        for (int i = 0; i < runs_; ++i)
            t.push_back(once());
        return statsOf(t);
    }
    Stats brushStep()
    {
        int s = 0;
        return times([&] {
            win_->typeList->type = ++s % 2;
            benchwindow::labelBrushStep(*win_, s);
            frame();
            return firstUpload();
        });
    }
    Stats moving()
    {
        SoCamera* camera = win_->viewer->getCamera();
        const SbVec3f home = camera->position.getValue();
        int k = 0;
        const Stats s = times([&] {
            camera->position = home + SbVec3f(0.002f * (++k % 50), 0, 0);
            return frame();
        });
        camera->position = home;
        still();
        return s;
    }
    // Full quality with the camera stepping every frame, so that nothing
    // drawn before can stand in: what the first still frame costs.
    Stats stillFrame()
    {
        SoCamera* camera = win_->viewer->getCamera();
        const SbVec3f home = camera->position.getValue();
        win_->points->setLevelOfDetail(false);
        int k = 0;
        const Stats s = times([&] {
            camera->position = home + SbVec3f(0.002f * (++k % 50), 0, 0);
            return frame();
        });
        win_->points->setLevelOfDetail(true);
        camera->position = home;
        still();
        return s;
    }
    Stats overlay()
    {
        int k = 0;
        return times([&] {
            ++k;
            win_->cursor->pos = SbVec2s(short(200 + 7 * k), short(300 + 3 * (k % 5)));
            return frame();
        });
    }

    int runs_;
    classify classes_;
    std::unique_ptr<CoinWindow> win_;
    QGLWidget* gl_ = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return benchwindow::runOnEach<Bench>("bench_look", argc, argv, 7);
}
