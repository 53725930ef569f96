// Hostile files and places through the real readers and writers: a link, a
// fifo, a folder or another user's file where the program writes a file it
// names itself, the same chosen by the person, names as long as a folder
// takes, leftovers of killed saves, saves from two threads at once. Each
// case says what it must say and what it must leave.
#include "app/autosavewriter.h"
#include "app/labelexport.h"
#include "scan/safefile.h"
#include "tests/app/stuckwriter.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// A 2 x 3 grid whose position 4 holds no point.
ShownMap smallGrid()
{
    return ShownMap(2, 3, std::vector<bool>{true, true, true, true, false, true});
}
const std::vector<int32_t> smallClasses = {0, 1, 1, 0, 1};
const std::vector<int> smallIds = {7, -20};
const char smallFile[] = "0\n7 0\n-20 0\n-20 0\n7 0\n-20 0\n-20 0\n";

struct Said {
    bool ok = false;
    std::string text;  // the message, or what was printed
};

// The autosave's writer, as the window uses it, to path.
Said autosaveTo(const std::string& path)
{
    Said s;
    AutosaveWriter::Outcome outcome = AutosaveWriter::Outcome::failed;
    AutosaveWriter w([&](AutosaveWriter::Outcome o, const std::string& why) {
        outcome = o;
        s.text = why;
    });
    const ShownMap grid = smallGrid();
    if (!w.start(path, grid, smallClasses.data(), int(smallClasses.size()), smallIds))
        return s;
    w.wait();
    s.ok = outcome == AutosaveWriter::Outcome::written;
    if (outcome == AutosaveWriter::Outcome::refused)
        s.text = "refused: " + s.text;
    return s;
}

// "Save labels" to a path the person chose.
Said saveTo(const std::string& path)
{
    Said s;
    s.ok = writeLabelFile(path, smallGrid(), smallClasses.data(), int(smallClasses.size()), smallIds, s.text);
    return s;
}

mode_t kindAt(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

void age(const std::string& path, long seconds)
{
    timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= seconds;
    t[1] = t[0];
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW));
}

// The umask as the kernel holds it, read without changing it.
std::string umaskNow()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Umask:", 0) == 0)
            return line;
    return "";
}

struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> plant;  // makes the place; returns the path to use
    std::function<Said(const std::string&)> act;
    bool ok;
    std::string says;  // part of what it says ("" when it succeeds quietly)
    std::function<void(const TempDir&, const std::string&)> leaves;
};

TEST(Hostile, PathsAndFilesMeetTheirCaseAndLeaveWhatTheyMust)
{
    const bool root = geteuid() == 0;
    const std::string name255 = std::string(242, 'n') + ".autosave.lbl";
    ASSERT_EQ(255u, name255.size());
    const std::vector<Case> cases = {
        {"a link planted at the recovery file's place",
         [](const TempDir& d) {
             writeFile(d.file("precious.txt"), "precious");
             EXPECT_EQ(0, symlink(d.file("precious.txt").c_str(), d.file("s.ptx.autosave.lbl").c_str()));
             return d.file("s.ptx.autosave.lbl");
         },
         autosaveTo, false, "refused: " + std::string("PATH is a symbolic link"),
         [](const TempDir& d, const std::string& p) {
             EXPECT_EQ("precious", readFile(d.file("precious.txt")));
             EXPECT_EQ(S_IFLNK, kindAt(p));
             EXPECT_EQ((std::vector<std::string>{"precious.txt", "s.ptx.autosave.lbl"}), testsupport::folderEntries(d.path()));
         }},
        {"a dangling link there, which a write through it would create",
         [](const TempDir& d) {
             EXPECT_EQ(0, symlink(d.file("made.txt").c_str(), d.file("s.autosave.lbl").c_str()));
             return d.file("s.autosave.lbl");
         },
         autosaveTo, false, "PATH is a symbolic link",
         [](const TempDir& d, const std::string&) {
             EXPECT_EQ(std::vector<std::string>{"s.autosave.lbl"}, testsupport::folderEntries(d.path()));
         }},
        {"a fifo there, which nobody reads",
         [](const TempDir& d) {
             EXPECT_EQ(0, mkfifo(d.file("s.autosave.lbl").c_str(), 0600));
             return d.file("s.autosave.lbl");
         },
         autosaveTo, false, "PATH is a named pipe",
         [](const TempDir&, const std::string& p) { EXPECT_EQ(S_IFIFO, kindAt(p)); }},
        {"a folder there",
         [](const TempDir& d) {
             EXPECT_EQ(0, mkdir(d.file("s.autosave.lbl").c_str(), 0700));
             return d.file("s.autosave.lbl");
         },
         autosaveTo, false, "PATH is a directory",
         [](const TempDir&, const std::string& p) { EXPECT_EQ(S_IFDIR, kindAt(p)); }},
        {"another user's file there (needs root to make)",
         [root](const TempDir& d) {
             writeFile(d.file("s.autosave.lbl"), "theirs");
             if (root) {
                 EXPECT_EQ(0, chown(d.file("s.autosave.lbl").c_str(), 4242, 4242));
             }
             return d.file("s.autosave.lbl");
         },
         autosaveTo, !root, root ? "PATH belongs to another user" : "",
         [root](const TempDir&, const std::string& p) {
             if (root) {
                 EXPECT_EQ("theirs", readFile(p));
             }
         }},
        {"an older recovery file of this user's is replaced",
         [](const TempDir& d) {
             writeFile(d.file("s.autosave.lbl"), "older");
             return d.file("s.autosave.lbl");
         },
         autosaveTo, true, "",
         [](const TempDir& d, const std::string& p) {
             EXPECT_EQ(smallFile, readFile(p));
             EXPECT_EQ(std::vector<std::string>{"s.autosave.lbl"}, testsupport::folderEntries(d.path()));
         }},
        {"a link the person chose in the save dialog is written through",
         [](const TempDir& d) {
             writeFile(d.file("real.lbl"), "old labels");
             EXPECT_EQ(0, symlink(d.file("real.lbl").c_str(), d.file("chosen.lbl").c_str()));
             return d.file("chosen.lbl");
         },
         saveTo, true, "",
         [](const TempDir& d, const std::string& p) {
             EXPECT_EQ(smallFile, readFile(d.file("real.lbl")));
             EXPECT_EQ(S_IFLNK, kindAt(p));
         }},
        {"a fifo the person chose, which nobody reads, fails at once",
         [](const TempDir& d) {
             EXPECT_EQ(0, mkfifo(d.file("pipe.lbl").c_str(), 0600));
             return d.file("pipe.lbl");
         },
         saveTo, false, "No such device or address",
         [](const TempDir&, const std::string& p) { EXPECT_EQ(S_IFIFO, kindAt(p)); }},
        {"a file name of 255 bytes, saved",
         [name255](const TempDir& d) { return d.file(name255); }, saveTo, true, "",
         [name255](const TempDir& d, const std::string& p) {
             EXPECT_EQ(smallFile, readFile(p));
             EXPECT_EQ(std::vector<std::string>{name255}, testsupport::folderEntries(d.path()));
         }},
        {"a recovery file name of 255 bytes", [name255](const TempDir& d) { return d.file(name255); }, autosaveTo,
         true, "",
         [name255](const TempDir& d, const std::string& p) {
             EXPECT_EQ(smallFile, readFile(p));
             EXPECT_EQ(std::vector<std::string>{name255}, testsupport::folderEntries(d.path()));
         }},
        {"what killed saves to this name left goes; anything else that looks like it stays",
         [](const TempDir& d) {
             const std::string target = d.file("labels.lbl");
             const std::string stem = ptxtext::temporary_stem(target);
             writeFile(stem + "Old123", "killed save");
             age(stem + "Old123", 3600);
             writeFile(stem + "Now123", "a save going on now");
             writeFile(stem + "Old1234", "not the pattern");
             age(stem + "Old1234", 3600);
             writeFile(ptxtext::temporary_stem(d.file("other.lbl")) + "Old123", "another target's");
             age(ptxtext::temporary_stem(d.file("other.lbl")) + "Old123", 3600);
             EXPECT_EQ(0, symlink(d.file("labels.lbl.tmpOld123").c_str(), (stem + "Lnk123").c_str()));
             age(stem + "Lnk123", 3600);
             return target;
         },
         saveTo, true, "",
         [](const TempDir& d, const std::string&) {
             EXPECT_EQ((std::vector<std::string>{"labels.lbl", "labels.lbl.tmpLnk123", "labels.lbl.tmpNow123",
                                                 "labels.lbl.tmpOld1234", "other.lbl.tmpOld123"}),
                       testsupport::folderEntries(d.path()));
         }},
        {"saves from two threads at once leave the umask and every file's mode alone",
         [](const TempDir& d) { return d.path(); },
         [](const std::string& folder) {
             const mode_t before = umask(022);
             const std::string maskBefore = umaskNow();
             auto saves = [&](const char* prefix) {
                 for (int i = 0; i < 200; ++i) {
                     std::string error;
                     writeLabelFile(folder + "/" + prefix + std::to_string(i), smallGrid(), smallClasses.data(),
                                    int(smallClasses.size()), smallIds, error);
                 }
             };
             std::thread a(saves, "a"), b(saves, "b");
             a.join();
             b.join();
             Said s;
             s.ok = umaskNow() == maskBefore;
             umask(before);
             return s;
         },
         true, "",
         [](const TempDir& d, const std::string&) {
             const std::vector<std::string> files = testsupport::folderEntries(d.path());
             EXPECT_EQ(400u, files.size());
             for (const std::string& f : files) {
                 struct stat st;
                 ASSERT_EQ(0, stat(d.file(f).c_str(), &st));
                 ASSERT_EQ(0644u, st.st_mode & 07777) << f;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.plant(dir);
        const Said s = c.act(path);
        EXPECT_EQ(c.ok, s.ok) << s.text;
        std::string says = c.says;
        if (const std::size_t at = says.find("PATH"); at != std::string::npos)
            says.replace(at, 4, path);
        if (says.empty())
            EXPECT_TRUE(s.ok || !s.text.empty());
        else
            EXPECT_NE(std::string::npos, s.text.find(says)) << s.text;
        c.leaves(dir, path);
    }
}

TEST(Hostile, ACancelGivesUpOnAStuckWriterWhichThenTouchesNothingItsCallerFreed)
{
    TempDir dir;
    const std::string path = dir.file("s.autosave.lbl");
    writeFile(path, "older");
    StuckFileSystem stuck;
    std::atomic<int> reports{0};
    auto writer = std::make_unique<AutosaveWriter>([&](AutosaveWriter::Outcome, const std::string&) { ++reports; });
    auto grid = std::make_unique<ShownMap>(smallGrid());
    auto classes = std::make_unique<std::vector<int32_t>>(smallClasses);
    ASSERT_TRUE(writer->start(path, *grid, classes->data(), int(classes->size()), smallIds));
    ASSERT_TRUE(stuck.waitUntilHeld());

    writer->cancel();
    EXPECT_EQ(1, AutosaveWriter::threadsAlive()) << "cancel came back while the writer was still held";
    EXPECT_TRUE(writer->busy()) << "no second writer while the first lives";
    EXPECT_FALSE(writer->start(path, *grid, classes->data(), int(classes->size()), smallIds));
    // What the caller frees; the sanitizer run sees any later touch.
    writer.reset();
    grid.reset();
    classes.reset();

    stuck.letGo();
    ASSERT_TRUE(waitForNoWriter());
    EXPECT_EQ(0, reports.load()) << "a writer given up on reports to nobody";
    EXPECT_EQ("older", readFile(path)) << "a cancelled write replaces nothing";
    EXPECT_EQ(std::vector<std::string>{"s.autosave.lbl"}, testsupport::folderEntries(dir.path())) << "and leaves no temporary";
}

}  // namespace
