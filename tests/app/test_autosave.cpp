// The autosave's timing rule, its background writer and the recovery file:
// where it goes, which one is offered, how strictly it is read.
#include "app/autosave.h"
#include "app/labelexport.h"
#include "app/recovery.h"
#include "classes/classify.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

namespace {

using testsupport::Capture;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

constexpr std::int64_t s = 1000;  // milliseconds

TEST(AutosavePolicy, EveryTwoMinutesOrTwentyStrokesNeverWithinTenSeconds)
{
    struct Step {
        char what;  // c: labels changed, s: stroke ended, w: autosave begun, f/F: it failed (F: soon), k: clean
        std::int64_t at;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // A point in time on the same clock as Step::at, not a delay from the last step.
        std::int64_t due;
    };
    const std::int64_t never = AutosavePolicy::never;
    // n stroke ends spaced evenly: strokes(20, 0, s) puts them at 0, 1000, ... 19000 ms, which is
    // why the twentieth makes the autosave due at 19 * s.
    auto strokes = [](int n, std::int64_t from, std::int64_t every) {
        std::vector<Step> v;
        for (int i = 0; i < n; ++i)
            v.push_back({'s', from + i * every});
        return v;
    };
    auto join = [](std::vector<Step> a, const std::vector<Step>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The due times follow from the steps. With no 'c' the first stroke starts the clock, so
    // nineteen strokes from 0 give 120 s. After a write at 100 s the ten-second gap holds twenty
    // quick strokes back until 110 s. A write at 120 s that fails at 121 s is due at 120 + 120 =
    // 240 s, or at 120 + 10 = 130 s when soon. A change at 125 s during that failed write does not
    // move it to 245 s.
    const std::vector<Case> cases = {
        {"nothing changed", {}, never},
        {"two minutes after the first change", {{'c', 5 * s}, {'c', 50 * s}}, 125 * s},
        {"nineteen strokes wait for the clock", strokes(19, 0, s), 120 * s},
        {"the twentieth stroke is due at once", strokes(20, 0, s), 19 * s},
        {"strokes right after a write wait ten seconds", join({{'c', 0}, {'w', 100 * s}}, strokes(20, 101 * s, 10)),
         110 * s},
        {"the clock restarts at a write", {{'c', 0}, {'w', 120 * s}, {'c', 130 * s}}, 250 * s},
        {"a write keeps everything", {{'c', 0}, {'s', s}, {'w', 2 * s}}, never},
        {"saved or back to the saved labels", join(strokes(25, 0, s), {{'k', 30 * s}}), never},
        {"a failed write is due again two minutes after it", {{'c', 0}, {'w', 120 * s}, {'f', 121 * s}}, 240 * s},
        {"or ten seconds after it, when soon", {{'c', 0}, {'w', 120 * s}, {'F', 121 * s}}, 130 * s},
        {"changes during a failed write count from the write", {{'c', 0}, {'w', 120 * s}, {'c', 125 * s}, {'f', 126 * s}},
         240 * s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutosavePolicy p;
        for (const Step& st : c.steps) {
            // failed() and clean() take no time, so the at of an 'f', 'F' or 'k' step only helps
            // the reader. That is also why a retry is counted from the time given to written() and
            // not from the failure.
            switch (st.what) {
            case 'c': p.changed(st.at); break;
            case 's': p.strokeEnded(st.at); break;
            case 'w': p.written(st.at); break;
            case 'f': p.failed(false); break;
            case 'F': p.failed(true); break;
            case 'k': p.clean(); break;
            }
        }
        EXPECT_EQ(c.due, p.due());
    }
}

// A 3 x 4 grid whose positions 2 and 7 hold no point: 10 shown points.
ShownMap grid10()
{
    // Points are numbered in position order with the empty positions skipped: position 3 is point
    // 2, and position 8 is point 6. Label arrays for this grid therefore have 10 entries, while a
    // list with one id per position has 12.
    return ShownMap(3, 4, std::vector<bool>{true, true, false, true, true, true, true, false, true, true, true, true});
}

// The classes are kept in two forms, the classify that exportLabels() takes and the bare ids that
// AutosaveWriter::start() takes. Both must list the same ids in the same order, or the files of
// the two routes no longer match and the comparisons fail.
class Writer : public testing::Test {
protected:
    Writer()
    {
        classes.addClass("ground", 1, 1, 1, 1);
        classes.addClass("wall", 2, 2, 2, 300);  // a label file would keep 44; this file keeps 300
        classes.addClass("none", 3, 3, 3, -20);
    }
    // Gives the reference text for a writer's file by sending the same labels through
    // exportLabels(). cls holds class indices, one for each shown point of grid. Each call writes
    // over the same export.lbl, so the text is returned rather than the path.
    std::string exported(const std::vector<int32_t>& cls)
    {
        std::string error;
        const std::string path = dir.file("export.lbl");
        EXPECT_TRUE(exportLabels(path, grid, cls.data(), int(cls.size()), classes, std::nullopt, error));
        return readFile(path);
    }
    TempDir dir;
    classify classes;
    ShownMap grid = grid10();
    // Indexed by class index: a 1 in a label array becomes 300 in the file.
    std::vector<int> ids = {1, 300, -20};
};

TEST_F(Writer, WritesWhatSaveLabelsWritesFromTheLabelsAtTheStart)
{
    std::vector<int32_t> cls = {0, 1, 2, 0, 1, 1, 0, 2, 1, 0};
    const std::vector<int32_t> atStart = cls;
    std::atomic<int> calls{0};
    bool okSeen = false, busyAtReport = true;
    // The callback asks the writer it belongs to, which does not exist yet while the lambda is
    // being made. The pointer is set before start(), so it is valid by the time a report comes.
    AutosaveWriter* writer = nullptr;
    AutosaveWriter w([&](AutosaveWriter::Outcome o, const std::string& why) {
        okSeen = o == AutosaveWriter::Outcome::written && why.empty();
        busyAtReport = writer->busy();
        ++calls;
    });
    writer = &w;
    const std::string path = dir.file("scan.ptx.autosave.lbl");
    ASSERT_TRUE(w.start(path, grid, cls.data(), int(cls.size()), ids));
    cls.assign(cls.size(), 2);  // labelling goes on while the copy is written
    // The variables set by the callback are read only after this; the checks below need wait() to
    // return after the report was made, not just after the file was written.
    w.wait();
    EXPECT_EQ(1, calls.load());
    EXPECT_TRUE(okSeen);
    EXPECT_FALSE(busyAtReport) << "the report may start the next write at once";
    EXPECT_EQ(std::vector<std::string>{path}, w.takeWritten());
    EXPECT_TRUE(w.takeWritten().empty()) << "once each";
    EXPECT_FALSE(w.busy());
    EXPECT_EQ(exported(atStart), readFile(path));
    // The id is looked for as a whole line, so a shortened id or one that is part of a longer
    // number would not pass.
    EXPECT_NE(std::string::npos, readFile(path).find("\n300 0\n"));
}

TEST_F(Writer, TheWriteReadsNothingItsCallerChangesOrFreesMeanwhile)
{
    // Big enough that the write is still going when the caller moves on: a
    // writer reading the caller's grid would write the changed one (or, in
    // the sanitizer run, read freed memory).
    std::vector<bool> flags;
    // Drops every third position, which leaves 2,000,000 of the 3,000,000 shown. The flip further
    // down shows just the other 1,000,000, so a file made from the changed grid can't equal the
    // expected one.
    for (int i = 0; i < 3000000; ++i)
        flags.push_back(i % 3 != 1);
    auto shown = std::make_unique<ShownMap>(1000, 3000, flags);
    std::vector<int32_t> cls(std::size_t(shown->points()));
    for (std::size_t k = 0; k < cls.size(); ++k)
        cls[k] = int32_t(k % 3);
    // Copies taken before the start, because the expected file is only made after the originals
    // have been changed and freed.
    const ShownMap gridAtStart = *shown;
    const std::vector<int32_t> atStart = cls;
    AutosaveWriter w;
    const std::string path = dir.file("big.autosave.lbl");
    ASSERT_TRUE(w.start(path, *shown, cls.data(), int(cls.size()), ids));
    // The grid is first changed in place and only then freed. The change would show up as wrong
    // contents in an ordinary run, the freed memory only under a sanitizer.
    flags.flip();
    *shown = ShownMap(1000, 3000, flags);
    cls.assign(cls.size(), 0);
    shown.reset();
    w.wait();

    std::string error;
    const std::string expected = dir.file("expected.lbl");
    ASSERT_TRUE(exportLabels(expected, gridAtStart, atStart.data(), int(atStart.size()), classes, std::nullopt, error));
    // Compared as a bool, so that a mismatch doesn't print two files with millions of lines.
    EXPECT_TRUE(readFile(expected) == readFile(path)) << "the labels and grid as they were at the start";
}

TEST_F(Writer, ACancelledWriteLeavesTheOldFileAndABusyOneRefusesAnother)
{
    // Big enough that the write is still going when it is cancelled.
    const ShownMap big(2000, 2000, std::vector<bool>(4000000, true));
    // One label per position is right only because every position of this grid is shown; with gaps
    // the array would have to be sized by points().
    std::vector<int32_t> cls(big.positions(), 1);
    const std::string path = dir.file("big.autosave.lbl");
    writeFile(path, "old");
    AutosaveWriter::Outcome outcome = AutosaveWriter::Outcome::written;
    AutosaveWriter w([&](AutosaveWriter::Outcome o, const std::string&) { outcome = o; });
    ASSERT_TRUE(w.start(path, big, cls.data(), int(cls.size()), ids));
    EXPECT_FALSE(w.start(path, big, cls.data(), int(cls.size()), ids)) << "one write at a time";
    // cancel() has to return with the write finished and reported, since the outcome and the
    // folder are checked straight away without a wait().
    w.cancel();
    EXPECT_FALSE(w.busy());
    EXPECT_EQ("old", readFile(path));
    EXPECT_EQ(AutosaveWriter::Outcome::cancelled, outcome);
    EXPECT_TRUE(w.takeWritten().empty());
    int temps = 0;
    // Adds one for each file name containing ".tmp", whatever the rest of the name is.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        temps += e.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(0, temps) << "no temporary file is left";

    // And it writes again afterwards.
    std::vector<int32_t> small = {0, 1, 2, 0, 1, 1, 0, 2, 1, 0};
    // The same path is used again, so this also shows that the cancelled write does not stand in
    // the way of a later one to that file.
    ASSERT_TRUE(w.start(path, grid, small.data(), int(small.size()), ids));
    w.wait();
    EXPECT_EQ(exported(small), readFile(path));
}

TEST_F(Writer, AWriteRightAfterPrepareWaitsForItInsteadOfBeingRefused)
{
    std::vector<int32_t> cls = {0, 1, 2, 0, 1, 1, 0, 2, 1, 0};
    AutosaveWriter w;
    // The count is far above the ten labels written below, so that the preparation is likely to be
    // still running when start() is called.
    w.prepare(20000000);
    EXPECT_FALSE(w.busy()) << "preparing is no write";
    const std::string path = dir.file("a.lbl");
    ASSERT_TRUE(w.start(path, grid, cls.data(), int(cls.size()), ids));
    w.wait();
    EXPECT_EQ(exported(cls), readFile(path));
}

// The copy is kept between writes and brought up to date with the
// positions written since, told as they are written or given as pending at
// the start; the first one is taken by prepare() while labelling goes on.
// Every file holds the labels as they were at its start.
TEST_F(Writer, TheKeptCopyFollowsTheWrittenPositions)
{
    // All 40,000 positions are shown, so a point's index is also its position and the ranges below
    // can be read as either.
    const ShownMap shown(100, 400, std::vector<bool>(40000, true));
    const int n = shown.points();
    std::vector<int32_t> cls(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        cls[static_cast<std::size_t>(i)] = i % 3;
    // Reads cls when it is called, so it must run before the labels are changed again for the next
    // round.
    auto expected = [&] {
        std::string error;
        const std::string path = dir.file("expected.lbl");
        EXPECT_TRUE(exportLabels(path, shown, cls.data(), n, classes, std::nullopt, error));
        return readFile(path);
    };
    // Changes the labels from from up to but not including to, and records each index. The two
    // belong together: a label changed without being recorded would leave the writer's kept copy
    // out of date.
    auto write = [&](int from, int to, int32_t c, DirtySpans& told) {
        for (int i = from; i < to; ++i) {
            cls[static_cast<std::size_t>(i)] = c;
            told.add(i);
        }
    };
    AutosaveWriter w;
    w.prepare(static_cast<std::size_t>(n), cls.data());
    DirtySpans told;
    write(5, 500, 2, told);  // while the copy may be being taken
    write(39990, 40000, 1, told);
    w.classesWritten(told);
    const std::string path = dir.file("scan.autosave.lbl");
    ASSERT_TRUE(w.start(path, shown, cls.data(), n, ids));
    w.wait();
    EXPECT_TRUE(readFile(path) == expected()) << "after prepare";

    // Cleared so that the next report holds only what was written since the last one.
    told.clear();
    write(1000, 1100, 0, told);
    w.classesWritten(told);
    DirtySpans pending;  // written in a step not yet closed
    write(2000, 2010, 1, pending);
    // Positions 1050 to 1059 were already told with label 0 and now get 2. The file must hold 2,
    // so a position that is both told and pending has to end up with its label as of the start.
    write(1050, 1060, 2, pending);
    ASSERT_TRUE(w.start(path, shown, cls.data(), n, ids, &pending));
    w.wait();
    EXPECT_TRUE(readFile(path) == expected()) << "told and pending";

    // So many that everything is copied again.
    told.clear();
    // With n = 40,000 the limit is 5,001, and the 20,000 positions written next go well past it.
    told.setLimit(n / 8 + 1);
    write(0, n / 2, 2, told);
    w.classesWritten(told);
    ASSERT_TRUE(w.start(path, shown, cls.data(), n, ids));
    w.wait();
    EXPECT_TRUE(readFile(path) == expected()) << "after half of them";

    // Other labels: copied whole.
    std::vector<int32_t> other(cls.size(), 1);
    // The assignment copies the values but keeps separate storage, so expected() describes the
    // labels in other while start() is handed a different address. No changed positions are told
    // here, so a copy that was merely brought up to date would still hold the old labels.
    cls = other;
    ASSERT_TRUE(w.start(path, shown, other.data(), n, ids));
    w.wait();
    EXPECT_TRUE(readFile(path) == expected()) << "another array";
}

TEST_F(Writer, AFailedWriteSaysWhyNamingTheFile)
{
    std::vector<int32_t> cls(10, 0);
    std::string why;
    AutosaveWriter::Outcome outcome = AutosaveWriter::Outcome::written;
    AutosaveWriter w([&](AutosaveWriter::Outcome o, const std::string& y) {
        outcome = o;
        why = y;
    });
    const std::string path = dir.file("no/such/folder/x.lbl");
    // A missing folder does not make start() return false; the failure arrives through the
    // callback as an outcome with a reason.
    ASSERT_TRUE(w.start(path, grid, cls.data(), int(cls.size()), ids));
    w.wait();
    EXPECT_EQ(AutosaveWriter::Outcome::failed, outcome);
    // Position 0 means that the reason begins with the path, not just that it contains it.
    EXPECT_EQ(0u, why.find(path)) << why;
}

TEST(RecoveryPath, BesideTheScanOrInTheDataFolderNamedAfterItsPath)
{
    auto yes = [](const std::string&) { return true; };
    auto no = [](const std::string&) { return false; };
    EXPECT_EQ("/scans/a.ptx.autosave.lbl", recovery::pathFor("/scans/a.ptx", "/data", yes));
    // The slashes become %2F so that the whole path fits in one file name. The percent sign itself
    // becomes %25, which keeps a folder really named with "%2F" apart from an escaped slash.
    EXPECT_EQ("/data/%2Fscans%2F50%25%2Fa.ptx.autosave.lbl", recovery::pathFor("/scans/50%/a.ptx", "/data", no));
    std::string folder;
    // Keeps the folder it is asked about and then answers true through the comma operator; the
    // question must be about the scan's folder, not about the file.
    recovery::pathFor("/scans/a.ptx", "/data", [&](const std::string& f) { return (folder = f), true; });
    EXPECT_EQ("/scans", folder);

    // Too long for one file name: the scan's name and a hash of the whole path.
    const std::string deep = "/" + std::string(200, 'd') + "/" + std::string(100, 'e') + "/scan.ptx";
    const std::string p = recovery::pathFor(deep, "/data", no);
    EXPECT_EQ(0u, p.find("/data/scan.ptx-"));
    // The 6 is the length of "/data/", so the limit applies to the file name alone. The path has
    // 311 characters even before escaping, more than the 255 bytes common file systems allow for a
    // name.
    EXPECT_LE(p.size() - 6, 250u);
    EXPECT_NE(p, recovery::pathFor(deep + "x", "/data", no));

    const std::vector<std::string> both = recovery::candidates("/scans/a.ptx", "/data");
    EXPECT_EQ((std::vector<std::string>{"/scans/a.ptx.autosave.lbl", "/data/%2Fscans%2Fa.ptx.autosave.lbl"}), both);
}

// Sets access and modification time in whole seconds, so the tests don't depend on how quickly the
// files were written. A failed ASSERT_EQ leaves only this helper; the calling test goes on.
void setTime(const std::string& path, time_t t)
{
    utimbuf times{t, t};
    ASSERT_EQ(0, utime(path.c_str(), &times));
}

TEST(RecoveryOffer, TheNewestThatIsNewerThanTheLabelFile)
{
    TempDir dir, data;
    const std::string scan = dir.file("a.ptx"), labels = dir.file("a.ptx.lbl");
    // where[0] is the file beside the scan and where[1] the one in the data folder.
    const std::vector<std::string> where = recovery::candidates(scan, data.path());
    EXPECT_FALSE(recovery::find(scan, data.path(), "").has_value()) << "none written";

    writeFile(where[0], "beside");
    writeFile(labels, "0\n");
    setTime(where[0], 2000);
    setTime(labels, 1000);
    auto offer = recovery::find(scan, data.path(), labels);
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(where[0], offer->path);
    EXPECT_EQ(2000, offer->written.tv_sec);

    // The label file at 3000 is now newer than the recovery file at 2000, so nothing is offered.
    // An empty or missing label path leaves nothing to compare with, and the same file is offered
    // again.
    setTime(labels, 3000);
    EXPECT_FALSE(recovery::find(scan, data.path(), labels).has_value()) << "saved since";
    EXPECT_TRUE(recovery::find(scan, data.path(), "").has_value()) << "no label file";
    EXPECT_TRUE(recovery::find(scan, data.path(), dir.file("missing.lbl")).has_value());

    writeFile(where[1], "in the data folder");
    // At 4000 this one is newer than both the labels at 3000 and the file beside the scan at 2000,
    // so it wins although it comes second among the candidates.
    setTime(where[1], 4000);
    offer = recovery::find(scan, data.path(), labels);
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(where[1], offer->path);

    EXPECT_TRUE(recovery::removeAll(scan, data.path()));
    EXPECT_FALSE(recovery::find(scan, data.path(), "").has_value());
    EXPECT_TRUE(recovery::removeAll(scan, data.path())) << "nothing left to remove is fine";
}

TEST(RecoveryFile, ReadOnlyWhenItFitsTheScan)
{
    TempDir dir;
    const std::string path = dir.file("r.lbl");
    struct Case {
        const char* text;
        bool fits;
        const char* why;  // part of the reason
    };
    const std::vector<Case> cases = {
        {"0\n1 0\n300 0\n-20 0\n", true, ""},
        {"0\n1 0\n300 0\n-20 0\n\n  \n", true, ""},
        {"0\n1 0\n2 0\n", false, "ends after 2 of the scan's 3 grid positions"},
        {"0\n1 0\n2 0\n3 0\n4 0\n", false, "more than the scan's 3 grid positions"},
        {"0\n1 0\n2 x\n3 0\n", false, "line 3: \"x\" is not a label"},
        {"0\n1 0\n2 0\n99999999999 0\n", false, "\"99999999999\" is not a label"},
        {"", false, "empty"},
        {"\x7f" "ELF\x01\x02", false, "ends after 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(path, c.text);
        std::vector<int> ids;
        std::string why;
        EXPECT_EQ(c.fits, recovery::read(path, 3, ids, why));
        if (c.fits) {
            EXPECT_EQ(3u, ids.size());
            // Holds for both fitting cases because they list the same ids; a new fitting case
            // needs 300 at its second position too.
            EXPECT_EQ(300, ids[1]);
        } else {
            EXPECT_NE(std::string::npos, why.find(c.why)) << why;
            EXPECT_EQ(0u, why.find(path)) << "names the file";
        }
    }
    std::vector<int> ids;
    std::string why;
    EXPECT_FALSE(recovery::read(dir.file("missing"), 3, ids, why));

    writeFile(dir.file("r.lbl.bad"), "older bad one");
    EXPECT_EQ(path + ".bad", recovery::setAside(path));
    // The loop reused one path, so the file set aside holds the text of the last case, and it has
    // replaced the older bad one. The literal is in two parts because E is a hex digit and would
    // otherwise be read as part of the \x7f escape.
    EXPECT_EQ("\x7f" "ELF\x01\x02", readFile(path + ".bad"));
    EXPECT_FALSE(testsupport::readFile(path).size());
}

TEST(RecoveryFile, IdsBecomeTheClassIndicesOfTheShownPoints)
{
    classify classes;
    classes.addClass("ground", 1, 1, 1, 1);
    classes.addClass("wall", 2, 2, 2, 300);
    classes.addClass("none", 3, 3, 3, -20);
    const ShownMap grid = grid10();
    // One id per position, hidden ones included: the -20 at positions 2 and 7 is skipped. The 77
    // at position 5 belongs to point 4 and to no class, and comes out as index 2, the class named
    // none.
    const std::vector<int> ids = {300, 1, -20, 1, 1, 77, 300, -20, -20, 1, 300, 300};
    // Filled with -5, which is no class index, so a point that was left unset would show up in the
    // comparison.
    std::vector<int32_t> cls(10, -5);
    Capture out(1);
    recovery::classIndices(ids, grid, classes, cls.data(), int(cls.size()));
    const std::string said = out.finish();
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 0, 2, 1, 2, 0, 1, 1}), cls);
    EXPECT_EQ("NO NAME FOUND!! getIdxById id was 77\n", said) << "an unknown id is reported once";
}

}  // namespace
