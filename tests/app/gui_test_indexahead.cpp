// The tools' screen index built ahead in the real window: once the view has
// settled it is built in the background, so that the first dab finds it
// ready; a camera move cancels a build under way, closing the window during
// one leaves no thread behind, and a click during one labels the points the
// index built on the click labels.
#include "labelling/seg_hist.h"
#include "nodes/SoIndexedNew.h"
#include "screen/ScreenIndex.h"
#include "tests/app/windowfixture.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/nodes/SoCamera.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace wintest;

// Threads of this program at the background jobs' priority (the GL
// library's own threads, named after their work, left out).
int backgroundThreads()
{
    std::ifstream comm("/proc/self/comm");
    std::string own;
    std::getline(comm, own);
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fields after the command's closing parenthesis: state is the 3rd
        // field, nice the 19th.
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        for (int f = 3; f <= 19 && fields >> field; ++f)
            if (f == 19 && field == "19" && stat.compare(open + 1, close - open - 1, own) == 0)
                ++n;
    }
    closedir(dir);
    return n;
}

// Holds the tasks of a build until let go (or 30 s have passed).
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool closed = false;
    std::atomic<int> entered{0};

    std::function<void()> hook()
    {
        return [this] {
            ++entered;
            std::unique_lock<std::mutex> guard(lock);
            opened.wait_for(guard, std::chrono::seconds(30), [this] { return !closed; });
        };
    }
    void close()
    {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            closed = false;
        }
        opened.notify_all();
    }
};

class IndexAhead : public WindowTest {
protected:
    void SetUp() override
    {
        fillClasses(classes);
        const std::string scan = dir.path() + "/plane.ptx";
        writeScan(scan, side, side, planeGrid(side, side));
        open(scan);
        chooseClass(wall);
        ASSERT_TRUE(waitFor([&] { return app.growReady(); }));
        ASSERT_TRUE(waitFor([&] { return settled(); })) << "a first build ahead for the framed view";
    }

    SoIndexedNew* set() const { return app.pointSet(); }
    SoCamera* camera() const { return app.viewer()->getCamera(); }

    // Built ahead for the view drawn last, nothing running.
    bool settled() const
    {
        return set()->screenIndexAheadStarts() > 0 && !set()->screenIndexAheadRunning() &&
               set()->lastScreenIndex() && set()->lastScreenIndex()->size() > 0;
    }

    // The camera a little to the side, drawn at once (not through the event loop).
    void nudge(float dx)
    {
        camera()->position.setValue(camera()->position.getValue() + SbVec3f(dx, 0, 0));
        app.viewer()->render();
    }

    // The index as a build of its own for the same points and view gives it.
    static void expectSameAsBuiltAlone(const ScreenIndex& index)
    {
        ScreenIndex alone;
        ASSERT_TRUE(alone.update(index.points(), index.view()));
        ASSERT_EQ(alone.size(), index.size());
        EXPECT_EQ(std::memcmp(alone.entries(), index.entries(), sizeof(ScreenIndex::Entry) * index.size()), 0);
    }

    // The camera moved, and the build ahead for its new view held in its
    // first task.
    void holdNextBuild(Gate& gate)
    {
        gate.close();
        set()->setScreenIndexAheadAfterTask(gate.hook());
        nudge(0.5f);
        ASSERT_TRUE(waitFor([&] { return gate.entered > 0; }));
        ASSERT_TRUE(set()->screenIndexAheadRunning());
    }

    std::vector<int> lastStrokePoints() const
    {
        std::vector<int> pts;
        for (const pt_id& p : app.history()->segs.back().pts)
            pts.push_back(p.idx);
        std::sort(pts.begin(), pts.end());
        return pts;
    }

    static constexpr int side = 120;
};

TEST_F(IndexAhead, IsBuiltOnceTheViewSettlesAndTheFirstDabFindsItReady)
{
    const ScreenIndex* index = set()->lastScreenIndex();
    expectSameAsBuiltAlone(*index);
    const long builds = index->builds();
    const QPoint at = pixelOf(side * side / 2 + side / 2);
    stroke(at);
    EXPECT_EQ(classOf(side * side / 2 + side / 2), wall);
    EXPECT_EQ(set()->lastScreenIndex()->builds(), builds) << "the dab used the index built ahead";

    // A new view: built ahead again, and again the same as a build of its own.
    const long starts = set()->screenIndexAheadStarts();
    nudge(0.5f);
    ASSERT_TRUE(waitFor([&] { return set()->screenIndexAheadStarts() > starts && settled(); }));
    expectSameAsBuiltAlone(*set()->lastScreenIndex());
    EXPECT_TRUE(set()->lastScreenIndex()->matches(set()->lastScreenIndex()->points(),
                                                  set()->lastScreenIndex()->view()));

    // The box tool looks nothing up by pixel: nothing is built for it.
    app.boxClicked();
    QApplication::processEvents();
    EXPECT_FALSE(set()->screenIndexAhead());
    const long boxStarts = set()->screenIndexAheadStarts();
    nudge(0.5f);
    QApplication::processEvents();
    waitFor([] { return false; }, 200);
    EXPECT_EQ(set()->screenIndexAheadStarts(), boxStarts);
    clickTool("Brush");
    EXPECT_TRUE(waitFor([&] { return set()->screenIndexAheadStarts() > boxStarts && settled(); }))
        << "choosing a tool that uses it builds it for the view shown";
}

TEST_F(IndexAhead, ACameraMoveCancelsTheBuildUnderWay)
{
    Gate gate;
    gate.close();
    set()->setScreenIndexAheadAfterTask(gate.hook());
    const long starts = set()->screenIndexAheadStarts(), cancels = set()->screenIndexAheadCancels();
    nudge(0.5f);
    ASSERT_TRUE(waitFor([&] { return gate.entered > 0; })) << "a build for the new view started";
    ASSERT_TRUE(set()->screenIndexAheadRunning());
    EXPECT_EQ(set()->screenIndexAheadStarts(), starts + 1);

    nudge(0.5f);  // the view moves on while that build is held
    EXPECT_EQ(set()->screenIndexAheadCancels(), cancels + 1);
    gate.open();
    set()->setScreenIndexAheadAfterTask(nullptr);
    ASSERT_TRUE(waitFor([&] { return set()->screenIndexAheadStarts() == starts + 2 && settled(); }));
    // The index stands for the view shown now, built whole.
    const ScreenIndex* index = set()->lastScreenIndex();
    expectSameAsBuiltAlone(*index);
    const long builds = index->builds();
    stroke(pixelOf(side * 10 + 10));
    EXPECT_EQ(set()->lastScreenIndex()->builds(), builds) << "built for the view the dab sees";
    EXPECT_EQ(classOf(side * 10 + 10), wall);
}

TEST_F(IndexAhead, ClosingTheWindowDuringABuildLeavesNoThread)
{
    Gate gate;
    ASSERT_NO_FATAL_FAILURE(holdNextBuild(gate));
    EXPECT_GT(backgroundThreads(), 0);
    // The closing cancels the build and waits for the task it holds.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate.open();
    });
    app.close();
    letGo.join();
    EXPECT_EQ(backgroundThreads(), 0) << "no thread of a background job outlives the window";
}

TEST_F(IndexAhead, AClickDuringABuildLabelsWhatTheIndexBuiltOnTheClickLabels)
{
    const SbVec3f position = camera()->position.getValue();
    Gate gate;
    ASSERT_NO_FATAL_FAILURE(holdNextBuild(gate));
    const int centre = side * side / 2 + side / 3;
    const QPoint at = pixelOf(centre);
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gate.open();
    });
    stroke(at);  // waits for the build, taking part in it
    letGo.join();
    set()->setScreenIndexAheadAfterTask(nullptr);
    ASSERT_FALSE(set()->screenIndexAheadRunning());
    const std::vector<int> duringBuild = lastStrokePoints();
    ASSERT_FALSE(duringBuild.empty());
    EXPECT_EQ(classOf(centre), wall);
    expectSameAsBuiltAlone(*set()->lastScreenIndex());
    undo();

    // The same view again with nothing built ahead: the click builds it.
    set()->setScreenIndexAhead(false);
    camera()->position.setValue(position);
    app.viewer()->render();
    stroke(at);  // an index for another view in between
    undo();
    nudge(0.5f);
    const long builds = set()->lastScreenIndex()->builds();
    stroke(at);
    EXPECT_EQ(set()->lastScreenIndex()->builds(), builds + 1) << "built on the click";
    EXPECT_EQ(lastStrokePoints(), duringBuild);
}

}  // namespace
