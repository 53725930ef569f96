// Writers: exact text, round trips, and files replaced whole or not at all.
#include "scan/ptx.h"
#include "tests/scan/scanfiles.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testsupport::Capture;
using testsupport::readFile;

// Checks the writers by reading small scans, writing them out, and comparing the files byte for
// byte or reading them back. Written scans carry this identity pose whatever the source held, so
// the expected text is the two sizes, this block and the points. A target is replaced only once
// its new content is complete, so a failed write must leave the old file and the folder unchanged.
// The scan and label writers return 0 for success and 1 for failure.
const char identity[] =
    "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n0.000000 1.000000 0.000000\n"
    "0.000000 0.000000 1.000000\n1.000000 0.000000 0.000000 0.000000\n0.000000 1.000000 0.000000 0.000000\n"
    "0.000000 0.000000 1.000000 0.000000\n0.000000 0.000000 0.000000 1.000000\n";

class PtxWrite : public ::testing::Test {
protected:
    std::string put(const std::string& name, const std::string& text)
    {
        const std::string path = dir.file(name);
        testsupport::writeFile(path, text);
        return path;
    }
    // Captures the progress line that some readers print, keeping it out of the test output. The
    // ASSERT needs a void function and on failure leaves only read(), so the calling test goes on
    // with whatever the scan holds.
    template <class Scan> void read(Scan& s, const std::string& path)
    {
        Capture out(1);
        ASSERT_EQ(1, s.read_ptx(path));
    }
    testsupport::TempDir dir;
};

// The source pose is deliberately not the identity, to show that it is not carried over.
// Coordinates and intensity get six decimals, so 0.1234567 is rounded to 0.123457.
TEST_F(PtxWrite, IntensityText)
{
    const std::string in =
        put("i.ptx", "2\n1\n1 2 3\n4 5 6\n7 8 9\n1 2 3\n1 2 3 4\n5 6 7 8\n9 1 2 3\n4 5 6 7\n"
                     "0.1234567 -2 1e3 0.3\n0 0 0 0\n");
    inten_ptx s;
    read(s, in);
    const std::string out = dir.file("o.ptx");
    Capture msg(1);
    EXPECT_EQ(0, s.write_ptx(out));
    EXPECT_EQ("in inten write\n", msg.finish());
    EXPECT_EQ(std::string("2\n1\n") + identity + "0.123457 -2.000000 1000.000000 0.300000\n"
                                                  "0.000000 0.000000 0.000000 0.000000\n",
              readFile(out));
}

// The fourth field comes out as 0.5 whatever was read, here 0.9 for the first point. Colours are
// written as stored, after the cut to eight bits: 300 gives 44 and -1 gives 255.
TEST_F(PtxWrite, ColourText)
{
    const std::string in = put("c.ptx", scanfiles::ptx(1, 2, {"1 2 3 0.9 200 300 -1", "0 0 0 0.5 0 0 0"}));
    color_ptx s;
    read(s, in);
    const std::string out = dir.file("o.ptx");
    Capture msg(1);
    EXPECT_EQ(0, s.write_ptx(out));
    EXPECT_EQ("in color write\n", msg.finish());
    EXPECT_EQ(std::string("1\n2\n") + identity +
                  "1.000000 2.000000 3.000000 0.5 200.000000 44.000000 255.000000\n"
                  "0.000000 0.000000 0.000000 0.5 0.000000 0.000000 0.000000\n",
              readFile(out));
}

// Write, read back, write again: the two written files are the same bytes.
TEST_F(PtxWrite, RoundTripsAreStable)
{
    struct trip {
        const char* what;
        std::string source;
        bool colour;
    };
    // 1e-7 is written as 0.000000, so that point stays valid on the way back only through its 5e5.
    // The nan point must survive as a valid one too.
    const trip trips[] = {
        {"intensity sample", testsupport::samplePath("room.ptx"), false},
        {"colour scan", put("c.ptx", scanfiles::ptx(2, 2, {"1.5 -2.25 3 0.1 1 2 3", "0 0 0 0.5 0 0 0",
                                                             "1e-7 5e5 -0 0.7 255 128 64", "nan 1 1 1 9 9 9"})),
         true},
    };
    for (const trip& t : trips) {
        SCOPED_TRACE(t.what);
        // The cast gives both arms of the conditional one pointer type.
        std::unique_ptr<ptx_master> a(t.colour ? static_cast<ptx_master*>(new color_ptx) : new inten_ptx);
        read(*a, t.source);
        const std::string first = dir.file("first.ptx"), second = dir.file("second.ptx");
        Capture msg(1);
        ASSERT_EQ(0, a->write_ptx(first));
        std::unique_ptr<ptx_master> b(t.colour ? static_cast<ptx_master*>(new color_ptx) : new inten_ptx);
        ASSERT_EQ(1, b->read_ptx(first));
        ASSERT_EQ(0, b->write_ptx(second));
        // The source is no use for comparison, as its pose and number format may differ; only
        // after the first write is the text in the writer's own form.
        EXPECT_EQ(readFile(first), readFile(second));
        ASSERT_EQ(a->npts(), b->npts());
        for (int i = 0; i < a->npts(); ++i)
            ASSERT_EQ(a->get_pt(i)->valid, b->get_pt(i)->valid) << i;
    }
}

// The sample's label file is what write_labels gives back for it, and that
// reads back to the same labels.
TEST_F(PtxWrite, LabelFileRoundTrip)
{
    // No label_name is set, so the labels have to come from the .lbl file beside the scan.
    labelled_ptx s;
    read(s, testsupport::samplePath("room.ptx"));
    const std::string out = dir.file("room.lbl");
    ASSERT_EQ(0, s.write_labels(out));
    EXPECT_EQ(readFile(testsupport::samplePath("room.ptx.lbl")), readFile(out));
    labelled_ptx again;
    // Has to be set before the read, which loads the labels along with the points.
    again.label_name = out;
    read(again, testsupport::samplePath("room.ptx"));
    EXPECT_EQ(s.labels, again.labels);
}

// The file starts with a line holding 0, then has one "id 0" line for each add, in call order. Ids
// are written as whole integers: 300 is not cut to eight bits.
TEST_F(PtxWrite, LabelWriterStreams)
{
    const std::string out = dir.file("l.lbl");
    label_writer w;
    ASSERT_TRUE(w.open(out));
    for (int id : {1, -20, 300, 0})
        w.add(id);
    EXPECT_FALSE(file_exists(out));  // nothing replaced before finish
    ASSERT_TRUE(w.finish());
    EXPECT_EQ("0\n1 0\n-20 0\n300 0\n0 0\n", readFile(out));
}

TEST_F(PtxWrite, UncreatableFileIsReported)
{
    const std::string in = put("i.ptx", scanfiles::ptx(1, 1, {"1 1 1 0.5"}));
    put("i.ptx.lbl", scanfiles::labels({3}));
    labelled_ptx s;
    read(s, in);
    color_ptx c;
    read(c, put("c.ptx", scanfiles::ptx(1, 1, {"1 1 1 0.5 1 2 3"})));
    const std::string bad = dir.file("no/such/folder/out");
    // The parent folders do not exist, so opening fails. This message goes to standard output,
    // after the scan writers' progress line; write_labels has no such line.
    Capture out(1);
    EXPECT_EQ(1, s.write_ptx(bad));
    EXPECT_EQ(1, c.write_ptx(bad));
    EXPECT_EQ(1, s.write_labels(bad));
    EXPECT_EQ("in inten write\nunable to open " + bad + " for writing.\nin color write\nunable to open " + bad +
                  " for writing.\nunable to open " + bad + " for writing.\n",
              out.finish());
}

// A write that fails part-way (here: the file size limit) leaves the old
// file as it was and no temporary file behind.
TEST_F(PtxWrite, FailedWriteLeavesTheOldFile)
{
    inten_ptx s;
    read(s, testsupport::samplePath("room.ptx"));
    const std::string target = put("keep.ptx", "precious\n");
    put("keep.lbl", "precious labels\n");
    // Taken after both old files exist, so a leftover temporary file would be the only difference
    // at the end.
    const auto before = testsupport::folderEntries(dir.path());

    // Built by hand to get past the limit: 30000 lines of "5 0" with a line break are 120000
    // bytes, above the 100000 allowed.
    labelled_ptx l;
    l.rows = 300;
    l.cols = 100;
    l.pts.assign(30000, point());
    for (std::size_t i = 0; i < l.pts.size(); ++i) {
        l.pts[i].valid = true;
        l.labels[i] = 5;
    }
    Capture out(1), err(2);
    int wrote = 0, wrote_labels = 0;
    ASSERT_TRUE(scanfiles::with_file_size_limit(100000, [&] {
        wrote = s.write_ptx(target);
        wrote_labels = l.write_labels(dir.file("keep.lbl"));
    }));
    const std::string warned = err.finish();

    EXPECT_EQ(1, wrote);
    EXPECT_EQ(1, wrote_labels);
    // Only searched for, since the label write runs under the same capture and may add its own
    // message.
    EXPECT_NE(std::string::npos, warned.find(target + ": writing failed (File too large); the file was not replaced"))
        << warned;
    EXPECT_EQ("precious\n", readFile(target));
    EXPECT_EQ("precious labels\n", readFile(dir.file("keep.lbl")));
    EXPECT_EQ(before, testsupport::folderEntries(dir.path()));
}

// Writing through a link must replace the file it points to and leave the link a link; the new
// file takes over the permissions of the old one.
TEST_F(PtxWrite, ReplacingKeepsModeAndFollowsLinks)
{
    inten_ptx s;
    read(s, put("i.ptx", scanfiles::ptx(1, 1, {"1 1 1 0.5"})));
    const std::string target = put("t.ptx", "old\n");
    chmod(target.c_str(), 0640);
    const std::string link = dir.file("link.ptx");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    Capture out(1);
    ASSERT_EQ(0, s.write_ptx(link));
    struct stat st;
    // lstat looks at the link itself, where stat below follows it to the target.
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(0, stat(target.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    EXPECT_EQ(std::string("1\n1\n") + identity + "1.000000 1.000000 1.000000 0.500000\n", readFile(target));
}

}  // namespace
