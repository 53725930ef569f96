// The program's export without a window, run as the program itself with no
// display to reach.
#include "tests/support/exportreaders.h"
#include "tests/export/exportfiles.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using testsupport::TempDir;

using testsupport::Outcome;

// Runs the program with these arguments (none holds a blank or a quote),
// with no display, or with env put before it.
Outcome run(const TempDir& dir, const std::string& args, const std::string& env = "env -u DISPLAY")
{
    // The words are joined without quoting and the shell splits them again, which is why a blank
    // inside an argument would break it in two. The env prefix changes the environment of this one
    // run only.
    return testsupport::runShell(dir, env + " " + PTXLABEL_PROGRAM + " " + args);
}

// The label file is optional and the output comes last, so with three file names the third is the
// output, whatever it is called.
const std::string usage = std::string("Usage: ") + PTXLABEL_PROGRAM + " --export ply|las|txt a.ptx classes [a.lbl] out\n";

class Headless : public testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each one starts with its own directory
    // and untouched input files.
    Headless()
    {
        classes = dir.file("classes.txt");
        testsupport::writeFile(classes, "ground 10 200 30 1\nwall 250 0 5 2\n");
        scan = dir.file("scan.ptx");
        // 2 x 3 grid, one position without a return.
        testsupport::writeFile(scan, exportfiles::ptx(2, 3, {"1 2 3 0.5", "0 0 0 0", "4 5 6 0.25", "7 8 9 1",
                                                           "10 11 12 0.75", "-1 -2 -3 0.125"}));
        labels = dir.file("scan.lbl");
        // One label per grid position, including position 1, which has no return. The 9 at
        // position 3 matches no class in the classes file.
        testsupport::writeFile(labels, exportfiles::labels({1, -20, 2, 9, -20, 1}));
    }
    TempDir dir;
    std::string classes, scan, labels;
};

TEST_F(Headless, WritesTheShownPointsAndSaysWhatItWroteInOneLine)
{
    const std::string out = dir.file("out.ply");
    const Outcome r = run(dir, "--export ply " + scan + " " + classes + " " + labels + " " + out);
    // The status is checked first, so that a failed run shows its stderr instead of a complaint
    // about a missing output file.
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("exported 5 points to " + out + " as PLY\n", r.out);
    const readers::Ply ply = readers::readPly(testsupport::readFile(out));
    ASSERT_EQ("", ply.error);
    // Six positions less the one without a return. Row and column still count grid positions: the
    // second point written is position 2, which is row 0, column 2 and label 2.
    ASSERT_EQ(5, ply.vertices);
    // Id 9 is not in the catalogue: it reads as "none", as in the window.
    const double want[5][6] = {{1, 2, 3, 1, 0, 0}, {4, 5, 6, 2, 0, 2}, {7, 8, 9, -20, 1, 0},
                               {10, 11, 12, -20, 1, 1}, {-1, -2, -3, 1, 1, 2}};
    for (int i = 0; i < 5; ++i) {
        // A copy, because ply is const and operator[] needs a row it may change.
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
        // No label file is given here, and still five points are expected: a point needs no label
        // to be exported.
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
    // In turn: no format, no files, no output name, an unknown format, and one argument too many.
    // Each of them prints the usage on stdout and gives status 1.
    for (const std::string& args : std::vector<std::string>{"--export", "--export ply", "--export ply " + scan + " " + classes,
                                   "--export laz " + scan + " " + classes + " " + out,
                                   "--export las " + scan + " " + classes + " " + labels + " " + out + " extra"}) {
        SCOPED_TRACE(args);
        const Outcome r = run(dir, args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(usage, r.out);
    }
    // said is a piece of the expected stderr text, not the whole of it. Unlike wrong arguments, a
    // bad file leaves stdout empty, so a script reading stdout gets no false success line.
    struct Bad {
        std::string args, said;
    };
    // Only a name; no file is made there, so whichever argument takes it cannot be opened.
    const std::string gone = dir.file("gone");
    // The first three cases each replace a different input by the missing file. The directory x
    // does not exist, so that output cannot be created. /dev/full is a Linux device on which
    // writes fail for lack of space, so a failed write has to be noticed and reported too.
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
    // Two numbers are there, red and green, so the record breaks off at blue. The export must pass
    // the message of the classes reader on and still end with status 1.
    testsupport::writeFile(dir.file("bad-classes.txt"), "ground 1 2\n");
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.args);
        const Outcome r = run(dir, b.args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_NE(std::string::npos, r.err.find(b.said)) << r.err;
        // Checked after each case, so an output left behind by one failed run cannot hide behind a
        // later one.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    const Outcome r = run(dir, "--export las " + scan + " " + dir.file("bad-classes.txt") + " " + out);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("the file ends before its blue value")) << r.err;
    // One case above named the label file as the output, so its text is compared with what the
    // fixture wrote.
    EXPECT_EQ(exportfiles::labels({1, -20, 2, 9, -20, 1}), testsupport::readFile(labels)) << "never overwritten";
}

TEST_F(Headless, TheSameBytesOnOneCoreAsOnAll)
{
    // Big enough for many blocks.
    std::vector<std::string> lines;
    // Every eleventh position has no return, which leaves 109090 of 120000 points shown. The gaps
    // mean that a point's place in the output differs from its place in the grid, so blocks must
    // agree on where each one starts.
    for (int i = 0; i < 300 * 400; ++i)
        lines.push_back(i % 11 == 0 ? "0 0 0 0"
                                    : std::to_string(i % 400) + " " + std::to_string(i / 400) + " " +
                                          std::to_string(i % 7) + " 0.5");
    const std::string big = dir.file("big.ptx");
    testsupport::writeFile(big, exportfiles::ptx(300, 400, lines));
    for (const char* f : {"ply", "las", "txt"}) {
        SCOPED_TRACE(f);
        const std::string one = dir.file(std::string("one.") + f), all = dir.file(std::string("all.") + f);
        // taskset -c 0 lets the program run on the first core only; the second run has no such
        // limit. Both must give the same file.
        ASSERT_EQ(0, run(dir, std::string("--export ") + f + " " + big + " " + classes + " " + one,
                         "env -u DISPLAY taskset -c 0").status);
        ASSERT_EQ(0, run(dir, std::string("--export ") + f + " " + big + " " + classes + " " + all).status);
        const std::string a = testsupport::readFile(one), b = testsupport::readFile(all);
        // Two files that are empty or hold only a header would also be equal, so more than 1200000
        // bytes are asked for first.
        EXPECT_GT(a.size(), 300u * 400u * 10u);
        // Compared as a bool, because EXPECT_EQ would print both strings, each over a megabyte
        // long, on a mismatch.
        EXPECT_TRUE(a == b);
    }
}

TEST(HeadlessRealScans, GeoreferencedCoordinatesSurviveEveryFormat)
{
    TempDir dir;
    const std::string path = testsupport::realScanPath("pdal_no-color.ptx");
    // Four numbers per point, x y z and intensity, as this scan has no colour. Reading them with
    // fscanf keeps the expected values independent of the program's own reader.
    const exportfiles::PlainScan ref = exportfiles::readPlain(path, 4);
    const std::string classes = dir.file("classes.txt");
    testsupport::writeFile(classes, "ground 10 200 30 2\n");

    const Outcome ply = run(dir, "--export ply " + path + " " + classes + " " + dir.file("a.ply"));
    ASSERT_EQ(0, ply.status) << ply.err;
    const readers::Ply p = readers::readPly(testsupport::readFile(dir.file("a.ply")));
    ASSERT_EQ("", p.error);
    const Outcome las = run(dir, "--export las " + path + " " + classes + " " + dir.file("a.las"));
    ASSERT_EQ(0, las.status) << las.err;
    // Without a label file the points are of class none. A LAS classification cannot be negative,
    // so id -20 is written as 0 and the program says so.
    EXPECT_NE(std::string::npos, las.err.find("class none (id -20) are classified 0")) << las.err;
    const readers::Las l = readers::readLas(testsupport::readFile(dir.file("a.las")));
    ASSERT_EQ("", l.error);
    const Outcome txt = run(dir, "--export txt " + path + " " + classes + " " + dir.file("a.txt"));
    ASSERT_EQ(0, txt.status) << txt.err;
    std::string error;
    const auto t = readers::readText(testsupport::readFile(dir.file("a.txt")), error);
    ASSERT_EQ("", error);

    // All four counts must agree before the loop, which uses one index for all of them; that also
    // shows that each of the 15 positions has a return.
    ASSERT_EQ(15u, ref.values.size());
    ASSERT_EQ(15, p.vertices);
    ASSERT_EQ(15u, l.points.size());
    ASSERT_EQ(15u, t.size());
    for (std::size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        const std::vector<double>& want = ref.values[i];
        auto row = p.rows[i];
        // PLY must give back the very same doubles. Intensity is compared as a float, since it has
        // been rounded to one on the way.
        EXPECT_EQ(want[0], row["x"]);
        EXPECT_EQ(want[1], row["y"]);
        EXPECT_EQ(want[2], row["z"]);
        EXPECT_EQ(static_cast<float>(want[3]), row["intensity"]);
        // LAS stores scaled integers; the tolerance allows rounding to the nearest 0.0001, which
        // is off by at most 0.00005. The extra 1e-9 covers the arithmetic on doubles, which lie
        // about 1.2e-10 apart near 636000.
        EXPECT_NEAR(want[0], l.points[i].x, 0.00005 + 1e-9);
        EXPECT_NEAR(want[1], l.points[i].y, 0.00005 + 1e-9);
        EXPECT_NEAR(want[2], l.points[i].z, 0.00005 + 1e-9);
        // Half a unit of the sixth decimal, the most that rounding to six decimals can change.
        EXPECT_NEAR(want[0], t[i].x, 5e-7);
        EXPECT_NEAR(want[1], t[i].y, 5e-7);
    }
    // LAS coordinates are 32-bit integers. In steps of 0.0001 they reach only about 214748 either
    // way, so an x above 636000 fits only once an offset is taken off.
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
    // readPlain returns no values when any number fails to parse, so this also catches a scan that
    // could not be read in full.
    ASSERT_EQ(std::size_t(ref.rows) * std::size_t(ref.cols), ref.values.size());
    // idx walks the grid and k walks the exported points; k falls behind by one at each position
    // without a return.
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
        // The grid is numbered row by row, idx = row * cols + col, so division and remainder give
        // the two back.
        EXPECT_EQ(idx / ref.cols, row["row"]);
        EXPECT_EQ(idx % ref.cols, row["col"]);
    }
    // Each exported point was matched with a position: no point is left over and none is missing.
    EXPECT_EQ(673u, k);
}

// The label of every exported point, in the order written, read back
// from each format; LAS holds the class byte.
std::vector<int> exportedLabels(const std::string& format, const std::string& file, std::string& error)
{
    // Whatever is neither "ply" nor "las" is read as text. The caller must look at error first,
    // since a file that cannot be parsed may give a short or empty list.
    std::vector<int> out;
    const std::string bytes = testsupport::readFile(file);
    if (format == "ply") {
        const readers::Ply p = readers::readPly(bytes);
        error = p.error;
        for (const auto& row : p.rows)
            out.push_back(static_cast<int>(row.at("label")));
    } else if (format == "las") {
        const readers::Las l = readers::readLas(bytes);
        error = l.error;
        for (const auto& q : l.points)
            out.push_back(q.classification);
    } else {
        for (const auto& t : readers::readText(bytes, error))
            out.push_back(t.label);
    }
    return out;
}

// Colour scans hold their labels beside the records, not in them: the
// export must find them there, from a label file named on the command line
// or from SCAN.ptx.lbl beside the scan.
TEST(HeadlessColourLabels, EveryFormatWritesTheLabelsOfAColourScan)
{
    TempDir dir;
    const std::string classes = dir.file("classes.txt");
    testsupport::writeFile(classes, "ground 10 200 30 1\nwall 250 0 5 2\nchair 0 0 255 3\n");

    struct Scan {
        std::string name, path;
        bool beside;  // the label file is SCAN.ptx.lbl, not an argument
    };
    // The real colour scan of the tests, and a generated one with a
    // position without a return.
    const std::string generated = dir.file("gen.ptx");
    // Position 1 has intensity 0.5 but zero coordinates: it is the coordinates that mark a missing
    // return.
    testsupport::writeFile(generated, exportfiles::ptx(2, 3, {"1 2 3 0.5 10 20 30", "0 0 0 0.5 0 0 0",
                                                            "4 5 6 0.25 40 50 60", "7 8 9 1 70 80 90",
                                                            "10 11 12 0.75 1 2 3", "-1 -2 -3 0.125 4 5 6"}));
    const Scan scans[] = {{"real", testsupport::realScanPath("libptx_points.ptx"), false}, {"generated", generated, true}};
    for (const Scan& scan : scans) {
        SCOPED_TRACE(scan.name);
        const exportfiles::PlainScan ref = exportfiles::readPlain(scan.path, 7);
        const int positions = ref.rows * ref.cols;
        ASSERT_EQ(std::size_t(positions), ref.values.size());
        // Known ids, one the catalogue lacks (9: "none") and "none" itself.
        const int cycle[] = {1, 2, 3, 9, -20, 3, 2};
        std::vector<int> ids;
        for (int i = 0; i < positions; ++i)
            ids.push_back(cycle[i % 7]);
        // The program is not told about a file beside the scan and must find gen.ptx.lbl by
        // itself. For the real scan the labels go to the temporary directory, so nothing is
        // written next to the test data.
        const std::string labelFile = scan.beside ? scan.path + ".lbl" : dir.file(scan.name + ".lbl");
        testsupport::writeFile(labelFile, exportfiles::labels(ids));

        std::vector<int> want;  // per shown point, in grid order
        // For the generated scan the ids are 1, 2, 3, 9, -20, 3. Position 1 is dropped and 9 turns
        // into -20, which leaves 1, 3, -20, -20, 3. A label shifted by the missing return would
        // show at once.
        for (int idx = 0; idx < positions; ++idx) {
            const std::vector<double>& v = ref.values[std::size_t(idx)];
            if (!(v[0] == 0 && v[1] == 0 && v[2] == 0))
                want.push_back(ids[std::size_t(idx)] == 9 ? -20 : ids[std::size_t(idx)]);
        }
        // Makes sure that there is something to compare; the generated scan has exactly five shown
        // points.
        ASSERT_GT(want.size(), 4u);
        for (const std::string format : {"ply", "las", "txt"}) {
            SCOPED_TRACE(format);
            const std::string out = dir.file(scan.name + "." + format);
            // The blank after the label file is added together with the name, so the other scan
            // really passes one argument less.
            const Outcome r = run(dir, "--export " + format + " " + scan.path + " " + classes + " " +
                                           (scan.beside ? "" : labelFile + " ") + out);
            ASSERT_EQ(0, r.status) << r.err;
            std::string error;
            const std::vector<int> got = exportedLabels(format, out, error);
            ASSERT_EQ("", error);
            ASSERT_EQ(want.size(), got.size());
            for (std::size_t k = 0; k < want.size(); ++k) {
                // LAS has no negative class, so -20 is expected as 0 there; the generated scan
                // reads back as 1, 3, 0, 0, 3.
                const int expected = format == "las" ? (want[k] < 0 ? 0 : want[k]) : want[k];
                EXPECT_EQ(expected, got[k]) << "shown point " << k;
            }
        }
    }
}

TEST(HeadlessEmpty, AScanWithoutAPointWritesAnEmptyFile)
{
    TempDir dir;
    const std::string scan = dir.file("empty.ptx"), classes = dir.file("classes.txt");
    testsupport::writeFile(scan, exportfiles::ptx(2, 2, {"0 0 0 0", "0 0 0 0", "0 0 0 0", "0 0 0 0"}));
    testsupport::writeFile(classes, "ground 10 200 30 2\n");
    // A scan without points is no error: each format must end with status 0 and still leave an
    // output file.
    for (const char* f : {"ply", "las", "txt"}) {
        const std::string out = dir.file(std::string("e.") + f);
        const Outcome r = run(dir, std::string("--export ") + f + " " + scan + " " + classes + " " + out);
        EXPECT_EQ(0, r.status) << r.err;
        // Position 0 means that the line starts with this text; the name of the format follows and
        // differs between the runs.
        EXPECT_EQ(0u, r.out.find("exported 0 points to " + out)) << r.out;
    }
    // PLY and LAS still have a header, which must parse and give a count of 0. The text format has
    // none, so its file holds no bytes at all.
    EXPECT_EQ(0, readers::readPly(testsupport::readFile(dir.file("e.ply"))).vertices);
    const readers::Las las = readers::readLas(testsupport::readFile(dir.file("e.las")));
    EXPECT_EQ("", las.error);
    EXPECT_EQ(0u, las.count);
    EXPECT_EQ("", testsupport::readFile(dir.file("e.txt")));
}

}  // namespace
