// Frames of the main window's viewer on a real scan, 800 x 600, under
// whatever GL the display gives (Mesa's llvmpipe under Xvfb): full-quality
// frames drawn point by point (the old method), from buffers, and from the
// points that can show; frames while the camera moves; a frame after a
// brush step; frames in which only the brush cursor or a lasso outline
// moves; the colour upload of one step; the memory the drawing holds.
//
//   bench_drawing [--runs N] SCAN.ptx [LABELS.lbl] ...
// Without a scan, a 1000 x 1000 room scan with its labels is generated. Time
// scans of 10 M points or more while nothing else loads the machine.
#include "app/coinwindow.h"
#include "bench/bench_scan_util.h"
#include "bench/bench_window.h"
#include "classes/classify.h"
#include "nodes/SoCursor.h"
#include "nodes/SoIndexedNew.h"
#include "panels/typelist.h"
#include "render/PointLod.h"
#include "screen/ScreenIndex.h"

#include <Inventor/Qt/SoQt.h>
#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/SoSceneManager.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCamera.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QThread>
#include <QWindow>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Method = SoIndexedNew::DrawMethod;
using Kind = PointDrawer::Kind;

using benchutil::Stats;
using benchutil::statsOf;

using benchwindow::kindName;

class Bench {
public:
    Bench(const std::string& scan, const std::string& labels, int runs) : runs_(runs)
    {
        win_ = benchwindow::open(classes_, scan, labels);
        ok_ = win_ != nullptr;
        if (!ok_)
            return;
        gl_ = qobject_cast<QGLWidget*>(win_->viewer->getGLWidget());
        std::printf("viewer GL area %d x %d, renderer %s, %u cores\n", gl_->width(), gl_->height(),
                    benchwindow::rendererName(*gl_).c_str(), std::thread::hardware_concurrency());
        win_->points->setDrawMethod(Method::IMMEDIATE);
        rssBefore_ = benchutil::status_kb("VmRSS");
    }
    bool ok() const { return ok_; }

    void run()
    {
        // Grow's normals are built in the background once the scan shows, on
        // every core for some seconds: frames timed meanwhile would share
        // the cores with them. A still frame then is the first seconds'
        // figure; the figures below are the rest of a session's.
        const double waitFrom = benchutil::now();
        while (win_->growSource().building() && benchutil::now() - waitFrom < 120)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::printf("waited %.1f s for Grow's normals built in the background\n", benchutil::now() - waitFrom);
        SoIndexedNew* pts = win_->points;
        SoCamera* camera = win_->viewer->getCamera();
        const SbVec3f home = camera->position.getValue();
        int step = 0;
        auto nudge = [&] { camera->position = home + SbVec3f(0.002f * (++step % 50), 0, 0); };

        // Full quality with the camera stepping every frame, so that nothing
        // drawn before can stand in (the visible set is computed anew).
        pts->setLevelOfDetail(false);
        struct Row {
            const char* name;
            Method method;
            Stats s;
            int points = 0;
            Kind kind = Kind::NOTHING;
            double visible = 0;
        };
        Row rows[] = {{"immediate (one call per point)", Method::IMMEDIATE, {}},
                      {"buffers, every point", Method::BUFFERS, {}},
                      {"buffers, visible set", Method::VISIBLE_SET, {}}};
        for (Row& r : rows) {
            pts->setDrawMethod(r.method);
            frame();
            r.s = timeFrames(r.method == Method::IMMEDIATE ? std::min(runs_, 3) : runs_, nudge);
            r.points = pts->lastFrame().points;
            r.kind = pts->lastFrame().kind;
            r.visible = pts->lastFrame().visibleSeconds;
        }
        const VisibleSet::StageSeconds& st = pts->visibleSetStages();
        const double ref = rows[0].s.median;
        std::printf("\nfull-quality frame, camera stepping (min / median of the runs, ratio to immediate):\n");
        for (const Row& r : rows)
            std::printf("  %-32s %8.1f / %8.1f ms  x%5.1f  (%s, %d points; finding them %.1f ms)\n", r.name,
                        1e3 * r.s.min, 1e3 * r.s.median, ref / r.s.median, kindName(r.kind), r.points,
                        1e3 * r.visible);
        std::printf("  the last visible set's stages: bounds %.1f, seed %.1f, nearest covers %.1f, tolerated %.1f, "
                    "reach %.1f, cells %.1f, candidates %.1f, gathered %.1f ms\n",
                    1e3 * st.bounds, 1e3 * st.seeded, 1e3 * st.nearest, 1e3 * st.tolerated, 1e3 * st.reachable,
                    1e3 * st.cells, 1e3 * st.choose, 1e3 * st.gather);
        const VisibleSet::BlockCounts& bc = pts->visibleSetBlocks();
        std::printf("  its blocks: %ld, seeds %ld, passed over %ld, second pass %ld\n", bc.blocks, bc.seeds,
                    bc.passedOver, bc.secondPass);

        // What the program does by itself from here on.
        pts->setDrawMethod(Method::AUTO);
        pts->setLevelOfDetail(true);
        // The subset from its compact copy, and (the old method) through its
        // list into the whole buffers, interleaved frame by frame.
        std::vector<double> moved[2];
        for (int k = 0; k < 2 * runs_; ++k) {
            pts->setCompactCopies(k % 2 == 0);
            nudge();
            moved[k % 2].push_back(frame());
        }
        pts->setCompactCopies(true);
        const Stats moving = statsOf(moved[0]), listed = statsOf(moved[1]);
        std::printf("frame while the camera moves (AUTO): %.1f / %.1f ms (%s, %d points; budget %d); "
                    "through the list: %.1f / %.1f ms; ratio of medians x%.2f\n",
                    1e3 * moving.min, 1e3 * moving.median, kindName(pts->lastFrame().kind),
                    pts->lastFrame().points, pointlod::kMovingBudget, 1e3 * listed.min, 1e3 * listed.median,
                    listed.median / moving.median);

        camera->position = home;
        frame();
        benchwindow::settle(400);  // the still frame at full quality
        const Stats still = timeFrames(runs_, [] {});
        std::printf("frame with nothing changed: %.1f / %.1f ms (%s)\n", 1e3 * still.min, 1e3 * still.median,
                    kindName(pts->lastFrame().kind));

        brushSteps();
        overlays();
        memory();
    }

private:
    double frame() { return benchwindow::drawFrame(*win_, *gl_); }

    Stats timeFrames(int n, const std::function<void()>& before)
    {
        std::vector<double> t;
        for (int i = 0; i < n; ++i) {
            before();
            t.push_back(frame());
        }
        return statsOf(t);
    }

    // A brush step's worth of labels, then the frame: recolouring the kept
    // picture (the first such frame after a full one also draws the
    // picture's ids), and in the same run drawing the points again (the old
    // method).
    void brushSteps()
    {
        SoIndexedNew* pts = win_->points;
        std::vector<double> frames[2], uploads;
        Kind kinds[2] = {Kind::NOTHING, Kind::NOTHING};
        double first = 0;
        for (int s = 0; s < 2 * runs_; ++s) {
            const int old = s < runs_ ? 0 : 1;
            pts->setComposeRecoloured(!old);
            win_->typeList->type = s % 2 ? 0 : 1;
            win_->labelling.setCurrentClass(win_->typeList->type);
            benchwindow::labelBrushStep(*win_, s);
            frames[old].push_back(frame());
            if (s == 0)
                first = frames[0].back();
            const PointDrawer::Report r = pts->takeFrames().front();
            kinds[old] = r.kind;
            if (!old)
                uploads.push_back(r.uploadSeconds);
        }
        pts->setComposeRecoloured(true);
        const Stats f = statsOf(frames[0]), o = statsOf(frames[1]), u = statsOf(uploads);
        std::printf("frame after a brush step (1024 points relabelled, camera still): %.1f / %.1f ms (%s, the first "
                    "%.1f ms); drawn again: %.1f / %.1f ms (%s); ratio of medians x%.1f\n",
                    1e3 * f.min, 1e3 * f.median, kindName(kinds[0]), 1e3 * first, 1e3 * o.min, 1e3 * o.median,
                    kindName(kinds[1]), o.median / f.median);
        std::printf("  of which the colour upload: %.3f / %.3f ms\n", 1e3 * u.min, 1e3 * u.median);
    }

    // Frames in which only the brush cursor follows the pointer, and in
    // which only a lasso's outline grows.
    void overlays()
    {
        win_->brushClicked();
        frame();
        const Stats cursor = timeFrames(runs_, [this, k = 0]() mutable {
            ++k;
            win_->cursor->pos = SbVec2s(short(200 + 7 * k), short(300 + 3 * (k % 5)));
        });
        std::printf("frame in which only the brush cursor moves: %.1f / %.1f ms (%s)\n", 1e3 * cursor.min,
                    1e3 * cursor.median, kindName(win_->points->lastFrame().kind));

        win_->lassoClicked();
        win_->viewer->setViewing(FALSE);
        SoSceneManager* sm = win_->viewer->getSceneManager();
        const SbViewportRegion vp = win_->viewer->getViewportRegion();
        SoMouseButtonEvent press;
        press.setButton(SoMouseButtonEvent::BUTTON1);
        press.setState(SoButtonEvent::DOWN);
        press.setPosition(SbVec2s(300, 300));
        sm->processEvent(&press);
        frame();
        const Stats lasso = timeFrames(runs_, [&, k = 0]() mutable {
            ++k;
            SoLocation2Event move;
            move.setPosition(SbVec2s(short(300 + 5 * k), short(300 + 2 * k)));
            sm->processEvent(&move);
        });
        (void)vp;
        std::printf("frame in which only a lasso outline grows: %.1f / %.1f ms (%s)\n", 1e3 * lasso.min,
                    1e3 * lasso.median, kindName(win_->points->lastFrame().kind));
    }

    // Ours: the drawing's own structures; the tools' screen index is printed
    // beside it.
    void memory()
    {
        const PointDrawer::Memory m = win_->points->drawingMemory();
        const ScreenIndex* index = win_->points->lastScreenIndex();
        const double n = win_->points->coordIndex.getNum();
        const double indexBytes = index ? static_cast<double>(index->bytes()) : 0;
        const long long rss = benchutil::status_kb("VmRSS") - rssBefore_;
        std::printf("memory per shown point: ours %.2f bytes, the renderer's buffer copies %.2f bytes; "
                    "the tools' screen index %.2f bytes (process grew %.2f bytes per point while drawing)\n",
                    m.own / n, m.buffers / n, indexBytes / n, 1024.0 * rss / n);
    }

    int runs_;
    classify classes_;
    std::unique_ptr<CoinWindow> win_;
    QGLWidget* gl_ = nullptr;
    bool ok_ = false;
    long long rssBefore_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return benchwindow::runOnEach<Bench>("bench_drawing", argc, argv, 7);
}
