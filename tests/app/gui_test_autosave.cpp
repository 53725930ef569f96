// Autosave and recovery in a real window: strokes lead to a recovery file,
// a killed session's labels come back on the next start, saving or
// discarding removes the file, and the start-up question decides only what
// the person answers.
#include "tests/app/windowfixture.h"
#include "tests/app/stuckwriter.h"

#include "app/autosave.h"
#include "app/autosavewriter.h"
#include "app/dialogs.h"
#include "app/editstate.h"
#include "app/recovery.h"
#include "app/statusline.h"
#include "nodes/SoIndexedNew.h"
#include "scan/ptx.h"
#include "scan/safefile.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace wintest;

namespace {

// A 5 x 6 grid in the plane z = 1 (see planeGrid); position 7 is empty.
constexpr int rows = 5, cols = 6;

// Row 0 ground, the rest unlabelled.
std::vector<int> gridLabels()
{
    std::vector<int> ids(rows * cols, -20);
    for (int c = 0; c < cols; ++c)
        ids[c] = 1;
    return ids;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<int32_t> classesShown(const App& app)
{
    const int32_t* mi = app.pointSet()->materialIndex.getValues(0);
    return std::vector<int32_t>(mi, mi + app.pointSet()->materialIndex.getNum());
}

class Recovery : public WindowTest {
protected:
    // The scan and its label file in folder (the fixture's own by default).
    void writeGrid(const std::string& folder)
    {
        scanPath = folder + "/grid.ptx";
        labelPath = folder + "/grid.lbl";
        recoveryPath = scanPath + ".autosave.lbl";
        writeScan(scanPath, rows, cols, planeGrid(rows, cols, {7}));
        writeLabels(labelPath, gridLabels());
    }
    void openGrid()
    {
        testsupport::Capture quiet(1);
        open(scanPath, labelPath);
    }

    // Twenty strokes, each changing a label: roof and wall in turn on ten
    // shown points, the other class on each the second time round.
    void twentyStrokes(int count = 20)
    {
        testsupport::Capture quiet(1);
        for (int i = 0; i < count; ++i) {
            chooseClass((i + i / 10) % 2 ? wall : roof);
            stroke(pixelOf((i * 3) % 10 + 10));
            QApplication::processEvents();
        }
    }
    bool waitForAutosave(int writes = 1)
    {
        return QTest::qWaitFor([&] { return app.autosave()->writesDone() >= writes; }, testsupport::patienceMs);
    }

    // A recovery file written as the autosave writes it, dated `age` seconds
    // from the label file's time.
    void putRecovery(const std::vector<int>& ids, long age)
    {
        writeLabels(recoveryPath, ids);
        dateRecovery(age);
    }
    void dateRecovery(long age)
    {
        struct stat st;
        ASSERT_EQ(0, stat(labelPath.c_str(), &st));
        utimbuf t{st.st_mtime + age, st.st_mtime + age};
        ASSERT_EQ(0, utime(recoveryPath.c_str(), &t));
    }

    std::string scanPath, labelPath, recoveryPath;
};

// The labelling session that gets killed: it runs in a process of its own
// (a death test), started again from the beginning of the test, so the
// folder comes from the parent through the environment.
const char* const killFolder = "PTXLABEL_KILLED_SESSION";

class KilledSession : public Recovery {
protected:
    // Labels, waits for the autosave, writes down what the window shows and
    // dies by SIGKILL: no exit handler, no destructor runs.
    void labelAndDie()
    {
        openGrid();
        twentyStrokes();
        if (!waitForAutosave() || !exists(recoveryPath))
            std::_Exit(3);
        std::ofstream before(std::string(std::getenv(killFolder)) + "/before.txt");
        for (int32_t c : classesShown(app))
            before << c << "\n";
        before.close();
        rmdir(dir.path().c_str());  // this process's own folder, unused
        raise(SIGKILL);
    }

    // Runs labelAndDie in a new process on the files of this test.
    void killASession()
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const char* given = std::getenv(killFolder);
        const std::string folder = given ? given : dir.path();
        writeGrid(folder);
        setenv(killFolder, folder.c_str(), 1);
        EXPECT_EXIT(labelAndDie(), testing::KilledBySignal(SIGKILL), "");
        unsetenv(killFolder);
    }

    std::vector<int32_t> before() const
    {
        std::ifstream in(dir.file("before.txt"));
        std::vector<int32_t> v;
        for (int32_t c; in >> c;)
            v.push_back(c);
        return v;
    }
};

TEST_F(KilledSession, RestoringBringsBackExactlyTheLabelsBeforeTheKill)
{
    killASession();
    ASSERT_TRUE(exists(recoveryPath));
    const std::vector<int32_t> labelled = before();
    ASSERT_EQ(29u, labelled.size());

    dialogs.restoreChoices = {Dialogs::RestoreChoice::Restore};
    openGrid();
    EXPECT_EQ(1, dialogs.restoreAsked.size());
    EXPECT_EQ(labelled, classesShown(app));
    EXPECT_TRUE(app.editState()->unsaved()) << "restored labels are not saved yet";
    EXPECT_EQ("*" + scanPath, app.window()->windowTitle().toStdString());
    EXPECT_EQ(app.counts().count(roof) + app.counts().count(wall), 10);
    EXPECT_TRUE(exists(recoveryPath)) << "kept until saved or discarded";
}

TEST_F(KilledSession, DecliningRemovesTheFileAndKeepsTheLabelFile)
{
    killASession();
    ASSERT_TRUE(exists(recoveryPath));

    dialogs.restoreChoices = {Dialogs::RestoreChoice::Discard};
    openGrid();
    EXPECT_EQ(1, dialogs.restoreAsked.size());
    EXPECT_FALSE(exists(recoveryPath));
    EXPECT_FALSE(app.editState()->unsaved());
    EXPECT_EQ(0, app.counts().count(roof) + app.counts().count(wall));
    EXPECT_EQ(6, app.counts().count(ground));
}

// Ended by SIGTERM, SIGHUP or SIGINT three strokes after the start (no
// autosave yet): the recovery file holds exactly the labels on screen, and
// the next start offers them back. A clean session leaves no file.
TEST_F(Recovery, EndingBySignalKeepsTheStrokesSinceTheLastAutosave)
{
    writeGrid(dir.path());
    for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signo);
        dialogs.unsavedAsked.clear();
        openGrid();
        app.quitOnSignals();
        twentyStrokes(3);
        ASSERT_FALSE(exists(recoveryPath)) << "no autosave before the signal";
        const std::vector<int32_t> labelled = classesShown(app);
        testsupport::Capture err(2);
        EXPECT_TRUE(runMainLoop(app.window(), [&] { raise(signo); })) << "the signal ends the main loop";
        const std::string said = err.finish();
        EXPECT_EQ(signo, app.endedBySignal());
        ASSERT_TRUE(exists(recoveryPath));
        EXPECT_NE(std::string::npos, said.find(": the unsaved labels are kept in " + recoveryPath)) << said;
        EXPECT_TRUE(dialogs.unsavedAsked.isEmpty()) << "no question on the way out";
        app.close();

        dialogs.restoreChoices = {Dialogs::RestoreChoice::Restore};
        dialogs.restoreAsked.clear();
        openGrid();
        EXPECT_EQ(1, dialogs.restoreAsked.size());
        EXPECT_EQ(labelled, classesShown(app));
        dialogs.choices = {Dialogs::UnsavedChoice::Discard};
        app.window()->close();
        app.close();
        ASSERT_FALSE(exists(recoveryPath));
    }
    // Nothing unsaved: nothing written.
    openGrid();
    app.quitOnSignals();
    EXPECT_TRUE(runMainLoop(app.window(), [&] { raise(SIGTERM); }));
    EXPECT_EQ(SIGTERM, app.endedBySignal());
    EXPECT_FALSE(exists(recoveryPath));
}

TEST_F(Recovery, TwentyStrokesWriteWhatSaveLabelsWritesAndSavingRemovesIt)
{
    writeGrid(dir.path());
    openGrid();
    twentyStrokes(19);
    QTest::qWait(50);
    EXPECT_EQ(0, app.autosave()->writesDone()) << "nineteen strokes wait for the clock";
    twentyStrokes(1);
    ASSERT_TRUE(waitForAutosave());
    EXPECT_EQ(recoveryPath, app.autosave()->lastPath());
    const std::string autosaved = testsupport::readFile(recoveryPath);

    dialogs.answers << QString::fromStdString(dir.file("saved.lbl"));
    clickButton(app.window(), "Save labels");
    EXPECT_EQ(autosaved, testsupport::readFile(dir.file("saved.lbl")));
    EXPECT_FALSE(exists(recoveryPath));
}

// The data folder of one test only (Qt reads the variable on each call).
class DataFolder {
public:
    explicit DataFolder(const std::string& folder) : old_(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder));
    }
    ~DataFolder() { old_.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", old_); }

private:
    QByteArray old_;
};

TEST_F(Recovery, WhereTheScanFolderTakesNoFileItGoesToTheDataFolderAndComesBack)
{
    const std::string data = dir.file("data");
    DataFolder folder(data);
    const std::string appData = recovery::appDataFolder();
    ASSERT_EQ(0u, appData.find(data + "/")) << appData;

    writeGrid(dir.path());
    // A folder where the recovery file would go: no file can be written
    // there, also by root, for whom a read-only folder is writable.
    ASSERT_EQ(0, mkdir(recoveryPath.c_str(), 0755));
    openGrid();
    app.autosave()->setTiming({100, 0, 20});
    testsupport::Capture err(2);
    twentyStrokes(2);
    ASSERT_TRUE(waitForAutosave(2));
    const std::string said = err.finish();
    EXPECT_NE(std::string::npos, said.find(recoveryPath + " is a directory: it is left alone")) << said;
    // Named after the scan's whole path, "/" written as "%2F".
    char* real = realpath(scanPath.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    std::string name = real;
    std::free(real);
    for (std::size_t at = 0; (at = name.find('/', at)) != std::string::npos; at += 3)
        name.replace(at, 1, "%2F");
    const std::string inData = appData + "/" + name + ".autosave.lbl";
    EXPECT_EQ(inData, app.autosave()->lastPath());
    ASSERT_TRUE(exists(inData));
    const std::vector<int32_t> labelled = classesShown(app);

    // A session that ends without closing finds it at the next start.
    app.close();
    ASSERT_EQ(0, rmdir(recoveryPath.c_str()));
    dialogs.restoreChoices = {Dialogs::RestoreChoice::Restore};
    openGrid();
    EXPECT_EQ(1, dialogs.restoreAsked.size());
    EXPECT_EQ(labelled, classesShown(app));
    dialogs.answers << QString::fromStdString(labelPath);
    clickButton(app.window(), "Save labels");
    EXPECT_FALSE(exists(inData)) << "saving removes it wherever it is";
}

TEST_F(Recovery, ALinkOrFifoAtTheRecoveryFilesPlaceIsLeftAloneSaidOnceAndTheDataFolderTakesIt)
{
    const std::string data = dir.file("data");
    DataFolder folder(data);
    struct Case {
        const char* name;
        std::function<void(const std::string& place)> plant;
        const char* kind;
        mode_t type;
    };
    const std::string precious = dir.file("precious.txt");
    const std::vector<Case> cases = {
        {"a link to someone's file",
         [&](const std::string& place) { ASSERT_EQ(0, symlink(precious.c_str(), place.c_str())); },
         "is a symbolic link", S_IFLNK},
        {"a fifo nobody reads", [](const std::string& place) { ASSERT_EQ(0, mkfifo(place.c_str(), 0600)); },
         "is a named pipe", S_IFIFO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(precious, "precious");
        writeGrid(dir.path());
        ::unlink(recoveryPath.c_str());
        c.plant(recoveryPath);
        openGrid();
        app.autosave()->setTiming({100, 0, 20});
        testsupport::Capture err(2);
        twentyStrokes(1);
        ASSERT_TRUE(waitForAutosave(2)) << "the refused write, then one in the data folder";
        twentyStrokes(2);  // the first repeats the last stroke, the second changes a label
        ASSERT_TRUE(waitForAutosave(3));
        const std::string said = err.finish();
        const std::string refusal = recoveryPath + " " + c.kind + ": it is left alone";
        EXPECT_NE(std::string::npos, said.find(refusal)) << said;
        EXPECT_EQ(said.find(refusal), said.rfind(refusal)) << "said once: " << said;
        EXPECT_NE(-1, app.status()->message().indexOf(QString::fromStdString(refusal)))
            << app.status()->message().toStdString();
        EXPECT_EQ(0u, app.autosave()->lastPath().find(data + "/")) << app.autosave()->lastPath();
        EXPECT_TRUE(exists(app.autosave()->lastPath()));
        EXPECT_EQ("precious", testsupport::readFile(precious));
        struct stat st;
        ASSERT_EQ(0, lstat(recoveryPath.c_str(), &st));
        EXPECT_EQ(c.type, st.st_mode & S_IFMT);

        // Saving removes the recovery file, not what stands in its place.
        dialogs.answers << QString::fromStdString(labelPath);
        clickButton(app.window(), "Save labels");
        ASSERT_EQ(0, lstat(recoveryPath.c_str(), &st));
        EXPECT_EQ(c.type, st.st_mode & S_IFMT);
        app.close();
        ::unlink(recoveryPath.c_str());
    }
}

TEST_F(Recovery, AtTheStartTheTemporariesOfKilledAutosavesGo)
{
    writeGrid(dir.path());
    const std::string stem = ptxtext::temporary_stem(recoveryPath);
    testsupport::writeFile(stem + "kiLLed", "half a recovery file");
    timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (stem + "kiLLed").c_str(), old, 0));
    testsupport::writeFile(stem + "busy00", "a write of another session, going on now");
    openGrid();
    EXPECT_FALSE(exists(stem + "kiLLed"));
    EXPECT_TRUE(exists(stem + "busy00"));
}

TEST_F(Recovery, SaveAndCloseDoNotWaitForAStuckAutosaveWhichLeavesNothingBehind)
{
    writeGrid(dir.path());
    openGrid();
    app.autosave()->setTiming({100, 0, 20});
    StuckFileSystem stuck;
    twentyStrokes(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.held(); }, testsupport::patienceMs));

    dialogs.answers << QString::fromStdString(dir.file("saved.lbl"));
    clickButton(app.window(), "Save labels");
    EXPECT_FALSE(app.editState()->unsaved()) << "the save came back and was done";
    EXPECT_TRUE(exists(dir.file("saved.lbl")));
    EXPECT_EQ(1, AutosaveWriter::threadsAlive()) << "while the autosave is still held";
    app.close();  // everything the writer might have touched goes

    stuck.letGo();
    ASSERT_TRUE(waitForNoWriter());
    EXPECT_FALSE(exists(recoveryPath)) << "the late write put no older labels back";
}

class BigRecovery : public Recovery {
protected:
    // A scan of 1.5 M grid positions, mostly without a return, so that its
    // autosave is likely still writing when the next step comes; two
    // strokes start the autosave.
    void openAndStartAutosave()
    {
        scanPath = dir.file("big.ptx");
        labelPath = dir.file("big.lbl");
        recoveryPath = scanPath + ".autosave.lbl";
        constexpr int bigRows = 1500, bigCols = 1000;
        std::vector<Xyz> pts(std::size_t(bigRows) * bigCols, Xyz{0, 0, 0});
        for (int r = 0; r < 100; ++r)
            for (int c = 0; c < 100; ++c)
                pts[std::size_t(r) * bigCols + c] = {c / 20.0, r / 20.0, 1.0};
        writeScan(scanPath, bigRows, bigCols, pts);
        writeLabels(labelPath, std::vector<int>(pts.size(), -20));
        openGrid();
        app.autosave()->setTiming({120000, 10000, 2});
        testsupport::Capture quiet(1);
        chooseClass(roof);
        stroke(pixelOf(1000));
        QApplication::processEvents();
        chooseClass(wall);
        stroke(pixelOf(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app.autosave()->lastPath().empty(); }, testsupport::patienceMs));
    }
};

TEST_F(BigRecovery, ClosingTheWindowWhileAnAutosaveIsWritingLeavesNoDamagedFile)
{
    // A write that went on reading the window's grid after the window's
    // members went would read freed memory (the sanitizers' run) or an empty
    // grid and leave a file of the header alone.
    openAndStartAutosave();
    const int npts = app.scan()->npts();
    app.close();
    if (exists(recoveryPath)) {
        std::vector<int> ids;
        std::string why;
        EXPECT_TRUE(recovery::read(recoveryPath, npts, ids, why)) << why;
    }
}

TEST_F(BigRecovery, ASaveRightAfterAnAutosaveBeganLeavesNoFileBehind)
{
    openAndStartAutosave();
    dialogs.answers << QString::fromStdString(dir.file("saved.lbl"));
    clickButton(app.window(), "Save labels");
    EXPECT_FALSE(exists(recoveryPath));
    QTest::qWait(200);
    EXPECT_FALSE(exists(recoveryPath)) << "no late write puts it back";
    EXPECT_FALSE(app.editState()->unsaved());
}

TEST_F(Recovery, TheClockAutosavesAndDiscardOrACleanCloseRemovesIt)
{
    writeGrid(dir.path());
    openGrid();
    app.autosave()->setTiming({100, 0, 20});
    twentyStrokes(1);
    ASSERT_TRUE(waitForAutosave());
    EXPECT_TRUE(exists(recoveryPath));
    undo();
    QApplication::processEvents();
    ASSERT_FALSE(app.editState()->unsaved());
    EXPECT_TRUE(app.window()->close());
    EXPECT_FALSE(exists(recoveryPath)) << "a clean exit leaves none behind";

    openGrid();
    app.autosave()->setTiming({100, 0, 20});
    twentyStrokes(2);
    ASSERT_TRUE(waitForAutosave());
    dialogs.choices = {Dialogs::UnsavedChoice::Discard};
    EXPECT_TRUE(app.window()->close());
    EXPECT_FALSE(exists(recoveryPath));
}

TEST_F(Recovery, WhenTheQuestionComesAndWhatLaterKeeps)
{
    writeGrid(dir.path());
    std::vector<int> restored = gridLabels();
    restored[20] = 3;  // roof

    putRecovery(restored, -5);
    openGrid();
    EXPECT_TRUE(dialogs.restoreAsked.isEmpty()) << "older than the label file: saved since";

    putRecovery(restored, 5);
    openGrid();  // nothing answered: later
    EXPECT_EQ(1, dialogs.restoreAsked.size());
    EXPECT_EQ(0, app.counts().count(roof));
    EXPECT_FALSE(app.editState()->unsaved());
    EXPECT_TRUE(app.window()->close());
    EXPECT_TRUE(exists(recoveryPath)) << "kept for next time, also by a clean close";

    // A scan opened without a label file: any recovery file is newer.
    testsupport::Capture quiet(1);
    dialogs.restoreChoices = {Dialogs::RestoreChoice::Restore};
    open(scanPath);
    EXPECT_EQ(2, dialogs.restoreAsked.size());
    EXPECT_EQ(1, app.counts().count(roof));
}

TEST_F(Recovery, AFileThatDoesNotFitIsReportedAndPutAside)
{
    writeGrid(dir.path());
    for (const std::string& text : {std::string("0\n1 0\n2 0\n"), std::string("garbage\x01\x02 and more")}) {
        SCOPED_TRACE(text);
        testsupport::writeFile(recoveryPath, text);
        dateRecovery(5);
        dialogs.warnings.clear();
        testsupport::Capture err(2);
        openGrid();
        const std::string said = err.finish();
        EXPECT_TRUE(dialogs.restoreAsked.isEmpty());
        ASSERT_EQ(1, dialogs.warnings.size());
        EXPECT_NE(std::string::npos, said.find(recoveryPath + ".bad")) << said;
        EXPECT_FALSE(exists(recoveryPath));
        EXPECT_EQ(text, testsupport::readFile(recoveryPath + ".bad"));
        EXPECT_FALSE(app.editState()->unsaved());
    }
}

// The question itself: Restore is the default, Esc and closing decide nothing.
TEST(RestoreQuestion, ReturnRestoresEscapeAndCloseDecideNothing)
{
    QtDialogs real;
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> answer;
        Dialogs::RestoreChoice expected;
    };
    const std::vector<Case> cases = {
        {"Return", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, Dialogs::RestoreChoice::Restore},
        {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, Dialogs::RestoreChoice::Later},
        {"close", [](QMessageBox* b) { b->close(); }, Dialogs::RestoreChoice::Later},
        {"Discard", [](QMessageBox* b) { b->button(QMessageBox::Discard)->click(); }, Dialogs::RestoreChoice::Discard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; },
                                        testsupport::patienceMs));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            c.answer(box);
        });
        EXPECT_EQ(c.expected, real.askRestore(nullptr, "2026-01-02 03:04:05"));
        EXPECT_EQ("Unsaved labels from 2026-01-02 03:04:05 were recovered. Restore them?", text);
    }
}

}  // namespace
