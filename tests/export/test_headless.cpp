// The program's export without a window, run as the program itself with no
// display to reach.
#include "tests/support/exportreaders.h"
#include "tests/export/exportfiles.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/wait.h>

namespace {

using testsupport::TempDir;

struct Outcome {
    int status;
    std::string out, err;
};

// Runs the program with these arguments (none holds a blank or a quote),
// with no display, or with env put before it.
Outcome run(const TempDir& dir, const std::string& args, const std::string& env = "env -u DISPLAY")
{
    const std::string out = dir.file("stdout"), err = dir.file("stderr");
    const std::string cmd = env + " " + PTXLABEL_PROGRAM + " " + args + " >" + out + " 2>" + err;
    const int raw = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = testsupport::readFile(out);
    r.err = testsupport::readFile(err);
    return r;
}

const std::string usage = std::string("Usage: ") + PTXLABEL_PROGRAM + " --export ply|las|txt a.ptx classes [a.lbl] out\n";

class Headless : public testing::Test {
protected:
    Headless()
    {
        classes = dir.file("classes.txt");
        testsupport::writeFile(classes, "ground 10 200 30 1\nwall 250 0 5 2\n");
        scan = dir.file("scan.ptx");
        // 2 x 3 grid, one position without a return.
        testsupport::writeFile(scan, exportfiles::ptx(2, 3, {"1 2 3 0.5", "0 0 0 0", "4 5 6 0.25", "7 8 9 1",
                                                           "10 11 12 0.75", "-1 -2 -3 0.125"}));
        labels = dir.file("scan.lbl");
        testsupport::writeFile(labels, exportfiles::labels({1, -20, 2, 9, -20, 1}));
    }
    TempDir dir;
    std::string classes, scan, labels;
};

TEST_F(Headless, WritesTheShownPointsAndSaysWhatItWroteInOneLine)
{
    const std::string out = dir.file("out.ply");
    const Outcome r = run(dir, "--export ply " + scan + " " + classes + " " + labels + " " + out);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("exported 5 points to " + out + " as PLY\n", r.out);
    const readers::Ply ply = readers::readPly(testsupport::readFile(out));
    ASSERT_EQ("", ply.error);
    ASSERT_EQ(5, ply.vertices);
    // Id 9 is not in the catalogue: it reads as "none", as in the window.
    const double want[5][6] = {{1, 2, 3, 1, 0, 0}, {4, 5, 6, 2, 0, 2}, {7, 8, 9, -20, 1, 0},
                               {10, 11, 12, -20, 1, 1}, {-1, -2, -3, 1, 1, 2}};
    for (int i = 0; i < 5; ++i) {
        auto row = ply.rows[std::size_t(i)];
        EXPECT_EQ(want[i][0], row["x"]);
        EXPECT_EQ(want[i][2], row["z"]);
        EXPECT_EQ(want[i][3], row["label"]) << i;
        EXPECT_EQ(want[i][4], row["row"]);
        EXPECT_EQ(want[i][5], row["col"]);
    }
    EXPECT_NE(std::string::npos, r.err.find("NO NAME FOUND!! getIdxById id was 9")) << "the readers' lines go to stderr";
    EXPECT_EQ(std::string::npos, r.err.find("exporting")) << "no progress lines in a log";
}

TEST_F(Headless, NeedsNoDisplayAndReachesForNone)
{
    // A display that names no server: an X connection would fail.
    for (const char* env : {"env -u DISPLAY", "env DISPLAY=:97 XAUTHORITY=/nonexistent"}) {
        SCOPED_TRACE(env);
        const std::string out = dir.file("out.txt");
        const Outcome r = run(dir, "--export txt " + scan + " " + classes + " " + out, env);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("exported 5 points to " + out + " as text\n", r.out);
        std::string error;
        EXPECT_EQ(5u, readers::readText(testsupport::readFile(out), error).size()) << error;
    }
}

TEST_F(Headless, BadArgumentsGiveTheUsageAndBadFilesTheirProblem)
{
    const std::string out = dir.file("out.las");
    for (const std::string& args : std::vector<std::string>{"--export", "--export ply", "--export ply " + scan + " " + classes,
                                   "--export laz " + scan + " " + classes + " " + out,
                                   "--export las " + scan + " " + classes + " " + labels + " " + out + " extra"}) {
        SCOPED_TRACE(args);
        const Outcome r = run(dir, args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(usage, r.out);
    }
    struct Bad {
        std::string args, said;
    };
    const std::string gone = dir.file("gone");
    const Bad bad[] = {
        {"--export las " + gone + " " + classes + " " + out, "cannot export scan " + gone},
        {"--export las " + scan + " " + gone + " " + out, "cannot read classes file " + gone + ": No such file"},
        {"--export las " + scan + " " + classes + " " + gone + " " + out, "cannot read label file " + gone},
        {"--export las " + scan + " " + classes + " " + dir.file("x/y.las"),
         "could not export to " + dir.file("x/y.las") + ": No such file or directory; nothing was written"},
        {"--export las " + scan + " " + classes + " /dev/full", "No space left on device"},
        // The output forgotten: the label file would be replaced.
        {"--export ply " + scan + " " + classes + " " + labels, "that is the name of a scan or label file"},
        {"--export ply " + scan + " " + classes + " " + classes, "it is one of the files the export reads"},
    };
    testsupport::writeFile(dir.file("bad-classes.txt"), "ground 1 2\n");
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.args);
        const Outcome r = run(dir, b.args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_NE(std::string::npos, r.err.find(b.said)) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    const Outcome r = run(dir, "--export las " + scan + " " + dir.file("bad-classes.txt") + " " + out);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("the file ends before its blue value")) << r.err;
    EXPECT_EQ(exportfiles::labels({1, -20, 2, 9, -20, 1}), testsupport::readFile(labels)) << "never overwritten";
}

TEST_F(Headless, TheSameBytesOnOneCoreAsOnAll)
{
    // Big enough for many blocks.
    std::vector<std::string> lines;
    for (int i = 0; i < 300 * 400; ++i)
        lines.push_back(i % 11 == 0 ? "0 0 0 0"
                                    : std::to_string(i % 400) + " " + std::to_string(i / 400) + " " +
                                          std::to_string(i % 7) + " 0.5");
    const std::string big = dir.file("big.ptx");
    testsupport::writeFile(big, exportfiles::ptx(300, 400, lines));
    for (const char* f : {"ply", "las", "txt"}) {
        SCOPED_TRACE(f);
        const std::string one = dir.file(std::string("one.") + f), all = dir.file(std::string("all.") + f);
        ASSERT_EQ(0, run(dir, std::string("--export ") + f + " " + big + " " + classes + " " + one,
                         "env -u DISPLAY taskset -c 0").status);
        ASSERT_EQ(0, run(dir, std::string("--export ") + f + " " + big + " " + classes + " " + all).status);
        const std::string a = testsupport::readFile(one), b = testsupport::readFile(all);
        EXPECT_GT(a.size(), 300u * 400u * 10u);
        EXPECT_TRUE(a == b);
    }
}

TEST(HeadlessRealScans, GeoreferencedCoordinatesSurviveEveryFormat)
{
    TempDir dir;
    const std::string path = testsupport::realScanPath("pdal_no-color.ptx");
    const exportfiles::PlainScan ref = exportfiles::readPlain(path, 4);
    const std::string classes = dir.file("classes.txt");
    testsupport::writeFile(classes, "ground 10 200 30 2\n");

    const Outcome ply = run(dir, "--export ply " + path + " " + classes + " " + dir.file("a.ply"));
    ASSERT_EQ(0, ply.status) << ply.err;
    const readers::Ply p = readers::readPly(testsupport::readFile(dir.file("a.ply")));
    ASSERT_EQ("", p.error);
    const Outcome las = run(dir, "--export las " + path + " " + classes + " " + dir.file("a.las"));
    ASSERT_EQ(0, las.status) << las.err;
    EXPECT_NE(std::string::npos, las.err.find("class none (id -20) are classified 0")) << las.err;
    const readers::Las l = readers::readLas(testsupport::readFile(dir.file("a.las")));
    ASSERT_EQ("", l.error);
    const Outcome txt = run(dir, "--export txt " + path + " " + classes + " " + dir.file("a.txt"));
    ASSERT_EQ(0, txt.status) << txt.err;
    std::string error;
    const auto t = readers::readText(testsupport::readFile(dir.file("a.txt")), error);
    ASSERT_EQ("", error);

    ASSERT_EQ(15u, ref.values.size());
    ASSERT_EQ(15, p.vertices);
    ASSERT_EQ(15u, l.points.size());
    ASSERT_EQ(15u, t.size());
    for (std::size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        const std::vector<double>& want = ref.values[i];
        auto row = p.rows[i];
        EXPECT_EQ(want[0], row["x"]);
        EXPECT_EQ(want[1], row["y"]);
        EXPECT_EQ(want[2], row["z"]);
        EXPECT_EQ(static_cast<float>(want[3]), row["intensity"]);
        EXPECT_NEAR(want[0], l.points[i].x, 0.00005 + 1e-9);
        EXPECT_NEAR(want[1], l.points[i].y, 0.00005 + 1e-9);
        EXPECT_NEAR(want[2], l.points[i].z, 0.00005 + 1e-9);
        EXPECT_NEAR(want[0], t[i].x, 5e-7);
        EXPECT_NEAR(want[1], t[i].y, 5e-7);
    }
    EXPECT_GT(l.offset[0], 636000) << "the offsets keep the records small";
}

TEST(HeadlessRealScans, AColourScanKeepsItsColoursAndIntensity)
{
    TempDir dir;
    const std::string path = testsupport::realScanPath("libptx_points.ptx");
    const std::string classes = dir.file("classes.txt");
    testsupport::writeFile(classes, "ground 10 200 30 2\n");
    const Outcome r = run(dir, "--export ply " + path + " " + classes + " " + dir.file("a.ply"));
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("exported 673 points to " + dir.file("a.ply") + " as PLY\n", r.out);
    const readers::Ply p = readers::readPly(testsupport::readFile(dir.file("a.ply")));
    ASSERT_EQ("", p.error);
    ASSERT_EQ(673, p.vertices);
    // The file's own numbers, read the plain way: x y z intensity r g b.
    const exportfiles::PlainScan ref = exportfiles::readPlain(path, 7);
    ASSERT_EQ(std::size_t(ref.rows) * std::size_t(ref.cols), ref.values.size());
    std::size_t k = 0;
    for (int idx = 0; idx < ref.rows * ref.cols; ++idx) {
        const std::vector<double>& v = ref.values[std::size_t(idx)];
        if (v[0] == 0 && v[1] == 0 && v[2] == 0)
            continue;
        ASSERT_LT(k, p.rows.size());
        auto row = p.rows[k++];
        SCOPED_TRACE(idx);
        EXPECT_EQ(v[0], row["x"]);
        EXPECT_EQ(static_cast<float>(v[3]), row["intensity"]);
        EXPECT_EQ(v[4], row["red"]);
        EXPECT_EQ(v[5], row["green"]);
        EXPECT_EQ(v[6], row["blue"]);
        EXPECT_EQ(idx / ref.cols, row["row"]);
        EXPECT_EQ(idx % ref.cols, row["col"]);
    }
    EXPECT_EQ(673u, k);
}

TEST(HeadlessEmpty, AScanWithoutAPointWritesAnEmptyFile)
{
    TempDir dir;
    const std::string scan = dir.file("empty.ptx"), classes = dir.file("classes.txt");
    testsupport::writeFile(scan, exportfiles::ptx(2, 2, {"0 0 0 0", "0 0 0 0", "0 0 0 0", "0 0 0 0"}));
    testsupport::writeFile(classes, "ground 10 200 30 2\n");
    for (const char* f : {"ply", "las", "txt"}) {
        const std::string out = dir.file(std::string("e.") + f);
        const Outcome r = run(dir, std::string("--export ") + f + " " + scan + " " + classes + " " + out);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(0u, r.out.find("exported 0 points to " + out)) << r.out;
    }
    EXPECT_EQ(0, readers::readPly(testsupport::readFile(dir.file("e.ply"))).vertices);
    const readers::Las las = readers::readLas(testsupport::readFile(dir.file("e.las")));
    EXPECT_EQ("", las.error);
    EXPECT_EQ(0u, las.count);
    EXPECT_EQ("", testsupport::readFile(dir.file("e.txt")));
}

}  // namespace
