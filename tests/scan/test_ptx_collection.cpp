// Collections of the scans in one directory.
#include "scan/ptx.h"
#include "tests/scan/scanfiles.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace {

using testsupport::Capture;
using collection = ptx_collection<ptx_master>;

// A rows x cols scan whose point i is (tag, i + 1, 0).
std::string tagged_scan(int rows, int cols, int tag)
{
    // The tag lands in x and the 1-based position in y, so a point read back tells which scan it
    // came from and where it stood. In tagged_scan(2, 3, 2) the last point is (2, 6, 0). Since y
    // starts at 1, no point is all zero, which the scans use for an empty position.
    std::vector<std::string> lines;
    for (int i = 0; i < rows * cols; ++i)
        lines.push_back(std::to_string(tag) + " " + std::to_string(i + 1) + " 0 0.5");
    return scanfiles::ptx(rows, cols, lines);
}

// Each test starts with a 4 x 5 scan tagged 1 and a 2 x 3 scan tagged 2, 20 + 6 = 26 points. That
// 26 is the total the tests below count on.
class PtxCollection : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::writeFile(dir.file("a.ptx"), tagged_scan(4, 5, 1));
        testsupport::writeFile(dir.file("b.ptx"), tagged_scan(2, 3, 2));
        // A scan one level down: were the collection to descend into directories, the totals would
        // come out as 3 scans and 27 points.
        mkdir(dir.file("sub").c_str(), 0777);
        testsupport::writeFile(dir.file("sub/c.ptx"), tagged_scan(1, 1, 3));
    }
    // The directory's files in the order the listing gives them.
    std::vector<std::string> listing()
    {
        std::vector<std::string> names;
        DIR* d = opendir(dir.path().c_str());
        // readdir promises no sorted order, so a test may not assume that a.ptx is scan 0. Tests
        // compare with this listing or work out from the name or the row count which scan they
        // hold.
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != ".." && n != "sub")
                names.push_back(dir.path() + "/" + n);
        }
        closedir(d);
        return names;
    }
    testsupport::TempDir dir;
};

TEST_F(PtxCollection, ListsFilesInListingOrder)
{
    // A label file, to show that getdir takes names whatever their extension.
    testsupport::writeFile(dir.file("notes.lbl"), "0\n1 0\n");
    // The entry already there must survive: getdir appends to the vector and does not clear it.
    std::vector<std::string> names = {"kept"};
    collection::getdir(dir.path() + "/", names);
    std::vector<std::string> want = {"kept"};
    for (const std::string& n : listing())
        want.push_back(n);
    EXPECT_EQ(want, names);

    // Descriptor 1 is standard output, where the message about the missing directory is expected;
    // the vector stays empty.
    Capture out(1);
    std::vector<std::string> none;
    collection::getdir(dir.file("missing/"), none);
    EXPECT_EQ("Couldn't open directory " + dir.file("missing/") + "\n", out.finish());
    EXPECT_TRUE(none.empty());
}

TEST_F(PtxCollection, GlobalNumbering)
{
    Capture out(1), err(2);
    collection c(dir.path());
    // The constructor was given the path without a slash and stores it with one.
    EXPECT_EQ(dir.path() + "/", c.dir);
    EXPECT_EQ(26, c.get_npts());
    ASSERT_EQ(2, c.get_nptxs());
    EXPECT_EQ(listing(), c.fnames);
    EXPECT_EQ(nullptr, c.get_ptx(2));
    EXPECT_EQ(nullptr, c.get_ptx(-1));
    // n is not reset between scans, so it is the global number. With the 20-point scan listed
    // first, n = 20 is the first point of the second scan; with the other order that is n = 6.
    int n = 0;
    for (int k = 0; k < 2; ++k) {
        ptx_master* s = c.get_ptx(k);
        // The row count identifies the scan, because its place in the listing is not known
        // beforehand.
        const int tag = s->rows == 4 ? 1 : 2;
        EXPECT_EQ(c.fnames[k], c.get_fname(k));
        for (int i = 0; i < s->npts(); ++i, ++n) {
            point* p = c.get_pt(n);
            ASSERT_NE(nullptr, p) << n;
            EXPECT_EQ(tag, p->x) << n;
            EXPECT_EQ(i + 1, p->y) << n;
            EXPECT_EQ(p, c[n]);
        }
        // Points are stored row by row, so row 1, column 1 is index cols + 1: 6 in the 4 x 5 scan,
        // 4 in the 2 x 3 one.
        EXPECT_EQ(s->get_pt(s->cols + 1), c.get_pt(k, 1, 1));
        EXPECT_EQ(c.get_pt(k, 1, 1), c(k, 1, 1));
    }
    // Valid numbers are 0 to 25. Both forms of access answer null outside that range.
    EXPECT_EQ(nullptr, c.get_pt(26));
    EXPECT_EQ(nullptr, c[26]);
    EXPECT_EQ(nullptr, c.get_pt(-1));
    const std::string printed = out.finish();
    EXPECT_NE(std::string::npos, printed.find("about to add a ptx\n"));
}

TEST_F(PtxCollection, UnreadableEntriesAddEmptyScans)
{
    // The label file is no scan, yet it keeps a slot with zero points. That gives 3 scans while
    // the total stays at 26, and scan numbers still match the file names.
    testsupport::writeFile(dir.file("notes.lbl"), "0\n1 0\n");
    Capture out(1), err(2);
    collection c;
    // The path already ends in a slash, and open must not add a second one.
    c.open(dir.path() + "/");
    EXPECT_EQ(dir.path() + "/", c.dir);
    EXPECT_EQ(3, c.get_nptxs());
    EXPECT_EQ(26, c.get_npts());
    EXPECT_NE(std::string::npos, err.finish().find("notes.lbl: cannot read the PTX header"));
}

TEST_F(PtxCollection, OneScanMode)
{
    Capture out(1), err(2);
    collection c(dir.path());
    // Switching the mode on drops the loaded scans but keeps their count, so get_ptx answers null
    // for numbers that are still in range.
    c.toggle_oneptx(true);
    EXPECT_EQ(2, c.get_nptxs());
    EXPECT_EQ(nullptr, c.get_ptx(0));
    EXPECT_EQ(nullptr, c.get_ptx(1));
    // get_rows loads the scan it is asked about, whereas get_ptx reports just what is in memory.
    // The checks after it depend on this call having come first.
    const int rows1 = c.get_rows(1);
    EXPECT_EQ(c.fnames[1].find("a.ptx") != std::string::npos ? 4 : 2, rows1);
    EXPECT_NE(nullptr, c.get_ptx(1));
    EXPECT_EQ(nullptr, c.get_ptx(0));
    EXPECT_EQ(c.fnames[0], c.get_fname(0));  // known without loading
    // Access by scan, row and column loads scan 0 and thereby displaces scan 1.
    point* p = c.get_pt(0, 0, 0);
    ASSERT_NE(nullptr, p);
    EXPECT_NE(nullptr, c.get_ptx(0));
    EXPECT_EQ(nullptr, c.get_ptx(1));
    EXPECT_EQ(2, c.get_nptxs());

    // Built in one-scan mode: no scan is kept, the numbering still holds.
    collection d;
    // The flag has to be set before open, since open is what adds the scans.
    d.oneptx = true;
    d.open(dir.path());
    EXPECT_EQ(26, d.get_npts());
    EXPECT_EQ(nullptr, d.get_ptx(0));
    EXPECT_EQ(nullptr, d.get_ptx(1));
    d.ensure_presence(1);
    // The global number of scan 1's first point is the size of scan 0: 20 if that is a.ptx,
    // otherwise 6. It is known although scan 0 is not in memory.
    const int first = d.fnames[0].find("a.ptx") != std::string::npos ? 20 : 6;
    ASSERT_NE(nullptr, d.get_pt(first));
    EXPECT_EQ(1, d.get_pt(first)->y);
    // Access by global number does not load a scan, unlike access by scan, row and column.
    EXPECT_EQ(nullptr, d.get_pt(0));  // scan 0 is not loaded
}

TEST_F(PtxCollection, OneScanModeDetectsAndReadsEveryScanItAdds)
{
    const std::string colour = dir.file("sub/colour.ptx");
    testsupport::writeFile(colour, scanfiles::ptx(1, 2, {"1 2 3 0.5 10 20 30", "4 5 6 0.5 40 50 60"}));
    const std::string bad = dir.file("sub/short.ptx");
    // The first point line has four fields, so kind detection finds nothing odd. The three-field
    // second line comes to light only when the points are read, which makes the warning proof of a
    // full read.
    testsupport::writeFile(bad, scanfiles::ptx(1, 2, {"1 2 3 0.5", "4 5 6"}));
    collection c;
    c.oneptx = true;
    Capture out(1), err(2);
    c.add_ptx(colour);
    c.add_ptx(bad);
    const std::string said = out.finish();
    EXPECT_EQ("about to add a ptx\nfname: " + colour + "\nreading a color ptx\nabout to add a ptx\nfname: " + bad +
                  "\n",
              said);
    EXPECT_NE(std::string::npos, err.finish().find(bad + ": warning: reading stopped")) << "the scan was read";
    // Both grids count in full, 2 + 2, although the second scan broke off after one point.
    EXPECT_EQ(4, c.get_npts());
    EXPECT_EQ(nullptr, c.get_ptx(0));
    EXPECT_EQ(nullptr, c.get_ptx(1));
}

TEST_F(PtxCollection, Itoa)
{
    // Bases 1 and 17 lie just outside the accepted range and give an empty text. The smallest int
    // is written as a subtraction because 2147483648 does not fit an int, and it has no positive
    // counterpart to convert.
    struct itoa_case {
        int value, base;
        const char* text;
    } cases[] = {{0, 10, "0"},     {255, 16, "ff"}, {-12, 10, "-12"}, {5, 1, ""},  {5, 17, ""},
                 {5, 2, "101"},    {7, 8, "7"},     {-2147483647 - 1, 10, "-2147483648"}, {15, 16, "f"}};
    for (const itoa_case& c : cases)
        EXPECT_EQ(c.text, collection::itoa(c.value, c.base)) << c.value << " base " << c.base;
}

TEST_F(PtxCollection, WriteAllNumbersTheFiles)
{
    Capture out(1), err(2);
    collection c(dir.path());
    const std::string target = dir.file("out");
    // set_dir stores the path as given; the slash appears once write_all has run. The test does
    // not create the directory itself.
    c.set_dir(target);
    EXPECT_EQ(target, c.dir);
    EXPECT_EQ(0, c.write_all());
    EXPECT_EQ(target + "/", c.dir);
    for (int k = 0; k < 2; ++k) {
        inten_ptx s;
        // Output files are named by scan number, 0.ptx and 1.ptx, not by their source names.
        ASSERT_EQ(1, s.read_ptx(target + "/" + std::to_string(k) + ".ptx"));
        EXPECT_EQ(c.get_ptx(k)->rows, s.rows);
        EXPECT_EQ(c.get_ptx(k)->get_pt(3)->y, s.get_pt(3)->y);
    }
}

TEST_F(PtxCollection, RandomDrawsWithoutRepetition)
{
    Capture out(1), err(2);
    collection c(dir.path());
    // The vector starts with one pair so that a call which appended would end at 27 entries, not
    // 26.
    std::vector<std::pair<point*, point*>> drawn = {{new point, new point}};
    std::srand(3);
    c.random_unique_pts(drawn, 26);
    ASSERT_EQ(26u, drawn.size());
    std::set<std::pair<double, double>> seen;
    for (int i = 0; i < 26; ++i) {
        ASSERT_NE(nullptr, drawn[i].first);
        EXPECT_EQ(nullptr, drawn[i].second);
        // Tag and position together are unique over the collection, so 26 different pairs mean
        // that no point was drawn twice.
        seen.insert({drawn[i].first->x, drawn[i].first->y});
        // The collection's first records now hold the sample in draw order.
        EXPECT_EQ(drawn[i].first->y, c.get_pt(i)->y);
        // The drawn points are copies: same coordinates, different address.
        EXPECT_NE(c.get_pt(i), drawn[i].first);
    }
    EXPECT_EQ(26u, seen.size());
    EXPECT_EQ(20, std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.first == 1; }));

    // The first capture of descriptor 2 ends before the next one begins, so the text checked below
    // comes from the two refused calls alone.
    err.finish();
    Capture err2(2);
    EXPECT_EQ(nullptr, c.random_pt(26));
    // One more than the collection holds: the call refuses and empties the vector, so no earlier
    // draw is left in it.
    c.random_unique_pts(drawn, 27);
    EXPECT_TRUE(drawn.empty());
    const std::string warned = err2.finish();
    EXPECT_NE(std::string::npos, warned.find("random_pt: 26 is not below the 26 points of the collection"));
    EXPECT_NE(std::string::npos, warned.find("random_unique_pts: cannot draw 27 of the 26 points"));
}

// A shuffle moves where the points are, never what the scan kind holds at a
// grid position: colours and intensities stay put.
TEST(PtxCollectionKinds, RandomDrawsMoveCoordinatesNotColoursOrIntensities)
{
    testsupport::TempDir dir;
    std::vector<std::string> colour, inten;
    // y is 1 in the colour scan and 2 in the intensity scan, so it tells a point's origin after
    // the shuffle. Multiples of 1/16 print exactly in six decimals.
    for (int i = 0; i < 12; ++i) {
        colour.push_back(std::to_string(i + 1) + " 1 0 0.5 " + std::to_string(i) + " " + std::to_string(2 * i) + " " +
                         std::to_string(3 * i));
        inten.push_back(std::to_string(i + 1) + " 2 0 " + std::to_string(i / 16.0));
    }
    testsupport::writeFile(dir.file("c.ptx"), scanfiles::ptx(3, 4, colour));
    testsupport::writeFile(dir.file("i.ptx"), scanfiles::ptx(4, 3, inten));
    Capture out(1), err(2);
    collection c(dir.path());
    ASSERT_EQ(24, c.get_npts());
    // What each grid position shows, and where the points are.
    auto kind_values = [&] {
        std::vector<std::array<unsigned char, 3>> v;
        for (int k = 0; k < c.get_nptxs(); ++k)
            for (int i = 0; i < c.get_ptx(k)->npts(); ++i) {
                std::array<unsigned char, 3> rgb{};
                c.get_ptx(k)->get_color(i, rgb[0], rgb[1], rgb[2]);
                v.push_back(rgb);
            }
        return v;
    };
    auto places = [&] {
        // A multiset ignores order but counts duplicates, so equality means the same points
        // wherever they now are.
        std::multiset<std::array<double, 3>> p;
        for (int n = 0; n < c.get_npts(); ++n)
            p.insert({c.get_pt(n)->x, c.get_pt(n)->y, c.get_pt(n)->z});
        return p;
    };
    const auto values_before = kind_values();
    const auto places_before = places();
    std::vector<double> x_before;
    // One number per point: 101 to 112 from the colour scan, 201 to 212 from the intensity scan.
    for (int n = 0; n < 24; ++n)
        x_before.push_back(c.get_pt(n)->x + 100 * c.get_pt(n)->y);

    std::srand(5);
    std::vector<std::pair<point*, point*>> drawn;
    c.random_unique_pts(drawn, 24);
    ASSERT_EQ(24u, drawn.size());
    EXPECT_EQ(values_before, kind_values()) << "colours and intensities stay with their grid positions";
    EXPECT_EQ(places_before, places()) << "the points only move";
    int moved = 0, across = 0;
    for (int n = 0; n < 24; ++n) {
        EXPECT_EQ(drawn[n].first->x, c.get_pt(n)->x);
        const double now = c.get_pt(n)->x + 100 * c.get_pt(n)->y;
        moved += now != x_before[n];
        // Counts positions whose point came from the other scan. If 105 stood here and the point
        // now has y = 2, the two sides differ and it adds one.
        across += (c.get_pt(n)->y == 1) != (x_before[n] >= 100 && x_before[n] < 200);
    }
    EXPECT_GT(moved, 12);
    EXPECT_GT(across, 0) << "points moved between the scans";
    // The caller owns the drawn copies.
    for (auto& d : drawn)
        delete d.first;
}

TEST_F(PtxCollection, JoinedCollectionsShareTheirScans)
{
    Capture out(1), err(2);
    auto first = std::make_unique<collection>(dir.path());
    auto second = std::make_unique<collection>(dir.path());
    ptx_master* shared = second->get_ptx(0);
    *first += second.get();
    // Joining appends: 26 + 26 points, with the second collection's scans 0 and 1 becoming 2 and
    // 3. Its first point therefore gets global number 26.
    EXPECT_EQ(52, first->get_npts());
    EXPECT_EQ(4, first->get_nptxs());
    EXPECT_EQ(shared, first->get_ptx(2));
    EXPECT_EQ(second->fnames[1], first->fnames[3]);
    second.reset();  // the scans stay alive for the other holder
    EXPECT_EQ(shared->get_pt(0), first->get_pt(26));
    EXPECT_EQ(shared->rows == 4 ? 1 : 2, shared->get_pt(0)->x);
    first.reset();
}

}  // namespace
