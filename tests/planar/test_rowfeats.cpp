/*
 * Checks the window feature of rowfeats and what plot writes and starts. The feature tests pass a
 * host carrying just coordinates and a grid of point indices, then compare evals with an
 * eigenvalue worked out separately in double precision, or with 1 for flat and empty windows. The
 * plot tests run with a temporary folder as the current one and read back the file left there.
 * Where gnuplot should start, a shell script placed first on PATH takes its role and blocks on a
 * fifo, so a test can release it only after plot has returned.
 */
#include "planar/rowfeats.h"
#include "select/SelectionHost.h"
#include "tests/support/testsupport.h"

#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoCoordinate3.h>

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Only the coordinates matter to the row features.
class CoordHost : public SelectionHost {
public:
    // The node starts with no references, so the host takes one here and gives it back in the
    // destructor, which frees the node. setValues copies the points into the field.
    explicit CoordHost(const std::vector<SbVec3f>& pts) : coords(new SoCoordinate3)
    {
        coords->ref();
        coords->point.setValues(0, static_cast<int>(pts.size()), pts.data());
    }
    ~CoordHost() override { coords->unref(); }
    void beginStroke() override {}
    bool label_point(int) override { return false; }
    SbViewportRegion viewportRegion() const override { return SbViewportRegion(); }
    SoNode* sceneRoot() const override { return nullptr; }
    SoCoordinate3* coordNode() const override { return coords; }
    SoIndexedNew* pointSet() const override { return nullptr; }
    SoMaterial* materialNode() const override { return nullptr; }

    SoCoordinate3* coords;
};

// Smallest eigenvalue of identity plus the centred scatter, in double.
double oracle(const std::vector<SbVec3f>& pts)
{
    // The scatter is summed, not divided by the number of points. Without points the mean stays
    // zero, nothing is added and the result is the identity's 1.
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const SbVec3f& p : pts)
        mean += Eigen::Vector3d(p[0], p[1], p[2]);
    if (!pts.empty())
        mean /= static_cast<double>(pts.size());
    Eigen::Matrix3d m = Eigen::Matrix3d::Identity();
    for (const SbVec3f& p : pts) {
        const Eigen::Vector3d d = Eigen::Vector3d(p[0], p[1], p[2]) - mean;
        m += d * d.transpose();
    }
    return Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(m).eigenvalues().minCoeff();
}

// A 4 x 5 grid of points, a bumpy surface, index row * 5 + col.
struct GridScan {
    std::vector<SbVec3f> pts;
    std::vector<std::vector<int32_t>> grid;
    GridScan()
    {
        for (int r = 0; r < 4; ++r) {
            grid.emplace_back();
            for (int c = 0; c < 5; ++c) {
                grid.back().push_back(static_cast<int32_t>(pts.size()));
                // The remainder makes neighbouring heights jump: row 0 gets 0, 0.9, 0.3, 1.2, 0.6.
                // Small windows therefore spread in all three directions.
                pts.emplace_back(0.5f * c, 0.5f * r, 0.3f * ((r * 7 + c * 3) % 5));
            }
        }
    }
    SbVec3f at(int r, int c) const { return pts[grid[r][c]]; }
};

class RowFeatsTest : public ::testing::Test {
protected:
    // Open Inventor must be initialised before the first node is created, and CoordHost creates
    // one in each test.
    static void SetUpTestSuite() { SoDB::init(); }
};

TEST_F(RowFeatsTest, WindowsUseOnlyPositionsInsideTheGrid)
{
    GridScan scan;
    CoordHost host(scan.pts);
    rowfeats feats(&host, scan.grid);
    struct Case {
        int row, col, half;
        std::vector<std::pair<int, int>> cells;
    };
    // Each cell list is the square of side 2 * half + 1 cut to the 4 x 5 grid. At (0, 4) with half
    // 2, rows -2..2 and columns 2..6 leave rows 0..2 and columns 2..4, nine cells.
    const Case cases[] = {
        {0, 0, 1, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {3, 4, 1, {{2, 3}, {2, 4}, {3, 3}, {3, 4}}},
        {1, 2, 1, {{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}},
        {0, 4, 2, {{0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 2}, {2, 3}, {2, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.row << "," << c.col << " half " << c.half);
        std::vector<SbVec3f> window;
        for (auto [r, k] : c.cells)
            window.push_back(scan.at(r, k));
        const float got = feats.evals(c.row, c.col, c.half);
        EXPECT_NEAR(got, oracle(window), 1e-4);
        // The scatter can't pull an eigenvalue below the identity's 1, so a clear excess shows
        // that the points really entered the sum.
        EXPECT_GT(got, 1.0f + 1e-3f);  // bumpy windows only
    }
}

TEST_F(RowFeatsTest, MissingPointsAndRaggedRowsAreSkipped)
{
    GridScan scan;
    CoordHost host(scan.pts);
    std::vector<std::vector<int32_t>> grid = scan.grid;
    // Of the nine cells around (1, 1), three drop out: the centre itself, (2, 2) beyond the
    // shortened row, and (0, 2), whose index exceeds the 20 points. Six remain.
    grid[1][1] = -1;
    grid[2].resize(2);           // row 2 is shorter
    grid[0][2] = 999;            // names no point
    rowfeats feats(&host, grid);
    const std::vector<SbVec3f> window = {scan.at(0, 1), scan.at(1, 0), scan.at(1, 2),
                                         scan.at(2, 0), scan.at(2, 1), scan.at(0, 0)};
    EXPECT_NEAR(feats.evals(1, 1, 1), oracle(window), 1e-4);

    // A window of missing points gathers nothing: the identity alone.
    std::vector<std::vector<int32_t>> empty(3, std::vector<int32_t>(3, -1));
    rowfeats none(&host, empty);
    EXPECT_FLOAT_EQ(none.evals(1, 1, 1), 1.0f);
    // Rows -12..-8 and columns 38..42 lie wholly outside the grid, which must count the same as a
    // window of missing points.
    EXPECT_FLOAT_EQ(none.evals(-10, 40, 2), 1.0f);
}

TEST_F(RowFeatsTest, FlatWindowGivesTheIdentityFloor)
{
    std::vector<SbVec3f> pts;
    std::vector<std::vector<int32_t>> grid(3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            grid[r].push_back(static_cast<int32_t>(pts.size()));
            // The plane x + 2y - z = 4, tilted on every axis.
            const float x = 1.0f * c, y = 0.7f * r;
            pts.emplace_back(x, y, x + 2 * y - 4);
        }
    CoordHost host(pts);
    rowfeats feats(&host, grid);
    // Points of one plane have no scatter along its normal, so that direction keeps exactly the
    // identity's 1 while the others grow.
    EXPECT_NEAR(feats.evals(1, 1, 1), 1.0f, 1e-4f);
}

// Runs the test body inside its own folder: plot writes to the current one.
class PlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = fs::current_path();
        fs::current_path(dir.path());
        const char* p = getenv("PATH");
        // Copied into a string because a later setenv may invalidate the pointer from getenv.
        savedPath = p ? p : "";
        // A plot that waited for gnuplot would block here for good; the
        // alarm turns that into a failed run instead of a stuck one.
        alarm(60);
    }
    void TearDown() override
    {
        // Cancels the pending alarm, which would otherwise end the process during a later test.
        alarm(0);
        fs::current_path(saved);
        setenv("PATH", savedPath.c_str(), 1);
    }

    // A stand-in gnuplot that waits on a fifo, then logs its argument and a
    // copy of the script it was given.
    void fakeGnuplot()
    {
        fs::create_directory(dir.file("bin"));
        // Opening the fifo for reading blocks the script until a writer comes. The copy is written
        // before the log line, so a finished log line means the copy is complete too.
        const std::string script = "#!/bin/sh\n"
                                   "read go < \"" + dir.file("go") + "\"\n"
                                   "cat \"$1\" > \"" + dir.file("seen") + "\"\n"
                                   "echo \"$1\" >> \"" + dir.file("log") + "\"\n";
        writeFile(dir.file("bin/gnuplot"), script);
        chmod(dir.file("bin/gnuplot").c_str(), 0755);
        ASSERT_EQ(mkfifo(dir.file("go").c_str(), 0600), 0);
        // The system folders stay on PATH because the script needs cat.
        setenv("PATH", (dir.file("bin") + ":/usr/bin:/bin").c_str(), 1);
    }

    // Opens the fifo for writing once the stand-in listens on it: proof that
    // it is running while we already have control back.
    bool releaseFake()
    {
        for (int i = 0; i < 1000; ++i) {
            // Without a reader, a non-blocking open for writing fails at once instead of hanging,
            // so the loop retries every 10 ms for about ten seconds. The newline sent afterwards
            // completes the script's read.
            const int fd = open(dir.file("go").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                const bool ok = write(fd, "x\n", 2) == 2;
                close(fd);
                return ok;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string waitForLog()
    {
        for (int i = 0; i < 1000; ++i) {
            const std::string log = readFile(dir.file("log"));
            // A closing newline tells a finished line from one still being written; on timeout the
            // result is empty.
            if (!log.empty() && log.back() == '\n')
                return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.is_regular_file())
                out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so sorting makes the list comparable. Folders
        // and the fifo are not regular files and are left out.
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir dir;
    fs::path saved;
    std::string savedPath;
};

TEST_F(PlotTest, PlainColumnWithoutShow)
{
    std::vector<float> values = {1.5f, -2.0f, 0.0f, 1234.125f};
    testsupport::Capture out(1);
    plot(values, false, 7);
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(names(), std::vector<std::string>{"7_temp.txt"});
    EXPECT_EQ(readFile("7_temp.txt"), "1.500000\n-2.000000\n0.000000\n1234.125000\n");
}

TEST_F(PlotTest, ScriptWithInlineDataStartsGnuplotAndReturnsAtOnce)
{
    fakeGnuplot();
    std::vector<float> none;
    // A gnuplot started here would wait on the same fifo and could log 3_temp.txt, which the exact
    // log comparison below would reject.
    plot(none, false, 3);  // must start nothing
    std::vector<float> values = {0.25f, 2.0f};
    plot(values, true, 12);
    const std::string script = "plot \"-\" with lines\n# x\n0.250000\n2.000000\nend\npause -1";
    EXPECT_EQ(readFile("12_temp.txt"), script);
    ASSERT_TRUE(releaseFake()) << "gnuplot was not started";
    EXPECT_EQ(waitForLog(), "12_temp.txt\n");
    EXPECT_EQ(readFile(dir.file("seen")), script);
}

TEST_F(PlotTest, EmptyListWithShowIsHeaderAndClosingLinesOnly)
{
    fakeGnuplot();
    std::vector<float> none;
    plot(none, true, 0);
    EXPECT_EQ(readFile("0_temp.txt"), "plot \"-\" with lines\n# x\nend\npause -1");
    ASSERT_TRUE(releaseFake());
    EXPECT_EQ(waitForLog(), "0_temp.txt\n");
}

TEST_F(PlotTest, MissingGnuplotIsReportedByTheChild)
{
    fs::create_directory(dir.file("nothing"));
    setenv("PATH", dir.file("nothing").c_str(), 1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Flushed first so that text already buffered goes to the real stderr and not into the pipe.
    fflush(stderr);
    const int saved = dup(2);
    dup2(fds[1], 2);
    // Descriptor 2 is now this process's one write end. Restoring it after plot leaves just the
    // child's copies, so read reports the end of the pipe once the child is gone.
    close(fds[1]);
    std::vector<float> values = {1.0f};
    plot(values, true, -4);
    dup2(saved, 2);
    close(saved);

    // The pipe closes when the last child holding it ends.
    std::string said;
    char buf[256];
    pollfd p{fds[0], POLLIN, 0};
    // Each wait is limited to ten seconds, so a child that neither writes nor ends can't hold the
    // loop for good.
    while (poll(&p, 1, 10000) > 0) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        said.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    EXPECT_EQ(said, "Could not start gnuplot to show -4_temp.txt: gnuplot is not installed or not on PATH\n");
    EXPECT_TRUE(fs::exists("-4_temp.txt"));
}

TEST_F(PlotTest, UnwritableFolderIsReportedAndLeavesNothing)
{
    fs::create_directory(dir.file("gone"));
    fs::current_path(dir.file("gone"));
    // The process still stands in the removed folder, where no new file can be created, so opening
    // the output fails.
    fs::remove(dir.file("gone"));
    std::vector<float> values = {1.0f};
    testsupport::Capture out(1);
    plot(values, true, 5);
    EXPECT_EQ(out.finish(), "Could not open 5_temp.txt for writing\n");
    fs::current_path(dir.path());
    EXPECT_TRUE(names().empty());
}

TEST_F(PlotTest, ReplacesAnEarlierFileWhole)
{
    // The new text has 9 bytes; writing over the old 5000 without truncating would leave 4991 of
    // them behind it.
    writeFile("9_temp.txt", std::string(5000, 'x'));
    std::vector<float> values = {3.0f};
    plot(values, false, 9);
    EXPECT_EQ(readFile("9_temp.txt"), "3.000000\n");
    EXPECT_EQ(names(), std::vector<std::string>{"9_temp.txt"});
}

}  // namespace
