/*
 * Checks the program from outside and its main loop from inside. The command-line tests start the
 * built program through a shell in a temporary directory and compare exit status and printed text.
 * The signal test starts it as a direct child process instead, because it needs the process id and
 * must wait for the window before signalling. The last test opens a scan in the test's own process
 * and runs the loop there, so that it can close the window from a callback.
 */
#include "tests/app/windowfixture.h"

#include "scan/ptx.h"

#include <Inventor/Qt/SoQt.h>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>

using namespace wintest;

namespace {

using testsupport::Outcome;

// Runs the program with these arguments (none contains a blank or quote).
Outcome runProgram(const testsupport::TempDir& dir, const std::string& args)
{
    // The shell splits the joined string at blanks, so an empty args passes no argument at all.
    return testsupport::runShell(dir, std::string(PTXLABEL_PROGRAM) + " " + args);
}

TEST(Program, FewerThanTwoFilesPrintsTheUsageLineAndFails)
{
    testsupport::TempDir dir;
    // Qt's own options are no file names: what is left after them counts.
    for (const char* args : {"", "scan.ptx", "-platform offscreen scan.ptx", "-reverse scan.ptx",
                             "-platform offscreen -reverse a"}) {
        SCOPED_TRACE(args);
        // In "-platform offscreen scan.ptx" the option takes its value along, which leaves one
        // name, still one short of the two required.
        Outcome r = runProgram(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string("Usage: ") + PTXLABEL_PROGRAM + " a.ptx classes a.lbl\n");
    }
}

TEST(Program, UnreadableFilesEndWithAMessageAndAFailingStatus)
{
    testsupport::TempDir dir;
    const std::string classesPath = dir.file("classes.txt");
    testsupport::writeFile(classesPath, "ground 10 200 30 1\n");
    const std::string missing = dir.file("missing.ptx");

    // Scan and class file are both missing here, and the class file's failure decides the result:
    // status 255 and a message on standard output, where a missing scan gives 1 and a message on
    // standard error.
    Outcome noClasses = runProgram(dir, missing + " " + dir.file("nothing.txt"));
    EXPECT_EQ(noClasses.status, 255);
    EXPECT_NE(noClasses.out.find("classify: Could not open " + dir.file("nothing.txt") + "for reading\n"),
              std::string::npos);

    Outcome noScan = runProgram(dir, missing + " " + classesPath);
    EXPECT_EQ(noScan.status, 1);
    EXPECT_NE(noScan.err.find(missing), std::string::npos) << noScan.err;
    EXPECT_NE(noScan.err.find("cannot show scan"), std::string::npos) << noScan.err;
    EXPECT_EQ(noScan.out.find("going to use label file"), std::string::npos);

    const std::string labels = dir.file("scan.lbl");
    Outcome withLabels = runProgram(dir, missing + " " + classesPath + " " + labels);
    EXPECT_EQ(withLabels.status, 1);
    const std::size_t going = withLabels.out.find("going to use label file " + labels + "\n");
    // The position found is compared in the next check, so the test stops here if the text is
    // absent.
    ASSERT_NE(going, std::string::npos) << withLabels.out;
    EXPECT_LT(going, withLabels.out.find("label_name: " + labels)) << "printed before the scan opens";
    EXPECT_NE(withLabels.err.find("cannot show scan"), std::string::npos);

    // An empty scan file gives no usable header.
    const std::string empty = dir.file("empty.ptx");
    testsupport::writeFile(empty, "");
    Outcome emptyScan = runProgram(dir, empty + " " + classesPath);
    EXPECT_EQ(emptyScan.status, 1);
    EXPECT_NE(emptyScan.err.find(empty), std::string::npos) << emptyScan.err;
}

class MainLoop : public WindowTest {};

// The program itself: SIGTERM, SIGINT or SIGHUP ends it with the status a
// shell expects of the signal (here with nothing unsaved, so no recovery
// file is left).
TEST(Program, ASignalEndsItWithTheSignalsStatus)
{
    testsupport::TempDir dir;
    const std::string scan = dir.file("one.ptx");
    writeScan(scan, 1, 2, {{1, 2, 3}, {2, 3, 4}});
    const std::string classesPath = dir.file("classes.txt");
    testsupport::writeFile(classesPath, "ground 10 200 30 1\n");
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        QProcess program;
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(PTXLABEL_PROGRAM, {QString::fromStdString(scan), QString::fromStdString(classesPath)});
        ASSERT_TRUE(program.waitForStarted());
        // The window stands (titled with the scan) once the signals are watched.
        ASSERT_EQ(0, QProcess::execute("xdotool", {"search", "--sync", "--name", QString::fromStdString(scan)}));
        ::kill(static_cast<pid_t>(program.processId()), signo);
        ASSERT_TRUE(program.waitForFinished(testsupport::patienceMs));
        // A process killed by the signal itself would report CrashExit, so this shows that the
        // program caught it and exited by its own path.
        EXPECT_EQ(QProcess::NormalExit, program.exitStatus());
        // For example, SIGTERM is 15 and gives 143, SIGINT is 2 and gives 130.
        EXPECT_EQ(128 + signo, program.exitCode());
        EXPECT_FALSE(file_exists(scan + ".autosave.lbl"));
    }
}

TEST_F(MainLoop, ClosingTheMainWindowEndsTheLoopWhileTheToolWindowIsOpen)
{
    const std::string scan = dir.file("one.ptx");
    writeScan(scan, 1, 1, {{1, 2, 3}});
    open(scan);
    // With this second window open, closing the main one does not close the last window, so the
    // loop cannot end for that reason.
    ASSERT_TRUE(app.toolWindow()->isVisible());
    bool ran = false;
    EXPECT_TRUE(runMainLoop(app.window(), [&] {
        ran = true;
        app.window()->close();
    })) << "the loop ended only through the watchdog";
    EXPECT_TRUE(ran);
}

}  // namespace
