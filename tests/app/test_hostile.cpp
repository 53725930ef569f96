// Hostile files and places through the real readers and writers: a link, a
// fifo, a folder or another user's file where the program writes a file it
// names itself, the same chosen by the person, names as long as a folder
// takes, leftovers of killed saves, saves from two threads at once; endless
// and sparse files with huge headers, pipes, escape bytes, byte-order marks,
// UTF-8 names, folders and short lines given to the readers. Each case says
// what it must say and what it must leave.
#include "app/autosavewriter.h"
#include "app/labelexport.h"
#include "app/lineoverlay.h"
#include "classes/classify.h"
#include "scan/parread.h"
#include "scan/ptx.h"
#include "scan/safefile.h"
#include "tests/app/stuckwriter.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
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
// One entry for each position that holds a point, in grid order, with none for the gap; each value
// is an index into smallIds. Positions 0, 1, 2, 3 and 5 thus get the ids 7, -20, -20, 7 and -20.
const std::vector<int32_t> smallClasses = {0, 1, 1, 0, 1};
const std::vector<int> smallIds = {7, -20};
// What the writers must produce from the three values above: a first line "0", then one line for
// each of the six grid positions. The gap at position 4 has no class of its own and comes out as
// -20, so the fifth label line is "-20 0".
const char smallFile[] = "0\n7 0\n-20 0\n-20 0\n7 0\n-20 0\n-20 0\n";

// The common result of a reader or writer, so that one table can hold cases for both. ok starts
// out false, so a helper that returns early counts as a failure.
struct Said {
    bool ok = false;
    std::string text;  // the message, or what was printed
};

// The autosave's writer, as the window uses it, to path.
Said autosaveTo(const std::string& path)
{
    Said s;
    // Starts as failed, so a report that never comes cannot pass for a written file.
    AutosaveWriter::Outcome outcome = AutosaveWriter::Outcome::failed;
    // The callback writes to s and outcome by reference. Both are declared before the writer, so
    // they are destroyed after it.
    AutosaveWriter w([&](AutosaveWriter::Outcome o, const std::string& why) {
        outcome = o;
        s.text = why;
    });
    const ShownMap grid = smallGrid();
    // A start that is turned down returns with ok false and no text. The table loop rejects that
    // too, because a failure has to say something.
    if (!w.start(path, grid, smallClasses.data(), int(smallClasses.size()), smallIds))
        return s;
    // outcome and s.text are filled in by the callback, so they may be read only after this wait.
    w.wait();
    s.ok = outcome == AutosaveWriter::Outcome::written;
    // The prefix lets a case tell a refusal from a write that was tried and failed; both give ok
    // false.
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

// Opens a scan the way the program does; says what it printed.
Said openScan(const std::string& path, const char* labels = nullptr, std::unique_ptr<ptx_master>* keep = nullptr)
{
    Said s;
    // Both captures must be in place before the scan is opened, or its messages would go to the
    // test's own output and be missing from s.text.
    testsupport::Capture out(1), err(2);
    std::unique_ptr<ptx_master> scan(ptx_master::openptx(path.c_str(), labels));
    s.text = out.finish() + err.finish();
    // A scan object alone is not success: it must also have its loaded flag set. A scan that
    // stopped early at a bad point can still count as loaded, with the complaint in the text.
    s.ok = scan && scan->loaded;
    // With keep the caller takes over the scan and can look at its points; without it the scan is
    // freed on return.
    if (keep)
        *keep = std::move(scan);
    return s;
}

Said readOverlay(const std::string& path)
{
    // Success here is an empty error string; the overlay's content is not looked at.
    const LineOverlay o = readLineOverlay(path, 10);
    return {o.error.empty(), o.error};
}

// The scanner at the origin, no transform: the header after the grid size.
const char pose[] = "0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

std::string ptxText(int rows, int cols, const std::vector<std::string>& lines)
{
    std::string s = std::to_string(rows) + "\n" + std::to_string(cols) + "\n" + pose;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

// A scan of rows x cols points, all with a return.
std::string scanText(int rows, int cols)
{
    std::vector<std::string> lines;
    // x counts up from 1, so a point shows its place in the file: the first has x = 1, the last of
    // a 2 x 3 scan x = 6.
    for (int i = 0; i < rows * cols; ++i)
        lines.push_back(std::to_string(i + 1) + " 2 3 0.5");
    return ptxText(rows, cols, lines);
}

// A sparse file of `bytes` that begins with a header promising rows x cols.
std::string sparseScan(const TempDir& d, int rows, int cols, off_t bytes)
{
    const std::string path = d.file("sparse.ptx");
    writeFile(path, std::to_string(rows) + "\n" + std::to_string(cols) + "\n" + pose);
    // truncate lengthens the file with a hole that reads as zero bytes but takes up no disk space.
    // After the header a reader therefore meets one run of NULs without a line end. This is EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(0, truncate(path.c_str(), bytes));
    return path;
}

// The memory this process holds in RAM now, or -1 if the line is not found. The kernel gives the
// figure in kB: "VmRSS: 2048 kB" loses its six-character label, stoll skips the blanks and stops
// at the unit, and 2048 * 1024 gives 2097152 bytes.
long long residentBytes()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// Uses lstat, so a symbolic link is reported as a link and not as what it points to. Gives 0 when
// nothing is at the path.
mode_t kindAt(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Sets both the access and the modification time back by the given seconds. AT_SYMLINK_NOFOLLOW
// makes it age a link itself; otherwise the link's target would get the new times.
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
    // umask() can hand out the current value only by setting a new one, which would disturb the
    // very thing being checked, so the value is taken from /proc.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Umask:", 0) == 0)
            return line;
    return "";
}

// One row of the table. The loop at the end of the test calls plant, then act with the path plant
// returned, then leaves with the same folder and path. The word PATH in says stands for that path,
// which is not known until the folder exists.
struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> plant;  // makes the place; returns the path to use
    std::function<Said(const std::string&)> act;
    bool ok;
    std::string says;  // part of what it says ("" when it succeeds quietly)
    std::function<void(const TempDir&, const std::string&)> leaves;
};

// Builds the table first and then runs each row in a folder of its own. The writers come first,
// where what is left on disk matters as much as the message; for the readers the message and the
// loaded points matter, and their leaves is mostly empty.
TEST(Hostile, PathsAndFilesMeetTheirCaseAndLeaveWhatTheyMust)
{
    const auto nothing = [](const TempDir&, const std::string&) {};
    // Only root can give a file to another user, so the case about a foreign file turns its
    // expectations round when the test runs without that right.
    const bool root = geteuid() == 0;
    // 242 letters and the 13 bytes of ".autosave.lbl" make 255, the longest file name common Linux
    // file systems take. A temporary named by adding anything to the full name could not be
    // created beside it.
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
             // The link's target keeps its bytes, the link is still a link and was not replaced by
             // a file, and the listing shows that no temporary was left behind.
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
             // made.txt must not appear: opening the link for writing with creation allowed would
             // have made it.
             EXPECT_EQ(std::vector<std::string>{"s.autosave.lbl"}, testsupport::folderEntries(d.path()));
         }},
        {"a fifo there, which nobody reads",
         [](const TempDir& d) {
             // A plain open for writing waits until a fifo gets a reader, and none ever comes
             // here. The case can end only if the writer notices the fifo without such an open.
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
             // Without root the file stays this user's own, and the autosave is then expected to
             // replace it as in the next case.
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
             // The opposite of the first case: a link the user picked is followed. The labels must
             // arrive in real.lbl, and chosen.lbl must stay a link.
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
             // The expected text is the system's message for ENXIO, the error of opening a fifo
             // for writing without waiting when it has no reader.
             EXPECT_EQ(0, mkfifo(d.file("pipe.lbl").c_str(), 0600));
             return d.file("pipe.lbl");
         },
         saveTo, false, "No such device or address",
         [](const TempDir&, const std::string& p) { EXPECT_EQ(S_IFIFO, kindAt(p)); }},
        {"a file name of 255 bytes, saved",
         [name255](const TempDir& d) { return d.file(name255); }, saveTo, true, "",
         [name255](const TempDir& d, const std::string& p) {
             EXPECT_EQ(smallFile, readFile(p));
             // The exact listing also proves that whatever temporary the save used for so long a
             // name is gone.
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
             // This leftover matches in all points: right stem, six characters after it, an hour
             // old. It is the one that must go, and each file planted below differs from it in one
             // respect.
             writeFile(stem + "Old123", "killed save");
             age(stem + "Old123", 3600);
             // Same pattern but fresh, so it may belong to a save still running in another
             // process.
             writeFile(stem + "Now123", "a save going on now");
             // Seven characters after the stem, not six; it is aged so that its age cannot be what
             // spares it.
             writeFile(stem + "Old1234", "not the pattern");
             age(stem + "Old1234", 3600);
             // Right pattern and old enough, but the stem belongs to other.lbl, so a save to
             // labels.lbl must not touch it.
             writeFile(ptxtext::temporary_stem(d.file("other.lbl")) + "Old123", "another target's");
             age(ptxtext::temporary_stem(d.file("other.lbl")) + "Old123", 3600);
             // A link with a fitting name and age must stay as well.
             EXPECT_EQ(0, symlink(d.file("labels.lbl.tmpOld123").c_str(), (stem + "Lnk123").c_str()));
             age(stem + "Lnk123", 3600);
             return target;
         },
         saveTo, true, "",
         [](const TempDir& d, const std::string&) {
             // Of the planted names just labels.lbl.tmpOld123 is missing, and labels.lbl is the
             // newly saved file.
             EXPECT_EQ((std::vector<std::string>{"labels.lbl", "labels.lbl.tmpLnk123", "labels.lbl.tmpNow123",
                                                 "labels.lbl.tmpOld1234", "other.lbl.tmpOld123"}),
                       testsupport::folderEntries(d.path()));
         }},
        {"saves from two threads at once leave the umask and every file's mode alone",
         [](const TempDir& d) { return d.path(); },
         [](const std::string& folder) {
             // Fixes the mask so that the modes checked later do not depend on who runs the test:
             // 0666 without 022 is 0644. The old mask is put back once the threads are done.
             const mode_t before = umask(022);
             const std::string maskBefore = umaskNow();
             // The prefix keeps the two threads' names apart: a0 to a199 and b0 to b199. Errors
             // are not looked at here; a failed save shows up later as a file missing from the
             // 400.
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
             // Compared before the restore below, which would hide a mask that the saves had left
             // changed. The mask belongs to the whole process, so one thread changing it for a
             // moment affects the files the other creates.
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
                 // 07777 takes in the set-id and sticky bits too, so none of them may be set
                 // either.
                 ASSERT_EQ(0644u, st.st_mode & 07777) << f;
             }
         }},

        // Readers.
        {"an endless file of zeros as the scan", [](const TempDir&) { return std::string("/dev/zero"); },
         [](const std::string& p) { return openScan(p); }, false,
         "/dev/zero: cannot read the PTX header: rows (line 1) is a token longer than 65536 bytes (\"\\0\\0",
         nothing},
        {"an endless file of zeros as the label file",
         [](const TempDir& d) {
             writeFile(d.file("s.ptx"), scanText(2, 3));
             return d.file("s.ptx");
         },
         [](const std::string& p) {
             std::unique_ptr<ptx_master> scan;
             Said s = openScan(p, "/dev/zero", &scan);
             if (auto* l = dynamic_cast<labelled_ptx*>(scan.get())) {
                 // No label could be read, so all six points keep -20, the value for a point
                 // without a label.
                 EXPECT_TRUE(l->labels == std::vector<char>(6, -20));
             }
             // s.ok is expected to be true: a bad label file costs a warning, not the scan.
             return s;
         },
         true, "/dev/zero: warning: reading labels stopped at line 1: a token longer than 65536 bytes", nothing},
        {"an endless file of zeros as the line overlay", [](const TempDir&) { return std::string("/dev/zero"); },
         readOverlay, false, "line 1: a token longer than 65536 bytes (\"\\0\\0", nothing},
        {"a folder as the scan", [](const TempDir& d) { return d.path(); },
         [](const std::string& p) { return openScan(p); }, false, "PATH is a directory", nothing},
        {"a folder as the label file",
         [](const TempDir& d) {
             writeFile(d.file("s.ptx"), scanText(2, 3));
             EXPECT_EQ(0, mkdir(d.file("labels").c_str(), 0700));
             return d.file("s.ptx");
         },
         [](const std::string& p) { return openScan(p, (ptxtext::folder_of(p) + "/labels").c_str()); }, true,
         "/labels is a directory", nothing},
        {"a folder as the line overlay", [](const TempDir& d) { return d.path(); }, readOverlay, false,
         "cannot read line overlay PATH: is a directory", nothing},
        {"a fifo nobody writes to as the scan: the load's Cancel ends the wait",
         [](const TempDir& d) {
             EXPECT_EQ(0, mkfifo(d.file("fifo.ptx").c_str(), 0600));
             return d.file("fifo.ptx");
         },
         [](const std::string& p) {
             ptxtext::read_progress progress;
             Said s;
             // The load runs on its own thread because it will wait on a fifo that has no writer,
             // while this thread has to set cancel. The progress scope is opened inside that
             // thread, around the load.
             std::thread load([&] {
                 ptxtext::progress_scope scope(progress);
                 s = openScan(p);
             });
             // Gives the load time to get as far as the wait, so that the cancel has to end a wait
             // already under way.
             std::this_thread::sleep_for(std::chrono::milliseconds(200));
             progress.cancel = true;
             // s is written by the thread and progress is used by it, so both need this join
             // before s is returned. A load that ignored the cancel would hang here.
             load.join();
             return s;
         },
         false, "reading was cancelled", nothing},
        {"a pipe as the scan reads as the file does, kind and all",
         [](const TempDir& d) {
             EXPECT_EQ(0, mkfifo(d.file("pipe.ptx").c_str(), 0600));
             return d.file("pipe.ptx");
         },
         [](const std::string& p) {
             const std::string sample = testsupport::samplePath("room.ptx");
             // Opening a fifo for writing blocks until someone opens it for reading, so writer and
             // reader need separate threads.
             std::thread writer([&] { writeFile(p, readFile(sample)); });
             std::unique_ptr<ptx_master> piped;
             Said s = openScan(p, nullptr, &piped);
             writer.join();
             inten_ptx file;
             testsupport::Capture quiet(1);
             // The same sample read straight from disk as the kind it should be, to compare with.
             // A pipe cannot be rewound, so the piped load has to find out the kind and still keep
             // the bytes it used for that.
             file.read_ptx(sample);
             EXPECT_TRUE(dynamic_cast<inten_ptx*>(piped.get()));
             if (piped) {
                 EXPECT_EQ(file.npts(), piped->npts());
                 // Compares the raw bytes of all records, so a difference in any field of any
                 // point shows up.
                 EXPECT_EQ(0, std::memcmp(file.pts.data(), piped->pts.data(), file.pts.size() * sizeof(point)));
             }
             return s;
         },
         true, "", nothing},
        {"a colour scan through a pipe with a label file keeps its kind and its labels",
         [](const TempDir& d) {
             EXPECT_EQ(0, mkfifo(d.file("pipe.ptx").c_str(), 0600));
             writeFile(d.file("pipe.lbl"), "0\n1 0\n2 0\n3 0\n4 0\n5 0\n6 0\n");
             return d.file("pipe.ptx");
         },
         [](const std::string& p) {
             std::vector<std::string> lines;
             // Seven numbers make a colour point, and blue carries the index: the lines end in 0
             // to 5. The label file planted above gives the same points the classes 1 to 6.
             for (int i = 0; i < 6; ++i)
                 lines.push_back(std::to_string(i + 1) + " 2 3 0.5 10 20 " + std::to_string(i));
             std::thread writer([&] { writeFile(p, ptxText(2, 3, lines)); });
             std::unique_ptr<ptx_master> scan;
             Said s = openScan(p, (ptxtext::folder_of(p) + "/pipe.lbl").c_str(), &scan);
             writer.join();
             auto* c = dynamic_cast<labelled_color_ptx*>(scan.get());
             EXPECT_NE(nullptr, c);
             if (c) {
                 EXPECT_EQ((std::vector<char>{1, 2, 3, 4, 5, 6}), c->labels);
                 unsigned char r = 0, g = 0, b = 0;
                 // Point 5 is the last one, whose blue is 5. The start value 0 cannot pass for it.
                 c->get_color(5, r, g, b);
                 EXPECT_EQ(5, b);
             }
             return s;
         },
         true, "", nothing},
        {"a header promising 46340 x 46340 on a sparse file that is long enough",
         [](const TempDir& d) { return sparseScan(d, 46340, 46340, off_t(46340) * 46340 * 8 + 1000); },
         [](const std::string& p) {
             Said s;
             try {
                 // The result is dropped because this load must end in the exception. 46340 x
                 // 46340 is 2147395600, just under the largest 32-bit int of 2147483647, so the
                 // point count itself does not overflow. Without the exception s.text stays empty
                 // and the case fails on its message.
                 openScan(p);
             } catch (const scan_memory_error& e) {
                 s.text = "not enough memory for " + std::to_string(e.rows) + " x " + std::to_string(e.cols);
             }
             return s;
         },
         false, "not enough memory for 46340 x 46340", nothing},
        {"8000 x 8000 on a sparse file of 520 MB: no more memory than what is read",
         [](const TempDir& d) { return sparseScan(d, 8000, 8000, off_t(520) << 20); },
         [](const std::string& p) {
             const long long before = residentBytes();
             std::unique_ptr<ptx_master> scan;
             Said s = openScan(p, nullptr, &scan);
             // Measured while scan still holds its records and before any of them is looked at,
             // since reading them could bring their pages into memory. The limit is 256 MB of
             // growth.
             EXPECT_LT(residentBytes() - before, 256LL << 20) << "2 GB of records stay untouched";
             if (scan) {
                 EXPECT_EQ(64000000, scan->npts());
                 // The first point, the last of the first half and the very last: with no point
                 // read, none may count as valid.
                 EXPECT_FALSE(scan->pts[0].valid || scan->pts[31999999].valid || scan->pts[63999999].valid);
             }
             return s;
         },
         true,
         "reading stopped at line 11: a token longer than 65536 bytes (\"\\0\\0\\0", nothing},
        {"escape sequences and a NUL in header tokens are quoted",
         [](const TempDir& d) {
             // These bytes would set a terminal's title and clear its screen if printed raw. They
             // contain no white space, so the whole run is one token, the row count.
             writeFile(d.file("esc.ptx"), std::string("2\x1b]0;owned\x07\x1b[2J\n3\n") + pose);
             return d.file("esc.ptx");
         },
         [](const std::string& p) { return openScan(p); }, false,
         "rows \"2\\x1b]0;owned\\x07\\x1b[2J\" (line 1) is not an integer", nothing},
        {"a NUL in a token does not cut the message",
         [](const TempDir& d) {
             // The length 6 is given because the constructor would otherwise stop at the NUL. The
             // expected message shows the x behind it, so the text was not cut there either.
             writeFile(d.file("nul.ptx"), std::string("2\n3\0x\n", 6) + pose);
             return d.file("nul.ptx");
         },
         [](const std::string& p) { return openScan(p); }, false, "cols \"3\\0x\" (line 2) is not an integer",
         nothing},
        {"a byte-order mark before a scan and its label file",
         [](const TempDir& d) {
             writeFile(d.file("bom.ptx"), "\xef\xbb\xbf" + scanText(2, 3));
             // The literal is in two pieces because a hex escape takes in all hex digits that
             // follow: written together, the 0 would become part of \xbf.
             writeFile(d.file("bom.lbl"), "\xef\xbb\xbf" "0\n1 0\n2 0\n3 0\n4 0\n5 0\n6 0\n");
             return d.file("bom.ptx");
         },
         [](const std::string& p) {
             std::unique_ptr<ptx_master> scan;
             Said s = openScan(p, (ptxtext::folder_of(p) + "/bom.lbl").c_str(), &scan);
             if (auto* l = dynamic_cast<labelled_ptx*>(scan.get())) {
                 EXPECT_TRUE((l->labels == std::vector<char>{1, 2, 3, 4, 5, 6}));
                 EXPECT_EQ(1, l->pts[0].x);
             }
             // A label file that cannot be read gives just a warning and leaves ok true, so the
             // absence of a warning is checked as well.
             s.ok = s.ok && s.text.find("warning") == std::string::npos;
             return s;
         },
         true, "", nothing},
        {"a byte-order mark before a classes file, and names in UTF-8",
         [](const TempDir& d) {
             writeFile(d.file("classes.txt"), "\xef\xbb\xbf" "B\xc3\xa4ume 10 200 30 1\n\xe5\xa2\x99 250 0 5 2\n");
             return d.file("classes.txt");
         },
         [](const std::string& p) {
             testsupport::Capture out(1);
             classify classes(p);
             Said s{true, out.finish()};
             // The first name must begin with B: a mark left in place would become part of the
             // name and no longer match.
             EXPECT_EQ((std::vector<std::string>{"B\xc3\xa4ume", "\xe5\xa2\x99"}), classes.names);
             return s;
         },
         true, "Adding class Name: B\xc3\xa4ume Color: (10, 200, 30) ID: 1", nothing},
        {"a point line with too few numbers is reported at its own line",
         [](const TempDir& d) {
             writeFile(d.file("short.ptx"), ptxText(2, 2, {"1 2 3 0.5", "4 5 6", "7 8 9 0.5", "1 1 1 0.5"}));
             return d.file("short.ptx");
         },
         [](const std::string& p) { return openScan(p); }, true,
         "reading stopped at line 12: the line holds only 3 of a point's 4 numbers; grid points 1 to 3 are left empty",
         nothing},
        {"a token longer than 64 KB among the points",
         [](const TempDir& d) {
             // 70000 digits go past the limit of 65536 bytes. The message quotes the start of the
             // token, hence the sevens in the expected text.
             writeFile(d.file("long.ptx"),
                       ptxText(2, 2, {"1 2 3 0.5", std::string(70000, '7') + " 1 1 1", "7 8 9 0.5", "1 1 1 1"}));
             return d.file("long.ptx");
         },
         [](const std::string& p) { return openScan(p); }, true,
         "reading stopped at line 12: a token longer than 65536 bytes (\"777", nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.plant(dir);
        const Said s = c.act(path);
        EXPECT_EQ(c.ok, s.ok) << s.text;
        std::string says = c.says;
        // Fills in the real path for the first PATH; a row may use the word once at the most.
        if (const std::size_t at = says.find("PATH"); at != std::string::npos)
            says.replace(at, 4, path);
        // A row with no expected text still may not fail silently.
        if (says.empty())
            EXPECT_TRUE(s.ok || !s.text.empty());
        else
            EXPECT_NE(std::string::npos, s.text.find(says)) << s.text;
        // Checked for all rows, since paths and file content can end up in any message.
        EXPECT_EQ(std::string::npos, s.text.find('\x1b')) << "no escape byte reaches the terminal";
        c.leaves(dir, path);
    }
}

TEST(Hostile, ACancelGivesUpOnAStuckWriterWhichThenTouchesNothingItsCallerFreed)
{
    TempDir dir;
    const std::string path = dir.file("s.autosave.lbl");
    writeFile(path, "older");
    StuckFileSystem stuck;
    // Atomic because the writer's thread may be the one that reports.
    std::atomic<int> reports{0};
    // The writer, the grid and the classes are on the heap so that the test can free them at a
    // chosen moment, while the writing thread is still alive.
    auto writer = std::make_unique<AutosaveWriter>([&](AutosaveWriter::Outcome, const std::string&) { ++reports; });
    auto grid = std::make_unique<ShownMap>(smallGrid());
    auto classes = std::make_unique<std::vector<int32_t>>(smallClasses);
    ASSERT_TRUE(writer->start(path, *grid, classes->data(), int(classes->size()), smallIds));
    // The cancel must meet a writer that is already stuck. Cancelled earlier, it might simply stop
    // and the case would prove nothing.
    ASSERT_TRUE(stuck.waitUntilHeld());

    writer->cancel();
    EXPECT_EQ(1, AutosaveWriter::threadsAlive()) << "cancel came back while the writer was still held";
    EXPECT_TRUE(writer->busy()) << "no second writer while the first lives";
    EXPECT_FALSE(writer->start(path, *grid, classes->data(), int(classes->size()), smallIds));
    // What the caller frees; the sanitizer run sees any later touch.
    writer.reset();
    grid.reset();
    classes.reset();

    // Only now may the thread go on, after all that its caller owned is gone.
    stuck.letGo();
    // The checks below hold for good only once the thread has ended; before that a late report or
    // a late replacement could still follow.
    ASSERT_TRUE(waitForNoWriter());
    EXPECT_EQ(0, reports.load()) << "a writer given up on reports to nobody";
    EXPECT_EQ("older", readFile(path)) << "a cancelled write replaces nothing";
    EXPECT_EQ(std::vector<std::string>{"s.autosave.lbl"}, testsupport::folderEntries(dir.path())) << "and leaves no temporary";
}

}  // namespace
