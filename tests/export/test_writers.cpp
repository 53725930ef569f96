// Every writer against the independent readers: each shown point comes back
// with its position, intensity, colour, class id and grid place.
#include "export/exportformat.h"
#include "export/laswriter.h"
#include "export/plywriter.h"
#include "export/progressline.h"
#include "export/textwriter.h"
#include "tests/support/exportreaders.h"
#include "tests/export/shownfixture.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace {

using namespace exporttest;
using ptxexport::Format;
using ptxexport::WriteReport;
using testsupport::Capture;
using testsupport::TempDir;

// One fixture to run through a writer; forEveryCase puts the name in the trace, so a failure tells
// which case it came from.
struct Case {
    const char* name;
    Fixture fixture;
};

// Small and big grids (several blocks), colour and not, a georeferenced
// one, an empty grid and one that shows nothing.
std::vector<Case> cases()
{
    std::vector<Case> c;
    c.push_back({"intensity", randomFixture(7, 9, false, 1)});
    c.push_back({"colour", randomFixture(11, 5, true, 2)});
    c.push_back({"georeferenced", randomFixture(6, 8, false, 3, 637012.24, 849028.31, 431.66)});
    c.push_back({"several blocks", randomFixture(211, 397, true, 4)});
    c.push_back({"empty grid", randomFixture(0, 0, false, 5)});
    Fixture none = randomFixture(4, 4, false, 6);
    // Showing nothing takes both steps: classIdx has one entry for each shown point, so it must be
    // emptied when the shown flags are cleared, or the two would no longer match.
    none.shown.assign(none.shown.size(), false);
    none.classIdx.clear();
    c.push_back({"nothing shown", none});
    return c;
}

// Writes fx into dir under the format's own extension and gives back the file's bytes. Standard
// error is captured until the function returns.
std::string writeFile(Format f, const TempDir& dir, const Fixture& fx, WriteReport& report)
{
    const std::string path = dir.file(std::string("out") + ptxexport::extension(f));
    Capture err(2);  // the LAS notes on classes without a byte
    // EXPECT and not ASSERT, because a fatal assertion can't return from a function that has a
    // result. A failed write is recorded and the read below still runs.
    EXPECT_TRUE(ptxexport::writeExport(f, path, fx.view(), report)) << report.error;
    return testsupport::readFile(path);
}

// Writes each case's fixture in format f and hands the file's bytes to
// check with the points the file must hold, in order; a check that fails
// fatally ends its case only.
template <class Check> void forEveryCase(Format f, Check check)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteReport report;
        const std::string bytes = writeFile(f, dir, c.fixture, report);
        const std::vector<Expected> want = c.fixture.expected();
        // Checked here for each format, so the callbacks only look at the file. The two cases
        // without points must report 0.
        EXPECT_EQ(static_cast<long long>(want.size()), report.points);
        check(c, bytes, want);
    }
}

TEST(PlyWriter, EveryShownPointComesBackExactly)
{
    forEveryCase(Format::Ply, [](const Case& c, const std::string& bytes, const std::vector<Expected>& want) {
        const readers::Ply ply = readers::readPly(bytes);
        ASSERT_EQ("", ply.error);
        std::vector<std::string> layout;
        for (const auto& p : ply.properties)
            layout.push_back(p.type + " " + p.name);
        // The order counts as well as the types: colour, when there is any, goes between intensity
        // and label.
        std::vector<std::string> wantLayout = {"double x", "double y", "double z", "float intensity"};
        if (c.fixture.colour)
            wantLayout.insert(wantLayout.end(), {"uchar red", "uchar green", "uchar blue"});
        wantLayout.insert(wantLayout.end(), {"int label", "int row", "int col"});
        EXPECT_EQ(wantLayout, layout);
        // Fatal, since the loop below indexes ply.rows by the expected points.
        ASSERT_EQ(static_cast<long long>(want.size()), ply.vertices);
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            const Expected& e = want[i];
            auto row = ply.rows[i];
            // The coordinates are stored as doubles, so they are compared without a tolerance,
            // even in the georeferenced case.
            EXPECT_EQ(e.x, row["x"]);
            EXPECT_EQ(e.y, row["y"]);
            EXPECT_EQ(e.z, row["z"]);
            // Intensity is a float in the file. Widening a float to double is exact, so this
            // comparison needs no tolerance either.
            EXPECT_EQ(static_cast<double>(e.intensity), row["intensity"]);
            // The label is the class's id, not its index in the fixture's class list.
            EXPECT_EQ(e.id, row["label"]);
            EXPECT_EQ(e.row, row["row"]);
            EXPECT_EQ(e.col, row["col"]);
            if (c.fixture.colour) {
                EXPECT_EQ(e.rgb[0], row["red"]);
                EXPECT_EQ(e.rgb[1], row["green"]);
                EXPECT_EQ(e.rgb[2], row["blue"]);
            }
        }
        // The classes travel with the file.
        for (const auto& cls : c.fixture.classes)
            EXPECT_NE(std::find(ply.comments.begin(), ply.comments.end(),
                                "class " + std::to_string(cls.id) + " " + cls.name),
                      ply.comments.end())
                << cls.name;
    });
}

TEST(TextWriter, OneLinePerShownPointAsPrintfWritesIt)
{
    forEveryCase(Format::Text, [](const Case&, const std::string& bytes, const std::vector<Expected>& want) {
        std::string error;
        const auto lines = readers::readText(bytes, error);
        ASSERT_EQ("", error);
        ASSERT_EQ(want.size(), lines.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const Expected& e = want[i];
            // Room for the longest output: %f writes the largest double as 309 digits, a point and
            // 6 decimals, 317 characters with a sign. Four of those, the separators and an int
            // stay below 1300.
            char line[1500];
            std::snprintf(line, sizeof line, "%f %f %f %f %d", e.x, e.y, e.z, static_cast<double>(e.intensity), e.id);
            // The text must match printf's to the character; a different rounding or number of
            // decimals fails here.
            EXPECT_EQ(line, lines[i].line) << i;
            // Checks the parsed number too. The tolerance starts at half of the sixth decimal and
            // grows with the size of x: 5e-7 at 0, 5e-6 at 9.
            EXPECT_NEAR(e.x, lines[i].x, 5e-7 * (1 + std::fabs(e.x)));
        }
    });
}

// The 16-bit intensity a LAS record should hold: v is clamped to 0..1, scaled to 65535 and
// rounded, halves upwards. So 0.5 gives 32767.5 and then 32768, 1.5 gives 65535 and -0.2 gives 0.
// Not-a-number gives 0 as well, because std::max keeps its first argument when the comparison is
// false.
uint16_t expectedIntensity(float v)
{
    const double c = std::min(1.0, std::max(0.0, static_cast<double>(v)));
    return static_cast<uint16_t>(std::lround(c * 65535));
}

TEST(LasWriter, EveryShownPointComesBackWithinTheScale)
{
    forEveryCase(Format::Las, [](const Case& c, const std::string& bytes, const std::vector<Expected>& want) {
        const readers::Las las = readers::readLas(bytes);
        ASSERT_EQ("", las.error);
        // Record format 7 is format 6 with colour added, so the fixture's colour flag decides
        // which one is due.
        EXPECT_EQ(c.fixture.colour ? 7 : 6, las.pointFormat);
        ASSERT_EQ(want.size(), las.count);
        ASSERT_EQ(want.size(), las.points.size());
        // Starts inside out, so the first point sets both ends on each axis. With no point these
        // values stay, and the bounds check below compares with 0 instead.
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            const Expected& e = want[i];
            const readers::LasPoint& p = las.points[i];
            // Half a unit of the scale, and what double arithmetic adds at
            // georeferenced magnitudes.
            const double tol = ptxexport::lasScale / 2 + 1e-9;
            EXPECT_NEAR(e.x, p.x, tol);
            EXPECT_NEAR(e.y, p.y, tol);
            EXPECT_NEAR(e.z, p.z, tol);
            // The box is gathered from the positions read back, not from the fixture's, which may
            // differ by half a scale step. That is what lets the bounds be compared exactly below.
            const double v[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], v[a]);
                hi[a] = std::max(hi[a], v[a]);
            }
            EXPECT_EQ(expectedIntensity(e.intensity), p.intensity);
            // The classification is one byte. An id that fits is kept, such as 7; one outside
            // 0..255, such as 300 or -20, becomes 0.
            EXPECT_EQ(e.id >= 0 && e.id <= 255 ? e.id : 0, p.classification);
            EXPECT_EQ(1, p.returnNumber);
            EXPECT_EQ(1, p.returns);
            if (c.fixture.colour) {
                // Multiplying by 257 repeats the byte in both halves of the 16-bit value, so 0
                // stays 0, 128 becomes 32896 and 255 becomes 65535, the full range.
                EXPECT_EQ(e.rgb[0] * 257, p.red);
                EXPECT_EQ(e.rgb[1] * 257, p.green);
                EXPECT_EQ(e.rgb[2] * 257, p.blue);
            }
        }
        // The bounds are those of the coordinates the records give back;
        // with no point they are zero.
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(want.empty() ? 0.0 : lo[a], las.min[a]) << a;
            EXPECT_EQ(want.empty() ? 0.0 : hi[a], las.max[a]) << a;
            // All these cases must fit the default scale; the coarser one has its own test, with
            // points spread further apart.
            EXPECT_EQ(ptxexport::lasScale, las.scale[a]);
        }
    });
}

TEST(LasWriter, HeaderFieldsAndClassRecordsAreExact)
{
    Fixture fx = randomFixture(9, 13, false, 7, 500.0, -300.0, 20.0);
    TempDir dir;
    WriteReport report;
    // The clock is read on both sides of the write, so a run that passes midnight UTC still
    // matches one of the two days.
    const std::time_t before = std::time(nullptr);
    const readers::Las las = readers::readLas(writeFile(Format::Las, dir, fx, report));
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ("", las.error);
    const std::size_t n = fx.expected().size();
    EXPECT_EQ("LASF", las.signature);
    EXPECT_EQ(1, las.major);
    EXPECT_EQ(4, las.minor);
    EXPECT_EQ(375, las.headerSize);
    EXPECT_EQ(16, las.globalEncoding) << "records 6 and up take a WKT coordinate system";
    EXPECT_EQ("ptxlabel", las.software);
    EXPECT_EQ(30, las.recordLength);
    EXPECT_EQ(0u, las.legacyCount) << "the legacy counts are 0 for record formats 6 and up";
    for (uint32_t r : las.legacyByReturn)
        EXPECT_EQ(0u, r);
    // Each point is return 1 of 1, so the first of the 15 counters holds them all and the others
    // stay 0.
    EXPECT_EQ(n, las.byReturn[0]);
    for (int r = 1; r < 15; ++r)
        EXPECT_EQ(0u, las.byReturn[r]);
    EXPECT_EQ(0u, las.waveform);
    EXPECT_EQ(0u, las.firstEvlr);
    EXPECT_EQ(0u, las.evlrCount);
    // The creation day is today's in UTC (day 1 is January 1).
    std::tm a{}, b{};
    gmtime_r(&before, &a);
    gmtime_r(&after, &b);
    EXPECT_TRUE((las.year == a.tm_year + 1900 && las.day == a.tm_yday + 1) ||
                (las.year == b.tm_year + 1900 && las.day == b.tm_yday + 1))
        << las.year << " day " << las.day;
    // The offsets lie in the middle of the box, so the records reach both ends.
    for (int e = 0; e < 3; ++e) {
        // The offset is a whole number, and rounding the middle can push it just outside a narrow
        // box: for 0.6 to 0.8 it would be 1. The margin of 1 allows for that.
        EXPECT_LE(las.min[e] - 1, las.offset[e]);
        EXPECT_GE(las.max[e] + 1, las.offset[e]);
        EXPECT_EQ(las.offset[e], std::round(las.offset[e]));
    }

    // Exactly two records, in this order: the class lookup table, then the text that lists the
    // classes. The checks below index them by position.
    ASSERT_EQ(2u, las.vlrs.size());
    const readers::LasVlr& lookup = las.vlrs[0];
    EXPECT_EQ("LASF_Spec", lookup.user);
    EXPECT_EQ(0, lookup.record);
    // One 16-byte entry for each possible class byte: the class number, then 15 bytes of name.
    // Class 7 starts at byte 112 and its name at 113.
    ASSERT_EQ(256u * 16u, lookup.payload.size());
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        // The cast matters where char is signed: without it, class 200 would read as -56.
        EXPECT_EQ(c, static_cast<unsigned char>(lookup.payload[std::size_t(c) * 16]));
        const std::string name = readers::lasText(lookup.payload, std::size_t(c) * 16 + 1, 15);
        // Only ids that fit in a byte can have a name here. "vegetation-high" is 15 characters
        // long, so it fills its field and leaves no room for a closing null.
        const char* want = c == 1 ? "ground" : c == 2 ? "wall" : c == 7 ? "vegetation-high" : "";
        EXPECT_EQ(want, name);
    }
    const readers::LasVlr& text = las.vlrs[1];
    EXPECT_EQ("LASF_Spec", text.user);
    EXPECT_EQ(3, text.record);
    ASSERT_FALSE(text.payload.empty());
    EXPECT_EQ('\0', text.payload.back()) << "a null-terminated string";
    // All classes are listed here, also those whose id has no place in the table. The newlines
    // around the entry make it a whole line, so "1 ground" can't be found inside "11 ground".
    for (const auto& c : fx.classes)
        EXPECT_NE(std::string::npos, text.payload.find("\n" + std::to_string(c.id) + " " + c.name + "\n")) << c.name;
}

TEST(LasWriter, ClassesWithoutAByteAreClassifiedZeroSaidOncePerClass)
{
    // classIdx holds positions in the class list, not ids. Moving entries from 4 to 3 gives the
    // points of "none" to "far", so only "far" has something to report.
    Fixture fx = randomFixture(20, 20, false, 8);
    // "far" (300) has points, "none" (-20) has none.
    for (int32_t& c : fx.classIdx)
        if (c == 4)
            c = 3;
    TempDir dir;
    WriteReport report;
    Capture err(2);
    ASSERT_TRUE(ptxexport::writeLas(dir.file("a.las"), fx.view(), report)) << report.error;
    const std::string said = err.finish();
    const std::string far = "the points of class far (id 300) are classified 0";
    ASSERT_NE(std::string::npos, said.find(far)) << said;
    // Searches again from one character past the first hit; a second hit would mean the note was
    // repeated, for instance once per point.
    EXPECT_EQ(std::string::npos, said.find(far, said.find(far) + 1)) << "said once";
    EXPECT_EQ(std::string::npos, said.find("none")) << said;
}

TEST(LasWriter, ACoordinateThatIsNoNumberRefusesTheExportNamingThePoint)
{
    // The grid is stored row by row with 4 columns, so index 9 is 2 * 4 + 1: row 2, column 1, both
    // counted from 0.
    Fixture fx = randomFixture(3, 4, false, 9);
    // Row 2, column 1: shown.
    fx.grid[9] = point();
    fx.grid[9].valid = true;
    fx.grid[9].x = std::numeric_limits<double>::quiet_NaN();
    // The random fixture may have left this point out. It then has to be shown, or the writer
    // would have no reason to look at its coordinate.
    if (!fx.shown[9]) {
        // Shown point k sits after the shown ones before it.
        std::size_t k = 0;
        for (std::size_t i = 0; i < 9; ++i)
            k += fx.shown[i];
        fx.shown[9] = true;
        // Adding a shown point needs a class entry at the same rank. If points 0, 3 and 4 are the
        // ones shown before it, k is 3 and the new entry goes in at position 3, leaving the later
        // points with their own classes.
        fx.classIdx.insert(fx.classIdx.begin() + long(k), 0);
    }
    TempDir dir;
    WriteReport report;
    EXPECT_FALSE(ptxexport::writeLas(dir.file("a.las"), fx.view(), report));
    EXPECT_NE(std::string::npos, report.error.find("row 2, column 1")) << report.error;
    // A refused export leaves nothing behind under the requested name.
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.las")));
    // PLY and text hold it as it is.
    EXPECT_TRUE(ptxexport::writePly(dir.file("a.ply"), fx.view(), report)) << report.error;
}

TEST(LasWriter, PointsWiderThanTheRecordsReachGetACoarserScale)
{
    Fixture fx = randomFixture(2, 3, false, 10);
    // LAS records hold coordinates as signed 32-bit steps from the offset. With the offset midway,
    // 300000 is 3e9 steps of 0.0001, beyond the limit of about 2.147e9, but only 3e8 steps of
    // 0.001.
    fx.grid[0].x = -300000;
    fx.grid[1].x = 300000;
    fx.grid[0].valid = fx.grid[1].valid = true;
    // Every point is made shown and valid, so the two extremes surely reach the file; classIdx
    // gets its six entries to match.
    fx.shown.assign(6, true);
    fx.classIdx.assign(6, 0);
    for (point& p : fx.grid)
        p.valid = true;
    TempDir dir;
    WriteReport report;
    Capture err(2);
    ASSERT_TRUE(ptxexport::writeLas(dir.file("a.las"), fx.view(), report)) << report.error;
    EXPECT_NE(std::string::npos, err.finish().find("LAS x is written at a scale of 0.001"));
    const readers::Las las = readers::readLas(testsupport::readFile(dir.file("a.las")));
    ASSERT_EQ("", las.error);
    EXPECT_EQ(0.001, las.scale[0]);
    // The scale is chosen for each axis: the wide x must not cost y its precision. The tolerances
    // below are half a step of each axis's scale.
    EXPECT_EQ(ptxexport::lasScale, las.scale[1]);
    const auto want = fx.expected();
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(want[i].x, las.points[i].x, 0.0005 + 1e-9);
        EXPECT_NEAR(want[i].y, las.points[i].y, 0.00005 + 1e-9);
    }
}

TEST(Writers, AFailedWriteLeavesNoFileAndSaysWhy)
{
    const Fixture fx = randomFixture(120, 150, true, 11);
    for (Format f : {Format::Ply, Format::Las, Format::Text}) {
        SCOPED_TRACE(ptxexport::formatName(f));
        TempDir dir;
        Capture err(2);
        WriteReport report;
        // No such folder.
        EXPECT_FALSE(ptxexport::writeExport(f, dir.file("gone/out"), fx.view(), report));
        // The same report serves all three failures, and each has a different error text, so a
        // message left over from an earlier call would fail the next comparison.
        EXPECT_EQ(std::strerror(ENOENT), report.error);
        EXPECT_EQ(0, report.points);
        // A full disk: writes fail part-way.
        const std::string path = dir.file("out");
        testsupport::writeFile(path, "before");
        bool ok = true;
        // Writing past 20000 bytes fails with EFBIG, so the export breaks off after some of its
        // output has already been written.
        testsupport::underFileSizeLimit(20000, [&] { ok = ptxexport::writeExport(f, path, fx.view(), report); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(std::strerror(EFBIG), report.error);
        EXPECT_EQ("before", testsupport::readFile(path)) << "the file there stays as it was";
        std::vector<std::string> left;
        // Lists the whole folder, so a leftover is found whatever its name.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(std::vector<std::string>{"out"}, left) << "no temporary file is left";
        // A device that is full.
        EXPECT_FALSE(ptxexport::writeExport(f, "/dev/full", fx.view(), report));
        EXPECT_EQ(std::strerror(ENOSPC), report.error);
    }
}

TEST(Writers, ProgressRisesToTheTotal)
{
    const Fixture fx = randomFixture(300, 400, false, 12);
    // Progress counts shown points, not grid cells, so the total is the length of classIdx and not
    // 300 * 400.
    const long long total = static_cast<long long>(fx.classIdx.size());
    for (Format f : {Format::Ply, Format::Las, Format::Text}) {
        SCOPED_TRACE(ptxexport::formatName(f));
        TempDir dir;
        std::vector<long long> seen;
        WriteReport report;
        Capture err(2);
        ASSERT_TRUE(ptxexport::writeExport(f, dir.file("a"), fx.view(), report, [&](long long done, long long of) {
            EXPECT_EQ(total, of);
            // The list has no lock, so the writer must not call back from two threads at once.
            seen.push_back(done);
        }));
        ASSERT_GT(seen.size(), 2u);
        // Equal neighbours pass: progress may repeat a value but not fall back.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(total, seen.back());
    }
}

// Many more blocks than workers and slots: they come out in grid order
// however the workers finish them.
TEST(BlockWriter, BlocksGoOutInGridOrder)
{
    const Fixture fx = randomFixture(211, 397, false, 13);
    const auto view = fx.view();
    const auto blocks = ptxexport::gridBlocks(view, 64);
    // The grid has 211 * 397 = 83767 cells, which makes 1309 blocks of 64 with the last one partly
    // filled.
    ASSERT_GT(blocks.size(), 1000u);
    TempDir dir;
    WriteReport report;
    std::string want = "head\n";
    // The expected counts come from the blocks' own shown ranges, while the callback below counts
    // with forShown, so the two have to agree as well.
    for (std::size_t b = 0; b < blocks.size(); ++b)
        want += std::to_string(b) + " " + std::to_string(blocks[b].endShown - blocks[b].firstShown) + "\n";
    ASSERT_TRUE(ptxexport::writeShown(
        dir.file("blocks"), "head\n", 5, blocks,
        [&](const ptxexport::GridBlock& block, ptxexport::BlockBuffer& buf) {
            long long n = 0;
            ptxexport::forShown(view, block, [&](long long, long long) { ++n; });
            const std::string line = std::to_string(block.first / 64) + " " + std::to_string(n) + "\n";
            // room must come before the copy, as it provides the space, and advance after it, to
            // add the bytes to the block's output.
            std::memcpy(buf.room(line.size()), line.data(), line.size());
            buf.advance(line.size());
        },
        {}, report))
        << report.error;
    EXPECT_EQ(want, testsupport::readFile(dir.file("blocks")));
    // The report counts the shown points of the blocks, although the callback writes just one line
    // per block.
    EXPECT_EQ(static_cast<long long>(fx.classIdx.size()), report.points);
}

TEST(BlockWriter, ABlockThatThrowsEndsTheWriteWithoutAFileOrAHang)
{
    const Fixture fx = randomFixture(211, 397, false, 14);
    const auto view = fx.view();
    const auto blocks = ptxexport::gridBlocks(view, 64);
    TempDir dir;
    WriteReport report;
    EXPECT_THROW(ptxexport::writeShown(
                     dir.file("out"), "", 0, blocks,
                     [&](const ptxexport::GridBlock& block, ptxexport::BlockBuffer& buf) {
                         // Block 300 of 1309 fails, with blocks before and after it still to be
                         // handled. The exception has to reach the caller of writeShown with its
                         // type intact.
                         if (block.first / 64 == 300)
                             throw std::runtime_error("no memory");
                         std::memcpy(buf.room(1), "x", 1);
                         buf.advance(1);
                     },
                     {}, report),
                 std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ProgressLine, OneLineASecondAndNoneWhenNotShown)
{
    // A clock set by hand: the lines read it through the reference, so the test decides when a
    // second has passed.
    double now = 0;
    TempDir dir;
    std::FILE* to = std::fopen(dir.file("log").c_str(), "w+");
    ASSERT_NE(nullptr, to);
    ptxexport::ProgressLine line("exporting out.ply", true, [&] { return now; }, to);
    ptxexport::ProgressLine silent("exporting out.ply", false, [&] { return now; }, to);
    ptxexport::ProgressLine share("reading scan.ptx", true, [&] { return now; }, to);
    for (int step = 1; step <= 25; ++step) {
        // Four steps make a second, and 0.25 adds up without rounding error. Steps 4, 8 and so on
        // to 24 print; step 25 comes only 0.25 s after the last line, so 2500 of 2500 is not
        // printed.
        now += 0.25;
        line(step * 100, 2500);
        silent(step * 100, 2500);
    }
    share(1, 3, nullptr);
    // Closing flushes the log, which must happen before it is read back below.
    std::fclose(to);
    EXPECT_EQ("exporting out.ply: 400 of 2500 points (16%)\n"
              "exporting out.ply: 800 of 2500 points (32%)\n"
              "exporting out.ply: 1200 of 2500 points (48%)\n"
              "exporting out.ply: 1600 of 2500 points (64%)\n"
              "exporting out.ply: 2000 of 2500 points (80%)\n"
              "exporting out.ply: 2400 of 2500 points (96%)\n"
              "reading scan.ptx: 33%\n",
              testsupport::readFile(dir.file("log")));
}

TEST(ExportFormat, NamesAndExtensions)
{
    EXPECT_EQ(Format::Ply, ptxexport::formatNamed("ply"));
    EXPECT_EQ(Format::Las, ptxexport::formatNamed("las"));
    EXPECT_EQ(Format::Text, ptxexport::formatNamed("txt"));
    // A format name has to match exactly, in lower case and without a dot.
    EXPECT_FALSE(ptxexport::formatNamed("PLY"));
    EXPECT_FALSE(ptxexport::formatNamed(".ply"));
    // For a path the case of the extension doesn't matter, and only the last component counts: the
    // dot in a folder's name is passed over, here and in "/a/b.ply/scan".
    EXPECT_EQ(Format::Las, ptxexport::formatOfFile("/a/b.c/scan.LAS"));
    EXPECT_EQ(Format::Text, ptxexport::formatOfFile("scan.txt"));
    EXPECT_FALSE(ptxexport::formatOfFile("/a/b.ply/scan"));
    EXPECT_FALSE(ptxexport::formatOfFile("scan.laz"));
}

}  // namespace
