// Opening a scan while the GUI goes on: a slow load shows its progress
// dialog with the scan's name and keeps the tool window disabled, then the
// window opens; Cancel ends the opening with a message; a quick load shows
// no dialog at all. The reader is slowed by holding its chunks at a gate.
#include "app/scanload.h"
#include "app/statusline.h"
#include "app/editstate.h"
#include "nodes/SoIndexedNew.h"
#include "scan/ptx.h"
#include "scan/parread.h"
#include "tests/app/windowfixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace wintest;
using testsupport::Capture;

namespace {

// Holds every reader thread after each chunk until opened.
class Gate {
public:
    Gate()
    {
        ScanLoad::setAfterChunk([this] {
            ++reached;
            while (!open)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }
    ~Gate() { ScanLoad::setAfterChunk(nullptr); }
    std::atomic<bool> open{false};
    std::atomic<int> reached{0};
};

// Small chunks, so that a small scan is read in many.
class SmallChunks {
public:
    SmallChunks() : saved_(ptxtext::reader_settings())
    {
        ptxtext::read_settings s;
        s.chunk_bytes = 4096;
        s.threads = 2;
        ptxtext::set_reader_settings(s);
    }
    ~SmallChunks() { ptxtext::set_reader_settings(saved_); }

private:
    ptxtext::read_settings saved_;
};

QProgressDialog* visibleProgress()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

QString labelOf(QProgressDialog* d)
{
    QLabel* l = d->findChild<QLabel*>();
    return l ? l->text() : QString();
}

// Calls check every 20 ms from the event loop until it returns true.
class Poll {
public:
    explicit Poll(std::function<bool()> check)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, check] {
            if (check())
                timer_.stop();
        });
        timer_.start(20);
    }

private:
    QTimer timer_;
};

class Loading : public WindowTest {
protected:
    void SetUp() override
    {
        scan = dir.file("scan.ptx");
        std::vector<Xyz> pts;
        for (int r = 0; r < 60; ++r)
            for (int c = 0; c < 80; ++c)
                pts.push_back({c * 0.01 + 0.001, r * 0.01, 1.0 + (r * c % 7) * 0.001});
        writeScan(scan, 60, 80, pts);
        app.make();
        app.setDialogs(&dialogs);
    }
    std::string scan;
};

TEST_F(Loading, SlowLoadShowsItsProgressAndThenTheWindow)
{
    SmallChunks chunks;
    Gate gate;
    struct seen {
        bool dialog = false, toolsDisabled = false, mainHidden = false;
        QString title, label;
        int max = -1;
    } s;
    Poll poll([&] {
        QProgressDialog* d = visibleProgress();
        if (!d || gate.reached == 0)
            return false;
        s.dialog = true;
        s.title = d->windowTitle();
        s.label = labelOf(d);
        s.max = d->maximum();
        s.toolsDisabled = !app.toolWindow()->isEnabled();
        s.mainHidden = !app.window()->isVisible();
        gate.open = true;
        return true;
    });
    Capture out(1);
    const bool opened = app.setFile(scan.c_str(), nullptr);
    const std::string printed = out.finish();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(s.dialog);
    EXPECT_EQ(QString("Opening scan.ptx"), s.title);
    EXPECT_EQ(QString::fromStdString("Reading " + scan), s.label);
    EXPECT_EQ(100, s.max);  // a share of the bytes
    EXPECT_TRUE(s.toolsDisabled);
    EXPECT_TRUE(s.mainHidden);
    EXPECT_GT(gate.reached.load(), 1);

    EXPECT_EQ(nullptr, visibleProgress());  // gone with the load
    EXPECT_TRUE(app.toolWindow()->isEnabled());
    EXPECT_FALSE(app.toolWindow()->isVisible()) << "the tool window waits for the main window";
    EXPECT_EQ("fname: " + scan + "\nShowing 4800 pts\n", printed);
    EXPECT_EQ(4800, app.pointSet()->materialIndex.getNum());
    app.window()->show();
    EXPECT_TRUE(testsupport::waitExposed(app.window()));
    EXPECT_TRUE(testsupport::waitExposed(app.toolWindow()));
}

// While the scan is read nothing of it can be saved or compared: asked for,
// they say the scan is still opening and ask for no file; once it is shown
// they work.
TEST_F(Loading, SavesAndComparisonsWaitForTheScanToOpen)
{
    SmallChunks chunks;
    Gate gate;
    QString said;
    int asked = -1;
    Poll poll([&] {
        if (gate.reached == 0)
            return false;
        app.saveClicked(false);
        app.saveClicked(true);
        app.compareClicked();
        said = app.status()->message();
        asked = dialogs.captions.size();
        gate.open = true;
        return true;
    });
    const std::string saved = dir.file("saved.lbl");
    dialogs.answers << QString::fromStdString(saved);
    Capture out(1);
    ASSERT_TRUE(app.setFile(scan.c_str(), nullptr));
    out.finish();
    EXPECT_EQ(0, asked);
    EXPECT_EQ(QString("The scan is still opening; try again once it is shown"), said);
    EXPECT_FALSE(file_exists(saved));
    app.saveClicked(false);
    EXPECT_EQ(QStringList{"Save labels"}, dialogs.captions);
    EXPECT_TRUE(file_exists(saved));
}

TEST_F(Loading, CancelEndsTheOpeningWithAMessage)
{
    SmallChunks chunks;
    Gate gate;
    bool clicked = false;
    Poll poll([&] {
        QProgressDialog* d = visibleProgress();
        if (!d || gate.reached == 0)
            return false;
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == "Cancel") {
                QTest::mouseClick(b, Qt::LeftButton);
                clicked = true;
            }
        gate.open = true;
        return true;
    });
    Capture out(1), err(2);
    const bool opened = app.setFile(scan.c_str(), nullptr);
    const std::string printed = out.finish();
    const std::string warned = err.finish();
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(opened);
    EXPECT_EQ("ptxlabel: opening scan " + scan + " was cancelled\n", warned);
    EXPECT_EQ(std::string::npos, printed.find("Showing"));
    EXPECT_EQ(nullptr, visibleProgress());
}

TEST_F(Loading, QuickLoadShowsNoDialog)
{
    bool everShown = false;
    Poll poll([&] {
        everShown = everShown || visibleProgress();
        return false;
    });
    writeScan(scan, 2, 2, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    Capture out(1);
    ASSERT_TRUE(app.setFile(scan.c_str(), nullptr));
    EXPECT_EQ("fname: " + scan + "\nShowing 3 pts\n", out.finish());
    EXPECT_FALSE(everShown);
}

class LoadProblems : public WindowTest {};

// Label files of a scan of 4 grid points.
struct LabelCase {
    const char* what;
    std::vector<int> ids;  // one label per line
    const char* problem;   // in the warning, after the label file's name; null: it fits
};
const LabelCase labelCases[] = {
    {"ends early", {1, 2, 1}, ": warning: reading labels stopped at line 4: the file ends; grid points 3 to 3 get -20"},
    {"too many lines", {1, 2, 1, 2, 1, 1},
     ": warning: 4 numbers left after the label of the last of 4 grid points: the label file may be for another "
     "scan"},
    {"unknown ids", {1, 99, 99, 42},
     ": label ids the classes file has no class for, shown as \"none\": 42 (1 point), 99 (2 points)"},
    {"fits", {1, 2, 3, -20}, nullptr},
};

// A label file that does not fit the scan, or holds ids the catalogue lacks:
// the window says so in a warning naming the file and the problem, the
// terminal has the same line, and the scan stays clean: closing asks
// nothing and writes nothing.
TEST_F(LoadProblems, AreShownInAWarningAndLeaveTheScanClean)
{
    for (const LabelCase& c : labelCases) {
        SCOPED_TRACE(c.what);
        const std::string scan = dir.file("scan.ptx"), labels = dir.file("scan.lbl");
        writeScan(scan, 2, 2, {{1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 1}});
        writeLabels(labels, c.ids);
        const std::string written = testsupport::readFile(labels);
        dialogs.warnings.clear();
        dialogs.unsavedAsked.clear();
        Capture out(1), err(2);
        open(scan, labels);
        QTest::qWait(50);
        out.finish();
        const std::string terminal = err.finish();
        if (!c.problem) {
            EXPECT_TRUE(dialogs.warnings.isEmpty()) << dialogs.warnings.join("|").toStdString();
            EXPECT_EQ("", terminal);
        } else {
            ASSERT_EQ(1, dialogs.warnings.size());
            const std::string line = labels + c.problem;
            EXPECT_NE(std::string::npos, dialogs.warnings[0].toStdString().find(line)) << dialogs.warnings[0].toStdString();
            EXPECT_NE(std::string::npos, terminal.find(line + "\n")) << terminal;
        }
        EXPECT_FALSE(app.editState()->unsaved());
        EXPECT_FALSE(app.window()->windowTitle().startsWith('*'));
        app.window()->close();
        EXPECT_TRUE(dialogs.unsavedAsked.isEmpty());
        app.close();
        EXPECT_FALSE(file_exists(scan + ".autosave.lbl"));
        EXPECT_EQ(written, testsupport::readFile(labels)) << "the label file is left as it was";
    }
}

// Ctrl+S writes to the label file the labels were loaded from, unasked;
// not to one that did not fit: ids the catalogue lacks would be written as
// "none", and a file that went on past the scan may be another scan's. The
// save asks where instead (cancelled here), and the file stays as it was.
TEST_F(LoadProblems, CtrlSAsksBeforeWritingOverALabelFileThatDidNotFit)
{
    for (const LabelCase& c : labelCases) {
        SCOPED_TRACE(c.what);
        const std::string scan = dir.file("scan.ptx"), labels = dir.file("scan.lbl");
        writeScan(scan, 2, 2, {{1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 1}});
        writeLabels(labels, c.ids);
        const std::string written = testsupport::readFile(labels);
        dialogs.captions.clear();
        dialogs.answers.clear();
        Capture out(1), err(2);
        open(scan, labels);
        QTest::qWait(50);
        QTest::keyClick(app.window(), Qt::Key_S, Qt::ControlModifier);
        QTest::qWait(50);
        out.finish();
        err.finish();
        if (!c.problem) {
            EXPECT_TRUE(dialogs.captions.isEmpty()) << dialogs.captions.join("|").toStdString();
            EXPECT_TRUE(app.status()->message().startsWith("Saved the labels")) << app.status()->message().toStdString();
        } else {
            EXPECT_EQ(dialogs.captions.join("|").toStdString(), "Save labels") << "asked where";
            EXPECT_EQ(written, testsupport::readFile(labels)) << "the label file is left as it was";
        }
        app.close();
    }
}

// Runs one step of load and waits in the event loop until its end is heard.
void runStep(ScanLoad& load, std::function<void()> work)
{
    QEventLoop wait;
    bool heard = false;
    load.run(std::move(work), [&](std::exception_ptr) {
        heard = true;
        wait.quit();
    });
    if (!heard)
        wait.exec();
}

// The second step's text, and the widget given to the load is disabled
// exactly while the load lives.
TEST(ScanLoadSteps, ReadingThenBuildingTheView)
{
    QWidget tools;
    QString reading, building;
    {
        ScanLoad load("some/scan.ptx", &tools);
        EXPECT_FALSE(tools.isEnabled());
        std::atomic<bool> go{false};
        Poll first([&] {
            QProgressDialog* d = visibleProgress();
            if (!d)
                return false;
            reading = labelOf(d);
            go = true;
            return true;
        });
        runStep(load, [&] {
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        load.building();
        go = false;
        Poll second([&] {
            QProgressDialog* d = visibleProgress();
            if (!d)
                return false;
            building = labelOf(d);
            go = true;
            return true;
        });
        runStep(load, [&] {
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        EXPECT_FALSE(load.cancelled());
    }
    EXPECT_EQ(QString("Reading some/scan.ptx"), reading);
    EXPECT_EQ(QString("some/scan.ptx: building the view"), building);
    EXPECT_TRUE(tools.isEnabled());
}

// A step runs on another thread while this one goes on with its events;
// what it throws comes to its end on this thread; a load that goes while a
// step runs waits for it and calls nothing of its end.
TEST(ScanLoadSteps, StepsRunBesideTheEventLoop)
{
    QWidget tools;
    std::thread::id worker;
    std::atomic<bool> go{false};
    int ticks = 0;
    Poll poll([&] {
        ++ticks;
        go = ticks > 3;
        return go.load();
    });
    std::string thrown;
    {
        ScanLoad load("some/scan.ptx", &tools);
        runStep(load, [&] {
            worker = std::this_thread::get_id();
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        EXPECT_NE(worker, std::this_thread::get_id());
        EXPECT_GT(ticks, 3) << "the event loop ran while the step did";

        QEventLoop wait;
        load.run([] { throw std::runtime_error("read failed"); }, [&](std::exception_ptr e) {
            try {
                if (e)
                    std::rethrow_exception(e);
            } catch (const std::exception& x) {
                thrown = x.what();
            }
            wait.quit();
        });
        wait.exec();
    }
    EXPECT_EQ("read failed", thrown);

    std::atomic<bool> finished{false}, heard{false};
    {
        ScanLoad load("some/scan.ptx", &tools);
        load.run(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                finished = true;
            },
            [&](std::exception_ptr) { heard = true; });
    }
    EXPECT_TRUE(finished) << "the load waited for its step";
    QApplication::processEvents();
    EXPECT_FALSE(heard);
    EXPECT_TRUE(tools.isEnabled());
}

}  // namespace
