// PTX files written by real scanners and tools.
#include "scan/ptx.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using testsupport::Capture;

// Reads scan files kept in a real-scan folder and checks the result against facts recorded here
// and in that folder's README.md. One test parses the table there and holds each listed file to
// its size, valid count, kind and warning text; others compare chosen points, or write a scan out
// and read it back. Paths come from testsupport, whose failure messages are tested too. Output is
// captured while files are read, so a warning can be compared as text.
int count_valid(const ptx_master& s)
{
    int n = 0;
    for (int i = 0; i < s.npts(); ++i)
        n += s.get_pt(i)->valid;
    return n;
}

// EXPECT_NONFATAL_FAILURE passes only if its statement records exactly one non-fatal failure
// containing the given text, so a missing folder must not also be reported as a missing file.
TEST(RealScans, AMissingFolderOrFileFailsNamingThePath)
{
    testsupport::TempDir dir;
    const std::string gone = dir.file("gone");
    EXPECT_NONFATAL_FAILURE(testsupport::realScanIn(gone, "a.ptx"), "real-scan folder not found: " + gone);
    EXPECT_NONFATAL_FAILURE(testsupport::realScanIn(dir.path(), "a.ptx"), "real scan not found: " + dir.file("a.ptx"));
    testsupport::writeFile(dir.file("a.ptx"), "0\n0\n");
    EXPECT_EQ(dir.file("a.ptx"), testsupport::realScanIn(dir.path(), "a.ptx"));
}

// One row of the table in the folder's README: what each file holds.
struct table_row {
    std::string name;
    int rows = 0, cols = 0;
    int fields = 0;
    int valid = 0;
};

// The rows of the README table whose first cell names a file in backticks;
// the numbers are the leading integers of their cells ("25 x 32, then ...").
std::vector<table_row> readme_table(const std::string& readme)
{
    std::vector<table_row> rows;
    std::istringstream in(testsupport::readFile(readme));
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 can match only at the start, so lines that do not open a file row
        // are skipped.
        if (line.rfind("| `", 0) != 0)
            continue;
        std::vector<std::string> cells;
        // Without its leading bar the line splits with the file name in cells[0]; otherwise every
        // index would be one off.
        std::istringstream cellsIn(line.substr(1));
        std::string cell;
        while (std::getline(cellsIn, cell, '|'))
            cells.push_back(cell);
        if (cells.size() < 5)
            continue;
        table_row r;
        // For " `a.ptx` " a is 1 and b is 7, so the five characters from index 2 are taken: a.ptx.
        const std::size_t a = cells[0].find('`'), b = cells[0].rfind('`');
        r.name = cells[0].substr(a + 1, b - a - 1);
        std::sscanf(cells[2].c_str(), " %d x %d", &r.rows, &r.cols);
        std::sscanf(cells[3].c_str(), " %d", &r.fields);
        std::sscanf(cells[4].c_str(), " %d", &r.valid);
        rows.push_back(r);
    }
    return rows;
}

TEST(RealScans, EveryFileOfTheTableWithItsLicenceAndCounts)
{
    const std::string folder = testsupport::realScanFolder();
    const std::vector<table_row> table = readme_table(testsupport::realScanPath("README.md"));
    // A reworded table could parse to no rows and leave the loop nothing to check; the fixed count
    // prevents that.
    ASSERT_EQ(3u, table.size()) << folder << "/README.md";
    for (const char* licence : {"LICENSE-pdal.md", "LICENSE-libptx.md"})
        EXPECT_NE("", testsupport::readFile(testsupport::realScanPath(licence))) << licence;
    // libptx_points.ptx holds a second scan of 10 x 9 points after the first:
    // the first is read and the rest is reported.
    const std::map<std::string, long long> left_after_first = {{"libptx_points.ptx", 2 + 28 + 10 * 9 * 7}};
    for (const table_row& r : table) {
        SCOPED_TRACE(r.name);
        const std::string path = testsupport::realScanPath(r.name);
        // Seven or more fields mean kind 0, which must open as color_ptx; fewer mean 1, which must
        // not.
        const int kind = r.fields >= 7 ? 0 : 1;
        Capture out(1), err(2);
        EXPECT_EQ(kind, ptx_type(path));
        std::unique_ptr<ptx_master> s(ptx_master::openptx(path.c_str()));
        // Taken before the null check on s, so a file that fails to open still has its message
        // compared.
        const std::string warned = err.finish();
        const auto left = left_after_first.find(r.name);
        if (left == left_after_first.end())
            EXPECT_EQ("", warned);  // read whole, no warning
        else
            EXPECT_EQ(path + ": " + std::to_string(left->second) +
                          " numbers left after the last grid point: the file may hold more scans, or the kind of "
                          "scan may be wrong\n",
                      warned);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(r.rows, s->rows);
        EXPECT_EQ(r.cols, s->cols);
        EXPECT_EQ(r.valid, count_valid(*s));
        EXPECT_EQ(kind == 0, dynamic_cast<color_ptx*>(s.get()) != nullptr);
    }
}

TEST(RealScans, ValuesOfTheFirstPoints)
{
    Capture out(1);
    inten_ptx s;
    ASSERT_EQ(1, s.read_ptx(testsupport::realScanPath("pdal_no-color.ptx")));
    // Exact equality needs double coordinates: floats near 637012 are 0.0625 apart and cannot hold
    // 637012.24.
    EXPECT_EQ(637012.24, s.get_pt(0)->x);
    EXPECT_EQ(849028.31, s.get_pt(0)->y);
    EXPECT_EQ(431.66, s.get_pt(0)->z);
    EXPECT_EQ(0.034912f, s.intensity[0]);

    color_ptx c;
    ASSERT_EQ(1, c.read_ptx(testsupport::realScanPath("pdal_complex-transform.ptx")));
    // The empty cells are "0 0 0 0.500000 0 0 0"; the header's transform is ignored.
    EXPECT_FALSE(c.get_pt(0)->valid);
    EXPECT_EQ(-0.005630, c.get_pt(4)->x);
    // Zeros differ from all three expected values, so a get_color that writes nothing fails.
    unsigned char r = 0, g = 0, b = 0;
    c.get_color(4, r, g, b);
    EXPECT_EQ(33, r);
    EXPECT_EQ(38, g);
    EXPECT_EQ(24, b);
}

TEST(RealScans, ColourRoundTrip)
{
    testsupport::TempDir dir;
    Capture out(1);
    color_ptx a;
    ASSERT_EQ(1, a.read_ptx(testsupport::realScanPath("libptx_points.ptx")));
    ASSERT_EQ(0, a.write_ptx(dir.file("a.ptx")));
    color_ptx b;
    ASSERT_EQ(1, b.read_ptx(dir.file("a.ptx")));
    ASSERT_EQ(0, b.write_ptx(dir.file("b.ptx")));
    EXPECT_EQ(testsupport::readFile(dir.file("a.ptx")), testsupport::readFile(dir.file("b.ptx")));
    // Equal files alone would not show colour lost in the first write, since both come after it;
    // a.rgb was read from the source itself.
    EXPECT_EQ(a.rgb, b.rgb);
    EXPECT_EQ(673, count_valid(b));
}

}  // namespace
