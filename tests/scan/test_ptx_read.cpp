// Reading PTX text: records, validity, access forms, and what bad files give.
#include "scan/ptx.h"
#include "tests/scan/scanfiles.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using testsupport::Capture;
using testsupport::TempDir;

// Checks the PTX readers by writing small scan files into a temporary folder, reading them
// directly or through openptx, and comparing the records, return values and captured output.
// Reading has two stages, and the tests treat them differently: the header must give a usable grid
// or nothing is loaded, while a problem among the points costs only the records from there on.
// Descriptor 1 captures progress lines, descriptor 2 errors and warnings. Each test runs on a
// fresh fixture and so on its own TempDir.
class PtxRead : public ::testing::Test {
protected:
    // Returns the full path because the tests need it twice: to read the file and to build the
    // expected messages, which contain it. Loops over cases reuse one name, so each call has to
    // replace the text of the one before.
    std::string put(const std::string& name, const std::string& text)
    {
        const std::string path = dir.file(name);
        testsupport::writeFile(path, text);
        return path;
    }
    TempDir dir;
};

// A record is valid when at least one coordinate differs from 0. The fourth number has no say: "0
// 0 0.001 0" is a point, "0 -0 0 5" is not. The rows also pin the accepted number forms: a leading
// plus, hexadecimal floats (0x1p1 is 1 x 2 = 2), exponents in either case, a bare decimal point
// and inf.
TEST_F(PtxRead, ValidityRuleAndValues)
{
    struct row {
        const char* line;
        double x, y, z;
        bool valid;
    };
    const row rows[] = {
        {"0 0 0 0", 0, 0, 0, false},
        {"0 0 0.001 0", 0, 0, 0.001, true},
        {"0 -0 0 5", 0, 0, 0, false},  // -0 compares equal to 0
        {"+1.5 0x1p1 -2 0.25", 1.5, 2, -2, true},
        {"1e-3 2E2 -.5 1", 0.001, 200, -0.5, true},
        {"inf 1 2 3", HUGE_VAL, 1, 2, true},
    };
    std::vector<std::string> lines;
    for (const row& r : rows)
        lines.push_back(r.line);
    // Kept out of rows because NaN is unequal to itself, so EXPECT_EQ on x would fail even for a
    // correct read. It becomes point 6, and the 7 rows given in the header include it.
    lines.push_back("nan 0 0 0");
    const std::string path = put("v.ptx", scanfiles::ptx(7, 1, lines));
    ptx_master s;
    ASSERT_EQ(1, s.read_ptx(path));
    EXPECT_TRUE(s.loaded);
    EXPECT_TRUE(s.in_memory);
    EXPECT_EQ(path, s.fname);
    ASSERT_EQ(7, s.npts());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(rows[i].line);
        const point* p = s.get_pt(i);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(rows[i].x, p->x);
        EXPECT_EQ(rows[i].y, p->y);
        EXPECT_EQ(rows[i].z, p->z);
        EXPECT_EQ(rows[i].valid, p->valid);
        // The plain kind reports zeros here even for the lines whose fourth number is 5 or 0.25.
        EXPECT_EQ((std::array<double, 3>{0, 0, 0}), s.extra(int(i)));
    }
    EXPECT_TRUE(std::isnan(s.get_pt(6)->x));
    EXPECT_TRUE(s.get_pt(6)->valid);  // not-a-number counts as a return
}

// Points are stored row by row, so the index is row * cols + col: with 3 columns, (1, 2) is 1 * 3
// + 2 = 5. Comparing addresses instead of values shows that the forms hand out the record in pts
// itself, not a copy.
TEST_F(PtxRead, AccessFormsShareTheScansRecords)
{
    const std::string path =
        put("a.ptx", scanfiles::ptx(2, 3, {"1 2 3 0", "0 0 0 0", "4 5 6 0", "7 8 9 0", "0 0 0 0", "1 1 1 0"}));
    ptx_master s;
    ASSERT_EQ(1, s.read_ptx(path.c_str()));
    EXPECT_EQ(s.get_pt(5), s.get_pt(1, 2));
    EXPECT_EQ(s.get_pt(5), s[5]);
    EXPECT_EQ(s.get_pt(5), s(1, 2));
    EXPECT_EQ(&s.pts[3], s.get_pt(3));
    // Six points have the indices 0 to 5, so both ends are tried; (2, 0) maps to 2 * 3 + 0 = 6,
    // one past the last.
    EXPECT_EQ(nullptr, s.get_pt(6));
    EXPECT_EQ(nullptr, s.get_pt(-1));
    EXPECT_EQ(nullptr, s(2, 0));

    // Starts as some non-null address, so that a null further down can only come from get_pt. It
    // must not be read through until get_pt has replaced it.
    double* p = reinterpret_cast<double*>(&s);
    // (1, 0) is index 3, the record 7 8 9. The pointer lands on its x, and p[1] and p[2] then
    // reach y and z, so the three must stay adjacent doubles in that order.
    s.get_pt(1, 0, p);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(&s.get_pt(3)->x, p);
    EXPECT_EQ(8, p[1]);
    EXPECT_EQ(9, p[2]);
    s.get_pt(0, 1, p);
    EXPECT_EQ(nullptr, p);  // no return there
    // The call before left p null; without a new start value the next check would pass even if
    // get_pt did nothing.
    p = reinterpret_cast<double*>(&s);
    s.get_pt(2, 0, p);
    EXPECT_EQ(nullptr, p);  // index npts

    char label = 7;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            // Set again for each cell, or the -20 from the previous cell would hide a call that
            // writes nothing.
            label = 7;
            s.get_label(r, c, label);
            EXPECT_EQ(-20, label);
        }
    // A plain scan has no colours to give, so get_color leaves the caller's values as they were,
    // in the index form and in the row and column form.
    unsigned char rgb[3] = {1, 2, 3};
    s.get_color(0, rgb[0], rgb[1], rgb[2]);
    s.get_color(1, 1, rgb[0], rgb[1], rgb[2]);
    EXPECT_EQ(1, rgb[0]);
    EXPECT_EQ(3, rgb[2]);
    // -1 is the plain kind's refusal, distinct from the 0 and 1 with which the other kinds report
    // a written and a failed file.
    EXPECT_EQ(-1, s.write_ptx(dir.file("plain-out.ptx")));
    EXPECT_FALSE(file_exists(dir.file("plain-out.ptx")));
}

// The two lines hold 14 numbers, and the 2 points take 4 each: 1 2 3 0.5, then 10 20 30 0, whose
// last number is already the first of the second line. The other 6 reach no point.
TEST_F(PtxRead, TextConstructorReadsPlainAlsoForKinds)
{
    const std::string path = put("c.ptx", scanfiles::ptx(1, 2, {"1 2 3 0.5 10 20 30", "0 0 0 0 0 0 0"}));
    ptx_master s(path, true);
    EXPECT_TRUE(s.loaded);
    EXPECT_EQ(2, s.npts());
    // A seven-field line read four numbers at a time: the plain reader keeps
    // reading whitespace-separated numbers whatever the line breaks.
    EXPECT_EQ(1, s.get_pt(0)->x);
    EXPECT_EQ(10, s.get_pt(1)->x);
    EXPECT_EQ(30, s.get_pt(1)->z);
}

// The expected levels are 254 times the intensity, cut toward zero and reduced to the low eight
// bits. So 0.1 gives 25.4 and then 25, 2 gives 508 - 256 = 252, and -0.5 gives -127 + 256 = 129.
TEST_F(PtxRead, IntensityAndGrey)
{
    struct grey {
        const char* value;
        unsigned char level;
    } cases[] = {{"1", 254}, {"0.5", 127}, {"0", 0}, {"0.1", 25}, {"-0.5", 129}, {"2", 252}, {"0.999999", 253}};
    std::vector<std::string> lines;
    for (const grey& g : cases)
        lines.push_back(std::string("1 1 1 ") + g.value);
    const std::string path = put("i.ptx", scanfiles::ptx(1, int(lines.size()), lines));
    inten_ptx s;
    ASSERT_EQ(1, s.read_ptx(path));
    ASSERT_EQ(lines.size(), s.intensity.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].value);
        // Intensities are kept as float, so the expected value needs the same narrowing; 0.1 as a
        // double would not compare equal.
        EXPECT_EQ(float(std::strtod(cases[i].value, nullptr)), s.intensity[i]);
        // 9 is none of the expected levels, so a component that get_color fails to set shows up.
        unsigned char r = 9, g = 9, b = 9;
        s.get_color(0, int(i), r, g, b);
        EXPECT_EQ(cases[i].level, r);
        EXPECT_EQ(r, g);
        EXPECT_EQ(r, b);
    }
}

// Each component is cut toward zero first and then taken modulo 256: 255.9 gives 255, 256 gives 0,
// 300 gives 44, 70000 - 273 * 256 gives 112, -1 gives 255, and -255.5 becomes -255 and then 1.
TEST_F(PtxRead, ColourComponentsKeepTheirLowEightBits)
{
    const std::string path = put("rgb.ptx", scanfiles::ptx(2, 2, {"1 0 0 0.2 255 255.9 256", "1 0 0 0.2 -1 300 0",
                                                                  "1 0 0 0.2 70000 -255.5 44.999",
                                                                  "0 0 0 0.5 0 0 0"}));
    const unsigned char want[4][3] = {{255, 255, 0}, {255, 44, 0}, {112, 1, 44}, {0, 0, 0}};
    color_ptx s;
    Capture out(1);
    ASSERT_EQ(1, s.read_ptx(path));
    EXPECT_EQ("reading a color ptx\n", out.finish());
    for (int i = 0; i < 4; ++i) {
        unsigned char rgb[3] = {7, 7, 7};
        s.get_color(i / 2, i % 2, rgb[0], rgb[1], rgb[2]);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(want[i][k], rgb[k]) << "point " << i << " component " << k;
    }
    // Intensity 0.5 does not make a point of 0 0 0; the coordinates alone decide, as in the plain
    // kind.
    EXPECT_FALSE(s.get_pt(3)->valid);
}

TEST_F(PtxRead, MissingFileLeavesAnEmptyScan)
{
    const std::string path = dir.file("nope.ptx");
    // Held through the base class, so each kind's own reader runs only because read_ptx dispatches
    // on the object's type.
    struct reader {
        const char* name;
        std::unique_ptr<ptx_master> scan;
    };
    reader readers[] = {{"plain", std::make_unique<ptx_master>()},
                        {"intensity", std::make_unique<inten_ptx>()},
                        {"colour", std::make_unique<color_ptx>()},
                        {"labelled", std::make_unique<labelled_ptx>()}};
    for (reader& r : readers) {
        SCOPED_TRACE(r.name);
        Capture err(2);
        EXPECT_EQ(0, r.scan->read_ptx(path));
        EXPECT_EQ("Could not open " + path + " for reading\n", err.finish());
        EXPECT_FALSE(r.scan->loaded);
        EXPECT_EQ(0, r.scan->rows);
        EXPECT_EQ(0, r.scan->cols);
        // The name is recorded even though the open failed, while loaded and the sizes stay at
        // their empty values.
        EXPECT_EQ(path, r.scan->fname);
    }
    Capture err(2);
    EXPECT_EQ(0, ptx_master::get_npts(path));
    EXPECT_EQ("Could not open " + path + " for reading\n", err.finish());
}

TEST_F(PtxRead, UnusableHeadersAreRefusedEverywhere)
{
    const std::string pose = scanfiles::plain_pose();
    struct bad_header {
        const char* what;
        std::string text;
        const char* problem;
    };
    // The texts pin which check speaks. 99999999999 is above the int limit of 2147483647 and so
    // out of range, but a negative count of any length is called negative. 100000 x 100000
    // overflows, whereas 40000 x 50000 = 2000000000 still fits and is stopped by the file size:
    // the 17 bytes include the line break that ends the pose, and four one-digit numbers with
    // separators take 8, so 17 / 8 allows 2 points.
    const bad_header cases[] = {
        {"empty file", "", "the file ends before rows (line 1)"},
        {"rows not a number", "abc\n2\n" + pose + "1 1 1 1\n", "rows \"abc\" (line 1) is not an integer"},
        {"cols not an integer", "2\n2.5\n" + pose, "cols \"2.5\" (line 2) is not an integer"},
        {"negative rows", "-3\n4\n" + pose, "rows is negative (-3)"},
        {"negative cols", "3\n-4\n" + pose, "cols is negative (-4)"},
        {"rows beyond int", "99999999999\n1\n" + pose, "rows is out of range (99999999999)"},
        {"cols of twenty digits", "2\n10000000000000000000\n" + pose, "cols is out of range (10000000000000000000)"},
        {"rows far below int", "-99999999999999999999\n1\n" + pose, "rows is negative (-99999999999999999999)"},
        {"overflowing grid", "100000\n100000\n" + pose, "rows x cols = 100000 x 100000 does not fit in 32 bits"},
        {"short pose", "1\n1\n0 0 0\n1 0 0\n", "the file ends inside the scanner header (line 4)"},
        {"bad pose", "1\n1\n0 0 0\n1 zero 0\n", "scanner header value \"zero\" (line 4) is not a number"},
        {"far too many points", "40000\n50000\n" + pose + "1 2 3 4\n5 6 7 8\n",
         "rows x cols = 40000 x 50000 = 2000000000 points, but the 17 bytes after the header can hold at most 2"},
    };
    for (const bad_header& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = put("bad.ptx", c.text);
        const std::string message = path + ": cannot read the PTX header: " + c.problem + "\n";
        {
            inten_ptx s;
            Capture err(2);
            EXPECT_EQ(0, s.read_ptx(path));
            EXPECT_EQ(message, err.finish());
            EXPECT_FALSE(s.loaded);
            EXPECT_EQ(0, s.npts());
            EXPECT_EQ(0u, s.pts.capacity());  // nothing of the promised size was allocated
            EXPECT_TRUE(s.intensity.empty());
        }
        for (const char* lbl : {static_cast<const char*>(nullptr), "any.lbl"}) {
            Capture out(1), err(2);
            ptx_master* s = ptx_master::openptx(path.c_str(), lbl);
            EXPECT_EQ(nullptr, s) << (lbl ? "with" : "without") << " a label file name";
            // Does nothing for the expected null; it frees the scan if the check above has failed.
            delete s;
            // Searched for, not compared whole, so that openptx may print more than the header
            // message.
            EXPECT_NE(std::string::npos, err.finish().find(message));
        }
    }
}

// Zero rows or columns is a scan with nothing in it, not an error. openptx returns a loaded object
// without a warning, where a refused header gives null, so callers can tell the two apart. The
// file size check has to let zero points through although no point line follows the pose.
TEST_F(PtxRead, EmptyGridIsAValidScan)
{
    for (const char* size : {"0\n5\n", "5\n0\n", "0\n0\n"}) {
        SCOPED_TRACE(size);
        const std::string path = put("empty.ptx", size + std::string(scanfiles::plain_pose()));
        Capture out(1), err(2);
        std::unique_ptr<ptx_master> s(ptx_master::openptx(path.c_str()));
        EXPECT_EQ("", err.finish());
        ASSERT_NE(nullptr, s);
        EXPECT_TRUE(s->loaded);
        EXPECT_EQ(0, s->npts());
        EXPECT_EQ(nullptr, s->get_pt(0));
    }
}

// Reading stops at a missing or malformed number: that record and every
// later one are empty, with a warning naming the file and the line.
TEST_F(PtxRead, ReadingStopsAtTheFirstProblem)
{
    struct stop_case {
        const char* what;
        std::vector<std::string> lines;
        // Index of the first record lost; those before it must survive in full.
        int first_empty;
        const char* warning;
    };
    const stop_case cases[] = {
        {"file ends inside a point", {"1 1 1 0.5", "2 2 2 0.5", "3 3 3 0.5", "4 4"}, 3,
         "reading stopped at line 14: the file ends; grid points 3 to 3 are left empty"},
        {"file ends after a point", {"1.000000000000 1.000000000000 1.000000000000 0.5", "2 2 2 0.5"}, 2,
         "reading stopped at line 12: the file ends; grid points 2 to 3 are left empty"},
        {"word in a point", {"1 1 1 0.5", "2 2 abc 0.5", "3 3 3 0.5", "4 4 4 0.5"}, 1,
         "reading stopped at line 12: \"abc\" is not a number; grid points 1 to 3 are left empty"},
        {"number glued to text", {"1 1 1 0.5", "2 2 2 0.5", "3 3 3 0.5x", "4 4 4 0.5"}, 2,
         "reading stopped at line 13: \"0.5x\" is not a number; grid points 2 to 3 are left empty"},
        {"comma decimal", {"1,5 1 1 0.5", "2 2 2 0.5", "3 3 3 0.5", "4 4 4 0.5"}, 0,
         "reading stopped at line 11: \"1,5\" is not a number; grid points 0 to 3 are left empty"},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = put("short.ptx", scanfiles::ptx(2, 2, c.lines));
        inten_ptx s;
        Capture err(2);
        // Trouble among the points is a warning and not a failure: the scan counts as loaded and
        // both vectors keep the full grid size, so row and column arithmetic still holds for the
        // lost records.
        ASSERT_EQ(1, s.read_ptx(path));
        EXPECT_EQ(path + ": warning: " + c.warning + "\n", err.finish());
        EXPECT_TRUE(s.loaded);
        ASSERT_EQ(4u, s.pts.size());
        ASSERT_EQ(4u, s.intensity.size());
        for (int i = 0; i < 4; ++i) {
            const point& p = s.pts[i];
            if (i < c.first_empty) {
                EXPECT_TRUE(p.valid) << i;
                // Good line i has i + 1 as its x, which also catches records that have slipped by
                // one.
                EXPECT_EQ(i + 1, p.x) << i;
                EXPECT_EQ(0.5f, s.intensity[i]) << i;
            } else {
                // The broken record is emptied too: when the file ends inside point 3, the two 4s
                // already read are dropped.
                EXPECT_FALSE(p.valid) << i;
                EXPECT_EQ(0, p.x) << i;
                EXPECT_EQ(0, p.y) << i;
                EXPECT_EQ(0, p.z) << i;
                EXPECT_EQ(0.0f, s.intensity[i]) << i;
            }
        }
    }
}

// Numbers after the last grid point mean more scans in the file or a scan
// read as the wrong kind; a whole scan says so once, a short one does not.
TEST_F(PtxRead, NumbersAfterTheLastGridPointAreReported)
{
    // Holds 34 numbers: 2 sizes, 4 x 3 + 4 x 4 = 28 for the pose, and 4 for its single point.
    const std::string second_scan = "1\n1\n" + std::string(scanfiles::plain_pose()) + "5 5 5 0.5\n";
    struct left_case {
        const char* what;
        std::string text;
        long long left;  // 0: no message
    };
    // The tab-separated scan has 2 x 7 = 14 numbers, of which an intensity read uses 2 x 4,
    // leaving 6. The short scan writes 1.0 instead of 1 so that its two lines, 32 bytes, are
    // enough for the 3 x 8 that the header check asks for.
    const left_case cases[] = {
        {"exactly the grid", scanfiles::ptx(1, 2, {"1 1 1 0.5", "2 2 2 0.5"}), 0},
        {"trailing blank lines", scanfiles::ptx(1, 2, {"1 1 1 0.5", "2 2 2 0.5", "", "  \t"}), 0},
        {"a second scan", scanfiles::ptx(1, 2, {"1 1 1 0.5", "2 2 2 0.5"}) + second_scan, 34},
        {"one stray number without a line break", scanfiles::ptx(1, 2, {"1 1 1 0.5", "2 2 2 0.5"}) + "7", 1},
        {"a tab-separated colour scan read as intensity",
         scanfiles::ptx(1, 2, {"1\t1\t1\t0.5\t10\t20\t30", "2\t2\t2\t0.5\t10\t20\t30"}), 6},
        {"a short scan", scanfiles::ptx(1, 3, {"1.0 1.0 1.0 0.5", "2.0 2.0 2.0 0.5"}), 0},
    };
    for (const left_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = put("left.ptx", c.text);
        Capture out(1), err(2);
        std::unique_ptr<ptx_master> s(ptx_master::openptx(path.c_str()));
        out.finish();
        const std::string warned = err.finish();
        ASSERT_NE(nullptr, s);
        // This includes the tab-separated colour scan; the next test opens seven numbers separated
        // by spaces, and those are recognised as colour.
        EXPECT_NE(nullptr, dynamic_cast<inten_ptx*>(s.get()));
        const std::string message =
            path + ": " + std::to_string(c.left) +
            " numbers left after the last grid point: the file may hold more scans, or the kind of scan may be wrong\n";
        // The short scan brings its own warning about where reading stopped, so the cases with 0
        // check that this message is absent, not that nothing was printed.
        if (c.left > 0)
            EXPECT_EQ(message, warned);
        else
            EXPECT_EQ(std::string::npos, warned.find("numbers left")) << warned;
        EXPECT_TRUE(s->get_pt(0)->valid);
        EXPECT_EQ(1, s->get_pt(0)->x);
    }
}

// A colour scan opened with a label file is read as a colour scan, seven
// numbers a point: only the label file's problem is reported.
TEST_F(PtxRead, ColourScanReadWithLabelsReportsOnlyTheLabels)
{
    const std::string path = put("c.ptx", scanfiles::ptx(1, 2, {"1 1 1 0.5 10 20 30", "2 2 2 0.5 10 20 30"}));
    const std::string lbl = put("c.lbl", "0\n1 0\nx 0\n");
    Capture out(1), err(2);
    std::unique_ptr<ptx_master> s(ptx_master::openptx(path.c_str(), lbl.c_str()));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ("label_name: " + lbl + "\nreading a color ptx\nloading label file " + lbl + "reading 2 points\n",
              out.finish());
    EXPECT_EQ(lbl + ": warning: reading labels stopped at line 3: \"x\" is not a number; grid points 1 to 1 get -20\n",
              err.finish());
    // Shows the step of seven: taken four numbers at a time, point 1 would start at 10.
    EXPECT_EQ(2.0, s->get_pt(1)->x);
}

// The second line lacks its last number, and a record counts only when all seven are there, so
// point 1 is emptied together with point 2, which has no line at all.
TEST_F(PtxRead, ColourScanStopsLikeTheOthers)
{
    const std::string path = put("cshort.ptx", scanfiles::ptx(1, 3, {"1 1 1 0.5 10 20 30", "2 2 2 0.5 10 20"}));
    color_ptx s;
    Capture out(1), err(2);
    ASSERT_EQ(1, s.read_ptx(path));
    EXPECT_EQ(path + ": warning: reading stopped at line 12: the file ends; grid points 1 to 2 are left empty\n",
              err.finish());
    ASSERT_EQ(3u, s.rgb.size());
    EXPECT_TRUE(s.pts[0].valid);
    EXPECT_EQ(30, s.rgb[0][2]);
    EXPECT_FALSE(s.pts[1].valid);  // its first six numbers were there
    EXPECT_EQ(0, s.rgb[1][0]);
}

// Two lines are enough, since get_npts needs neither pose nor points: 12 x 7 = 84. An unusable
// count gives 0 and the same message as a full read.
TEST_F(PtxRead, GridSizeFromTheHeaderOnly)
{
    const std::string path = put("n.ptx", "12\n7\n");
    EXPECT_EQ(84, ptx_master::get_npts(path));
    const std::string bad = put("nbad.ptx", "12\nseven\n");
    Capture err(2);
    EXPECT_EQ(0, ptx_master::get_npts(bad));
    EXPECT_EQ(bad + ": cannot read the PTX header: cols \"seven\" (line 2) is not an integer\n", err.finish());
}

// The bundled sample is big enough to cross the reader's buffer many times;
// every number must equal what fscanf reads.
TEST_F(PtxRead, SampleMatchesFscanfBitForBit)
{
    const std::string path = testsupport::samplePath("room.ptx");
    scanfiles::ref_scan ref;
    ASSERT_TRUE(scanfiles::read_with_fscanf(path, ref));
    inten_ptx s;
    ASSERT_EQ(1, s.read_ptx(path));
    // The sizes must match before the loop, which uses one index for both scans.
    ASSERT_EQ(ref.rows, s.rows);
    ASSERT_EQ(ref.cols, s.cols);
    ASSERT_EQ(ref.pts.size(), s.pts.size());
    for (std::size_t i = 0; i < ref.pts.size(); ++i) {
        // Comparing bytes tells 0 from -0, which == would not. It covers x, y and z in one call
        // and so needs them adjacent in both records.
        ASSERT_EQ(0, std::memcmp(&ref.pts[i].x, &s.pts[i].x, 3 * sizeof(double))) << "point " << i;
        ASSERT_EQ(ref.pts[i].valid, s.pts[i].valid) << "point " << i;
        ASSERT_EQ(float(ref.fourth[i]), s.intensity[i]) << "point " << i;
    }
}

}  // namespace
