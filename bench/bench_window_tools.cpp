// The labelling tools of the main window itself: a real CoinWindow on a
// real scan, its viewer 800 x 600, through the window's own point filter and
// labelling entry (current class from the label list, protection,
// visibility, counters, unsaved state, undo records), the redraw excluded.
// The pen's 200-point stroke, a clicked polygon and a dragged rectangle,
// each taking about half the shown points, through the screen index and, in
// the same run, through the per-point walk (the method it replaces); Ctrl+Z
// of the pen's selection; brush paint steps against the whole-scene pick.
//
//   bench_window_tools [--runs N] [SCAN.ptx [LABELS.lbl]]
// Needs an X display (Xvfb is fine). Without a scan, a 1000 x 1000 room scan
// with its labels is generated. Time big scans while nothing else loads the
// machine.
#include "app/coinwindow.h"
#include "labelling/seg_hist.h"
#include "bench/bench_scan_util.h"
#include "bench/bench_scene.h"
#include "bench/bench_window.h"
#include "classes/classify.h"
#include "nodes/SoIndexedNew.h"
#include "panels/typelist.h"
#include "screen/ScreenIndex.h"
#include "select/SoPenSelection.h"
#include "select/brushselect.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/SoSceneManager.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using benchscene::Spread;
using benchscene::spreadOf;

namespace {

using B = SoMouseButtonEvent;

// Times the last event of each labelling gesture twice, through the screen index and through the
// slower path, and checks that both label the same points. Each measured tool gesture is undone,
// so the next starts from the same labels; the brush steps are not undone. The order of calls is
// constructor, ok(), run(), same(), because run() uses win_ without testing it.
class Bench {
public:
    Bench(const std::string& scan, const std::string& labels, int runs)
        : runs_(runs), win_(benchwindow::open(classes_, scan, labels))
    {
        if (!win_)
            return;
        QWidget* gl = win_->viewer->getGLWidget();
        std::printf("viewer %d x %d, %u cores\n", gl->width(), gl->height(), std::thread::hardware_concurrency());
        // Out of viewing mode, as a person labelling would have it.
        win_->viewer->setViewing(FALSE);
        win_->typeList->type = 1;
        win_->labelling.setCurrentClass(1);
    }
    bool ok() const { return win_ != nullptr; }

    void run()
    {
        // One throwaway selection, a press and a finish on the same spot, gets the screen index
        // built before anything is timed. It is undone at once, so it leaves no labels behind. The
        // loop size below is computed from that index, so this has to come first.
        benchutil::quietly([&] { win_->lassoClicked(); });
        const SbVec2s centre(400, 300);
        benchutil::quietly([&] {
            send(B::BUTTON1, B::DOWN, centre);
            send(B::BUTTON2, B::DOWN, centre);
            win_->undoLastStroke();
        });
        const ScreenIndex* index = win_->points->lastScreenIndex();
        if (!index) {
            std::printf("no screen index was built\n");
            return;
        }
        const double size = benchscene::halfLoopSize(*index, centre);
        const std::vector<SbVec2s> stroke = benchscene::loopAround(centre, size, 200);
        // 24 loop points less the last leave the 23 corners named in the table.
        std::vector<SbVec2s> corners = benchscene::loopAround(centre, size, 24);
        corners.pop_back();
        // Half width and half height of the rectangle, cut to whole pixels. With size 200, hw is
        // 226 and hh is 174, so the drag goes from (174, 126) to (626, 474).
        const short hw = short(1.3 * size * 0.87), hh = short(size * 0.87);
        const SbVec2s from(short(centre[0] - hw), short(centre[1] - hh)), to(short(centre[0] + hw), short(centre[1] + hh));

        // A gesture split for timing: choose activates the tool, gesture sends every event but the
        // final one, and last sends the event that completes the selection. Only last falls
        // between the two clock readings.
        struct Tool {
            const char* name;
            std::function<void()> choose, gesture, last;
        };
        const Tool tools[] = {
            {"pen, 200-point stroke", [&] { win_->lassoClicked(); },
             [&] {
                 send(B::BUTTON1, B::DOWN, stroke[0]);
                 for (std::size_t k = 1; k < stroke.size(); ++k)
                     move(stroke[k]);
             },
             [&] { send(B::BUTTON2, B::DOWN, stroke.back()); }},
            {"polygon, 23 corners", [&] { win_->polyClicked(); },
             [&] {
                 for (const SbVec2s& c : corners) {
                     move(c);
                     send(B::BUTTON1, B::DOWN, c);
                     send(B::BUTTON1, B::UP, c);
                 }
             },
             [&] { send(B::BUTTON1, B::DOWN, corners.back()); }},
            {"rectangle", [&] { win_->rectClicked(); },
             [&] {
                 send(B::BUTTON1, B::DOWN, from);
                 move(to);
             },
             [&] { send(B::BUTTON1, B::UP, to); }},
        };
        const int n = win_->points->coordIndex.getNum();
        // The walk gets its own small number of runs, whatever --runs says: 2 above five million
        // shown points, otherwise 3.
        const int walkRuns = n > 5000000 ? 2 : 3;
        bool allSame = true;
        std::vector<double> undos;
        for (const Tool& tool : tools) {
            benchutil::quietly(tool.choose);
            // Taken after choose(), which sets the window's current selection. The cast is
            // unchecked, so a tool added to the table must also select through an SoPenSelection.
            auto* pen = static_cast<SoPenSelection*>(win_->selection);
            std::vector<double> fast, walk;
            std::vector<int32_t> first;
            bool same = true;
            std::size_t taken = 0;
            // Performs the gesture once by the given method, compares the points it took with the
            // reference, undoes it and returns the seconds spent in the last event.
            auto once = [&](bool useIndex) {
                pen->pimpl->useindex = useIndex;
                double t0 = 0, t1 = 0;
                benchutil::quietly([&] {
                    tool.gesture();
                    t0 = benchutil::now();
                    tool.last();
                    t1 = benchutil::now();
                });
                std::vector<int32_t> got;
                // The newest history record holds the points just labelled; it must be read before
                // the undo below.
                for (const pt_id& p : win_->hist->segs.back().pts)
                    got.push_back(p.idx);
                // Sorted, so that the comparison is of which points were taken and not of the
                // order in which a method found them.
                std::sort(got.begin(), got.end());
                // The index runs come first, so the reference normally comes from the index; later
                // index runs and the walks are both held against it.
                if (first.empty())
                    first = got;
                same = same && got == first;
                taken = got.size();
                const double u0 = benchutil::now();
                win_->undoLastStroke();
                // Compares the addresses of the names, not their text, which is enough because
                // both come from the same table. Only the pen's index runs add an undo time.
                if (useIndex && tool.name == tools[0].name)
                    undos.push_back(benchutil::now() - u0);
                return t1 - t0;
            };
            for (int k = 0; k < runs_; ++k)
                fast.push_back(once(true));
            for (int k = 0; k < walkRuns; ++k)
                walk.push_back(once(false));
            const Spread f = spreadOf(fast), w = spreadOf(walk);
            allSame = allSame && same;
            // The ratio is walk median over index median: 300 ms against 12 ms prints 25.0x.
            std::printf("%-24s index min %7.1f ms median %7.1f ms | walk min %7.1f ms median %7.1f ms | "
                        "ratio %5.1fx | %zu points (%.0f%%), same: %s\n",
                        tool.name, f.min, f.median, w.min, w.median, w.median / f.median, taken,
                        100.0 * double(taken) / n, same ? "yes" : "NO");
        }
        const Spread u = spreadOf(undos);
        std::printf("Ctrl+Z of the pen's selection  min %7.1f ms median %7.1f ms\n", u.min, u.median);
        // The && skips the brush steps once any tool's two methods have disagreed.
        same_ = allSame && brush();
        // The window's index after a few frames, the still one at full
        // quality included: the drawing keeps nothing of its own in it.
        for (int k = 0; k < 3; ++k) {
            win_->viewer->scheduleRedraw();
            benchwindow::settle(500);
        }
        const ScreenIndex* shared = win_->points->lastScreenIndex();
        std::printf("index in the window: %zu bytes, %.2f bytes per shown point, last build %.1f ms\n",
                    shared->bytes(), double(shared->bytes()) / n, shared->buildSeconds() * 1e3);
    }
    bool same() const { return same_; }

private:
    // Paint steps of the window's brush (radius 10) over the room, each a
    // press and its release; in the same run a few through the whole-scene
    // ray pick, which must label the same points.
    bool brush()
    {
        benchutil::quietly([&] { win_->brushClicked(); });
        auto* brush = static_cast<brushSelect*>(win_->selection);
        // Six rows by six columns, 36 positions, listed row by row.
        std::vector<SbVec2s> at;
        for (int y = 150; y <= 450; y += 60)
            for (int x = 150; x <= 650; x += 100)
                at.emplace_back(short(x), short(y));
        // Times the press alone, since that is what paints; the release then ends the stroke
        // untimed. With labels given, it also returns the sorted points of the newest history
        // record.
        auto step = [&](const SbVec2s& p, std::vector<int32_t>* labels) {
            double t0 = 0, t1 = 0;
            benchutil::quietly([&] {
                t0 = benchutil::now();
                send(B::BUTTON1, B::DOWN, p);
                t1 = benchutil::now();
                send(B::BUTTON1, B::UP, p);
            });
            if (labels) {
                labels->clear();
                for (const pt_id& r : win_->hist->segs.back().pts)
                    labels->push_back(r.idx);
                std::sort(labels->begin(), labels->end());
            }
            return t1 - t0;
        };
        step(at[0], nullptr);  // the index, for this view
        std::vector<double> fast;
        std::size_t labelled = 0;
        for (int round = 0; round < runs_; ++round)
            for (const SbVec2s& p : at) {
                fast.push_back(step(p, nullptr));
                // Summed over the timed steps only; divided by their number at the end, 36 per
                // round.
                labelled += win_->hist->segs.back().pts.size();
            }
        std::vector<double> slow;
        bool same = true;
        for (int k = 0; k < 2; ++k) {
            // Picks at[3], which is (450, 150), and at[10], which is (550, 210).
            const SbVec2s& p = at[static_cast<std::size_t>(k * 7 + 3) % at.size()];
            std::vector<int32_t> want, got;
            // Both methods paint the same spot, the ray pick first. The index is switched back on
            // before the second step, so the brush is left using it.
            brush->useIndex = false;
            slow.push_back(step(p, &want));
            brush->useIndex = true;
            step(p, &got);
            same = same && want == got;
        }
        const Spread f = spreadOf(fast), s = spreadOf(slow);
        std::printf("brush step, radius 10   index min %7.3f ms median %7.3f ms | ray pick min %7.1f ms median "
                    "%7.1f ms | ratio %5.0fx | %.0f points per step, same: %s\n",
                    f.min, f.median, s.min, s.median, s.median / f.median, double(labelled) / double(fast.size()),
                    same ? "yes" : "NO");
        return same;
    }

    void send(B::Button b, SoButtonEvent::State state, const SbVec2s& at)
    {
        // Goes straight to the scene manager, past Qt's event queue, and is handled before
        // processEvent returns. That is why clock readings around a send cover the work it
        // triggers.
        B ev;
        ev.setButton(b);
        ev.setState(state);
        ev.setPosition(at);
        win_->viewer->getSceneManager()->processEvent(&ev);
    }
    void move(const SbVec2s& at)
    {
        SoLocation2Event ev;
        ev.setPosition(at);
        win_->viewer->getSceneManager()->processEvent(&ev);
    }

    int runs_;
    // Must stay declared before win_: the window is opened on these classes and keeps using them,
    // so they have to be built first and destroyed last.
    classify classes_;
    std::unique_ptr<CoinWindow> win_;
    bool same_ = true;
};

}  // namespace

int main(int argc, char** argv)
{
    // Made before the arguments are read, so that Qt removes its own options from argv first.
    QApplication app(argc, argv);
    int runs = 5;
    std::string scan, labels;
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        // At least one run: "--runs 0" or a value that is not a number gives 1, so the time lists
        // are never empty.
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strstr(argv[i], ".lbl"))
            labels = argv[i];
        else {
            scan = argv[i];
            named = true;
        }
    }
    // Declared before the Bench, so it outlives the window opened on a scan generated in it.
    benchutil::scratch dir;
    if (!named)
        scan = benchutil::generated_room(dir, 1000, 1000);
    // Only the generated room gets its labels by default; a named scan without a label file is
    // opened with none.
    if (!named && labels.empty())
        labels = scan + ".lbl";
    Bench b(scan, labels, runs);
    if (!b.ok()) {
        std::fprintf(stderr, "bench_window_tools: could not open %s\n", scan.c_str());
        return 1;
    }
    b.run();
    // The exit status is 1 when two methods labelled different points, so a script can use the run
    // as a check.
    return b.same() ? 0 : 1;
}
