// Kind detection, openptx, labelled scans and label files.
#include "scan/ptx.h"
#include "tests/scan/scanfiles.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <memory>

namespace {

using testsupport::Capture;

// Each test gets its own temporary directory. put returns the full path, which the expected
// messages repeat word for word.
class PtxKinds : public ::testing::Test {
protected:
    std::string put(const std::string& name, const std::string& text)
    {
        const std::string path = dir.file(name);
        testsupport::writeFile(path, text);
        return path;
    }
    testsupport::TempDir dir;
};

TEST_F(PtxKinds, KindFromTheFirstPointLine)
{
    struct kind_case {
        const char* what;
        std::string first_line;
        bool label_file;
        int kind;
    };
    // Kind 0 is a colour scan, 1 an intensity scan and 2 an intensity scan with a label file
    // beside it. The results follow the number of blanks, not of fields: six fields with a
    // trailing blank have six blanks, as seven fields do, and count as colour. Tabs add nothing,
    // so seven tabbed fields come out as kind 1.
    const kind_case cases[] = {
        {"seven fields", "1 2 3 0.5 1 2 3", false, 0},
        {"seven fields beat a label file", "1 2 3 0.5 1 2 3", true, 0},
        {"eight fields", "1 2 3 0.5 1 2 3 4", false, 0},
        {"four fields", "1 2 3 0.5", false, 1},
        {"four fields and a label file", "1 2 3 0.5", true, 2},
        {"blank before the line break counts", "1 2 3 0.5 ", false, 1},
        {"six fields and a blank", "1 2 3 0.5 1 2 ", false, 0},
        {"tabs do not separate", "1\t2\t3\t0.5\t1\t2\t3", false, 1},
        {"double blanks", "1  2  3  0.5  1  2  3", false, 0},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, because the scan name is the same every time and a label
        // file left from one case would change the kind of the next.
        testsupport::TempDir d;
        const std::string path = d.file("k.ptx");
        testsupport::writeFile(path, scanfiles::ptx(1, 1, {c.first_line}));
        if (c.label_file)
            testsupport::writeFile(path + ".lbl", "0\n1 0\n");
        Capture out(1);
        EXPECT_EQ(c.kind, ptx_type(path));
        EXPECT_EQ("fname: " + path + "\n", out.finish());
    }
    // The header and pose are there but no point line follows. This is no error: the kind falls
    // back to 1.
    const std::string no_points = put("np.ptx", "1\n1\n" + std::string(scanfiles::plain_pose()));
    Capture out(1);
    EXPECT_EQ(1, ptx_type(no_points));
}

TEST_F(PtxKinds, KindOfAMissingFile)
{
    const std::string path = dir.file("missing.ptx");
    Capture out(1), err(2);
    // A scan that cannot be opened gives -1, and the fname line is not printed, so that line also
    // shows that the file was opened.
    EXPECT_EQ(-1, ptx_type(path));
    EXPECT_EQ("", out.finish());
    EXPECT_EQ("Could not open " + path + " for reading\n", err.finish());
}

TEST_F(PtxKinds, FileExistsForAnyEntry)
{
    // A directory and an empty file both count as existing; the function says nothing about
    // whether the entry can be read as a scan.
    EXPECT_TRUE(file_exists(dir.path()));
    EXPECT_TRUE(file_exists(put("f", "")));
    EXPECT_FALSE(file_exists(dir.file("g")));
}

TEST_F(PtxKinds, OpenptxPicksTheKind)
{
    const std::string colour = put("c.ptx", scanfiles::ptx(1, 2, {"1 2 3 0.5 10 20 30", "4 5 6 0.75 40 50 60"}));
    const std::string inten = put("i.ptx", scanfiles::ptx(1, 2, {"1 2 3 0.5", "4 5 6 0.25"}));
    // Same content as the intensity scan above. The label file put beside it is the sole
    // difference, so it alone decides the type of the result.
    const std::string lab = put("l.ptx", scanfiles::ptx(1, 2, {"1 2 3 0.5", "4 5 6 0.25"}));
    put("l.ptx.lbl", scanfiles::labels({3, 4}));
    {
        Capture out(1);
        std::unique_ptr<ptx_master> s(ptx_master::openptx(colour.c_str()));
        EXPECT_EQ("fname: " + colour + "\nreading a color ptx\n", out.finish());
        auto* c = dynamic_cast<color_ptx*>(s.get());
        ASSERT_NE(nullptr, c);
        unsigned char r = 0, g = 0, b = 0;
        // Row 0, column 1 is the second point, whose blue is 60.
        c->get_color(0, 1, r, g, b);
        EXPECT_EQ(60, b);
        // The intensity column stays beside the colour.
        EXPECT_EQ(0.5f, c->intensity[0]);
        EXPECT_EQ(0.75f, c->intensity[1]);
    }
    {
        Capture out(1);
        std::unique_ptr<ptx_master> s(ptx_master::openptx(inten.c_str()));
        EXPECT_EQ("fname: " + inten + "\n", out.finish());
        ASSERT_NE(nullptr, dynamic_cast<inten_ptx*>(s.get()));
        // The first cast alone would not tell a plain intensity scan from a labelled one, so the
        // labelled type is ruled out separately.
        EXPECT_EQ(nullptr, dynamic_cast<labelled_ptx*>(s.get()));
        EXPECT_EQ(0.25f, static_cast<inten_ptx*>(s.get())->intensity[1]);
    }
    {
        Capture out(1);
        std::unique_ptr<ptx_master> s(ptx_master::openptx(lab.c_str()));
        // label_name is printed empty because the caller named no label file; the one used was
        // found beside the scan by adding .lbl to its path.
        EXPECT_EQ("fname: " + lab + "\nlabel_name: \nloading label file " + lab + ".lblreading 2 points\n",
                  out.finish());
        auto* l = dynamic_cast<labelled_ptx*>(s.get());
        ASSERT_NE(nullptr, l);
        EXPECT_EQ("", l->label_name);
        char label = 0;
        l->get_label(0, 1, label);
        EXPECT_EQ(4, label);
    }
}

// Labels never change the kind: a colour scan opened with a label file, or
// with one beside it, stays a colour scan and holds the labels as an
// intensity scan does.
TEST_F(PtxKinds, ColourScansWithLabelsStayColourScans)
{
    // The middle point is all zero, which marks an empty position. It still takes up a grid place,
    // so the third point keeps index 2 and its label.
    const std::string colour =
        put("c.ptx", scanfiles::ptx(1, 3, {"1 2 3 0.5 10 20 30", "0 0 0 0.5 0 0 0", "4 5 6 0.75 40 50 60"}));
    // A copy under another name, because the first scan must have no label file beside it: its
    // labels can then come only from the name passed to openptx.
    const std::string beside = put("b.ptx", testsupport::readFile(colour));
    put("b.ptx.lbl", scanfiles::labels({6, 7, 8}));
    const std::string lbl = put("other.lbl", scanfiles::labels({6, 7, 8}));
    const std::string cmp = put("cmp.lbl", scanfiles::labels({1, 2, 3}));
    struct Case {
        const char* what;
        std::string scan;
        const char* labels;
        std::string printed;
    };
    // The fname line comes from kind detection by ptx_type. It appears when the label file is
    // found beside the scan and is absent when the caller names one.
    const Case cases[] = {
        {"named", colour, lbl.c_str(),
         "label_name: " + lbl + "\nreading a color ptx\nloading label file " + lbl + "reading 3 points\n"},
        {"beside", beside, nullptr,
         "fname: " + beside + "\nlabel_name: \nreading a color ptx\nloading label file " + beside +
             ".lblreading 3 points\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture out(1);
        std::unique_ptr<ptx_master> s(ptx_master::openptx(c.scan.c_str(), c.labels));
        EXPECT_EQ(c.printed, out.finish());
        auto* l = dynamic_cast<labelled_color_ptx*>(s.get());
        ASSERT_NE(nullptr, l);
        // A labelled colour scan is not a labelled_ptx, so code that casts to that type alone
        // misses it. Callers that want labels from either kind have to try both.
        EXPECT_EQ(nullptr, dynamic_cast<labelled_ptx*>(s.get()));
        // The points and colours as without the label file.
        EXPECT_TRUE(l->pts[0].valid);
        EXPECT_FALSE(l->pts[1].valid);
        EXPECT_EQ(4.0, l->pts[2].x);
        unsigned char r = 0, g = 0, b = 0;
        l->get_color(2, r, g, b);
        EXPECT_EQ(40, r);
        EXPECT_EQ(60, b);
        EXPECT_EQ(0.75f, l->intensity[2]);
        char label = 0;
        l->get_label(0, 2, label);
        EXPECT_EQ(8, label);
        // compare loads a second set of labels. getBoth then pairs a point's own label with the
        // compared one, so point 0 gives 6 and 1.
        ASSERT_TRUE(l->compare(cmp));
        EXPECT_EQ(std::make_pair(char(6), char(1)), l->getBoth(0));
        EXPECT_EQ(std::make_pair(char(8), char(3)), l->getBoth(2));
        const std::string written = dir.file("written.lbl");
        ASSERT_EQ(0, l->write_labels(written));
        // Label 7 belongs to the empty middle position and is written as -20.
        EXPECT_EQ(scanfiles::labels({6, -20, 8}), testsupport::readFile(written));
        // This has to come after the labels are written: killing label 8 empties position 2, which
        // would then be written as -20 too.
        l->kill_label(8);
        EXPECT_FALSE(l->pts[2].valid);
        l->get_color(2, r, g, b);
        EXPECT_EQ(40, r) << "the colour stays with its grid position";
        out.finish();
    }
    // An intensity scan with a label file named is the labelled intensity scan.
    const std::string inten = put("i.ptx", scanfiles::ptx(1, 1, {"1 2 3 0.5"}));
    Capture out(1);
    std::unique_ptr<ptx_master> s(ptx_master::openptx(inten.c_str(), lbl.c_str()));
    // The label file holds three ids but the grid has one point, so one label is read and it is
    // the first, 6.
    EXPECT_EQ("label_name: " + lbl + "\nloading label file " + lbl + "reading 1 points\n", out.finish());
    auto* l = dynamic_cast<labelled_ptx*>(s.get());
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0.5f, l->intensity[0]);
    char label = 0;
    l->get_label(0, label);
    EXPECT_EQ(6, label);
}

TEST_F(PtxKinds, OpenptxOfAMissingScan)
{
    const std::string path = dir.file("gone.ptx");
    {
        Capture out(1), err(2);
        // Without a label file name, the failed kind detection leads to a null result.
        EXPECT_EQ(nullptr, ptx_master::openptx(path.c_str()));
        EXPECT_EQ("", out.finish());
        EXPECT_EQ("Could not open " + path + " for reading\n", err.finish());
    }
    {
        // With a label file name the result is an empty labelled scan.
        Capture out(1), err(2);
        std::unique_ptr<ptx_master> s(ptx_master::openptx(path.c_str(), "x.lbl"));
        EXPECT_EQ("label_name: x.lbl\n", out.finish());
        EXPECT_EQ("Could not open " + path + " for reading\n", err.finish());
        ASSERT_NE(nullptr, dynamic_cast<labelled_ptx*>(s.get()));
        // A caller that names a label file gets an object even when the scan is missing, so a null
        // check is not enough there; loaded tells whether anything was read.
        EXPECT_FALSE(s->loaded);
        EXPECT_EQ(0, s->npts());
    }
}

TEST_F(PtxKinds, LabelsKeepTheirLowEightBits)
{
    const std::vector<int> ids = {5, -20, 127, -128, 128, 200, 300, -129, 256, 0};
    // Ids are reduced modulo 256 into the range -128 to 127. So 200 becomes 200 - 256 = -56, 300
    // becomes 300 - 256 = 44, -129 becomes -129 + 256 = 127, and 256 becomes 0.
    const std::vector<int> want = {5, -20, 127, -128, -128, -56, 44, 127, 0, 0};
    std::vector<std::string> lines(ids.size(), "1 1 1 0.5");
    const std::string path = put("l.ptx", scanfiles::ptx(2, 5, lines));
    put("l.ptx.lbl", scanfiles::labels(ids));
    labelled_ptx s;
    Capture out(1);
    ASSERT_EQ(1, s.read_ptx(path));
    ASSERT_EQ(ids.size(), s.labels.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // 99 is not among the wanted labels, so an output that was left alone cannot pass for a
        // correct one.
        char label = 99;
        s.get_label(int(i), label);
        EXPECT_EQ(want[i], label) << ids[i];
        char by_pos = 99;
        // The same label by row and column: with 5 columns, index 7 is row 1, column 2.
        s.get_label(int(i) / 5, int(i) % 5, by_pos);
        EXPECT_EQ(label, by_pos);
    }
    char label = 99;
    // The 2 x 5 grid ends at index 9 and row 1, so index 10 and row 2 are the first values
    // outside. A caller has to set the output beforehand, since nothing else signals the miss.
    s.get_label(10, label);
    EXPECT_EQ(99, label);  // beyond the grid: unchanged
    s.get_label(2, 0, label);
    EXPECT_EQ(99, label);
}

TEST_F(PtxKinds, MissingOrShortLabelFilesGiveNone)
{
    struct label_case {
        const char* what;
        const char* text;  // null: no label file at all
        std::vector<int> want;
        // The text expected after the label file's path, or null where reading must stay silent.
        const char* warning;
    };
    // A label file is one header token followed by pairs of numbers, one pair for each grid point,
    // the id first. A label counts once its whole pair is read: in "half a pair" the 8 is dropped
    // and points 1 and 2 get -20. The lower 32-bit limit is accepted and its low eight bits give
    // 0, while 2147483648 stops the reading. In "longer file" the fourth pair is what leaves 2
    // numbers over.
    const label_case cases[] = {
        {"no file", nullptr, {-20, -20, -20}, "warning: no labels read; all 3 grid points get -20"},
        {"empty file", "", {-20, -20, -20},
         "warning: reading labels stopped at line 1: the file ends; grid points 0 to 2 get -20"},
        {"one pair", "0\n7 0\n", {7, -20, -20},
         "warning: reading labels stopped at line 2: the file ends; grid points 1 to 2 get -20"},
        {"half a pair", "0\n7 0\n8\n", {7, -20, -20},
         "warning: reading labels stopped at line 3: the file ends; grid points 1 to 2 get -20"},
        {"not a number", "0\n7 0\nwall 0\n9 0\n", {7, -20, -20},
         "warning: reading labels stopped at line 3: \"wall\" is not a number; grid points 1 to 2 get -20"},
        {"id beyond 32 bits", "0\n7 0\n10000000000000000000 0\n9 0\n", {7, -20, -20},
         "warning: reading labels stopped at line 3: \"10000000000000000000\" does not fit in 32 bits; grid points 1 "
         "to 2 get -20"},
        {"id just beyond 32 bits", "0\n-2147483648 0\n2147483648 0\n9 0\n", {0, -20, -20},
         "warning: reading labels stopped at line 3: \"2147483648\" does not fit in 32 bits; grid points 1 to 2 get "
         "-20"},
        {"second number beyond 32 bits", "0\n7 0\n8 -99999999999\n9 0\n", {7, -20, -20},
         "warning: reading labels stopped at line 3: \"-99999999999\" does not fit in 32 bits; grid points 1 to 2 "
         "get -20"},
        {"long header token", "0000\n1 0\n2 0\n3 0\n", {1, 2, 3}, nullptr},
        {"longer file", "0\n1 0\n2 0\n3 0\n4 0\n", {1, 2, 3},
         "warning: 2 numbers left after the label of the last of 3 grid points: the label file may be for another "
         "scan"},
    };
    for (const label_case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir d;
        const std::string path = d.file("s.ptx");
        testsupport::writeFile(path, scanfiles::ptx(1, 3, {"1 1 1 0", "2 2 2 0", "3 3 3 0"}));
        const std::string lbl = path + ".lbl";
        if (c.text)
            testsupport::writeFile(lbl, c.text);
        labelled_ptx s;
        Capture out(1), err(2);
        // The return value speaks for the scan, not for the labels: it is 1 even when the label
        // file is missing or broken.
        ASSERT_EQ(1, s.read_ptx(path));
        const std::string printed = out.finish();
        const std::string warned = err.finish();
        // The failure to open goes to standard output, directly after the loading message without
        // a line break. The warning about the labels goes to standard error, hence the two
        // captures.
        EXPECT_EQ(c.text ? "loading label file " + lbl + "reading 3 points\n"
                         : "loading label file " + lbl + "could not open label file " + lbl + "\nreading 3 points\n",
                  printed);
        EXPECT_EQ(c.warning ? lbl + ": " + c.warning + "\n" : std::string(), warned);
        // Kept for the window as printed, without the line break.
        EXPECT_EQ(c.warning ? std::vector<std::string>{lbl + ": " + c.warning} : std::vector<std::string>(),
                  s.warnings);
        // There is one label for each grid point however short the file was, so a valid point
        // index is also a valid label index.
        ASSERT_EQ(3u, s.labels.size());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.want[i], s.labels[i]) << i;
        EXPECT_TRUE(s.pts[2].valid);  // the scan itself is whole
    }
}

TEST_F(PtxKinds, CompareLoadsAndReplacesSecondLabels)
{
    const std::string path = put("s.ptx", scanfiles::ptx(1, 3, {"1 1 1 0", "2 2 2 0", "3 3 3 0"}));
    put("s.ptx.lbl", scanfiles::labels({1, 2, 3}));
    const std::string first = put("first.lbl", scanfiles::labels({4, 5, 300}));
    // Just one pair, so that labels left over from the first comparison would show: position 1
    // must become -20 and not keep the 5.
    const std::string second = put("second.lbl", "0\n7 0\n");
    labelled_ptx s;
    {
        Capture out(1);
        ASSERT_EQ(1, s.read_ptx(path));
    }
    {
        Capture out(1);
        s.compare(first);
        EXPECT_EQ("loading label file " + first, out.finish());
    }
    EXPECT_EQ(std::make_pair(char(1), char(4)), s.getBoth(0));
    // The compared labels are cut to eight bits like the scan's own, so 300 shows as 44.
    EXPECT_EQ(std::make_pair(char(3), char(44)), s.getBoth(2));
    {
        Capture out(1), err(2);
        s.compare(second);
        EXPECT_EQ(second + ": warning: reading labels stopped at line 2: the file ends; grid points 1 to 2 get -20\n",
                  err.finish());
    }
    EXPECT_EQ(std::make_pair(char(1), char(7)), s.getBoth(0));
    EXPECT_EQ(std::make_pair(char(2), char(-20)), s.getBoth(1));
    {
        const std::string missing = dir.file("missing.lbl");
        Capture out(1), err(2);
        // Cleared so that the ENOENT below can only come from the call. compare has to leave errno
        // intact past its own messages for the caller to report the cause.
        errno = 0;
        EXPECT_FALSE(s.compare(missing.c_str()));
        EXPECT_EQ(ENOENT, errno);
        EXPECT_EQ("loading label file " + missing + "could not open label file " + missing + "\n", out.finish());
        EXPECT_EQ("", err.finish());
    }
    // These are the labels of the second comparison. The old set is replaced once the new file has
    // been opened, not before.
    EXPECT_EQ((std::vector<char>{7, -20, -20}), s.cmp_labels) << "a failed comparison changes nothing";
}

TEST_F(PtxKinds, KillLabelEmptiesThoseRecords)
{
    const std::string path =
        put("k.ptx", scanfiles::ptx(2, 2, {"1 1 1 0", "2 2 2 0", "0 0 0 0", "4 4 4 0"}));
    // Label 5 is at both ends of the grid, so one call has to empty two records, and -20 is at the
    // all-zero position.
    put("k.ptx.lbl", scanfiles::labels({5, 6, -20, 5}));
    labelled_ptx s;
    Capture out(1);
    ASSERT_EQ(1, s.read_ptx(path));
    s.kill_label(-20);  // only the empty position has -20
    // Three valid records remain, so killing the label of an empty position takes no real point
    // with it.
    EXPECT_EQ(3, int(s.pts[0].valid) + s.pts[1].valid + s.pts[3].valid);
    s.kill_label(5);
    EXPECT_FALSE(s.pts[0].valid);
    // The coordinates are cleared together with the valid flag, which leaves the record like one
    // read from an all-zero line.
    EXPECT_EQ(0, s.pts[0].x);
    EXPECT_TRUE(s.pts[1].valid);
    EXPECT_FALSE(s.pts[3].valid);
    EXPECT_EQ(0, s.pts[3].z);
    // A label may therefore stand at a position without a point. Code that counts or draws by
    // label has to look at the valid flag as well.
    EXPECT_EQ(5, s.labels[3]);  // the labels stay
}

TEST_F(PtxKinds, WriteLabelsGivesNoneToEmptyPositions)
{
    const std::string path = put("w.ptx", scanfiles::ptx(1, 3, {"1 1 1 0", "0 0 0 0", "3 3 3 0"}));
    // The empty middle position is given 7 on purpose: the label is in memory but must not reach
    // the written file.
    put("w.ptx.lbl", scanfiles::labels({5, 7, 9}));
    labelled_ptx s;
    Capture out(1);
    ASSERT_EQ(1, s.read_ptx(path));
    const std::string lbl = dir.file("out.lbl");
    EXPECT_EQ(0, s.write_labels(lbl));
    // The output has the layout the reader expects: a header line, then an id and a 0 for each
    // grid point. The empty position keeps its line, because dropping it would shift the 9 to the
    // wrong point.
    EXPECT_EQ("0\n5 0\n-20 0\n9 0\n", testsupport::readFile(lbl));
}

}  // namespace
