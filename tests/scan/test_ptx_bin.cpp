// The binary scan cache: exact bytes, on-demand records, loading, copies.
#include "scan/ptx.h"
#include "tests/scan/scanfiles.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <memory>

namespace {

using testsupport::Capture;
using testsupport::readFile;

// Shifting puts the lowest byte first whatever the host's byte order. The unsigned cast gives
// negative values their two's complement bytes: -2 becomes fe ff ff ff.
std::string le32(std::int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = char((std::uint32_t(v) >> (8 * i)) & 0xff);
    return s;
}

std::string le64(double v)
{
    std::uint64_t u;
    // Copies the bit pattern rather than converting the value: 1.5 becomes 0x3ff8000000000000, so
    // its last two bytes in the file are f8 3f.
    std::memcpy(&u, &v, 8);
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[i] = char((u >> (8 * i)) & 0xff);
    return s;
}

// One 52-byte record built by hand.
std::string record(double x, double y, double z, bool valid, double e0 = 0, double e1 = 0, double e2 = 0)
{
    // Six doubles fill bytes 0 to 47, validity is byte 48, and three zero bytes pad the record to
    // 52.
    return le64(x) + le64(y) + le64(z) + le64(e0) + le64(e1) + le64(e2) + std::string(1, valid ? '\1' : '\0') +
           std::string(3, '\0');
}

// The count includes ".", ".." and the descriptor opendir itself uses, so only the difference
// between two calls means anything. It is 0 when the directory cannot be opened.
int open_fds()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// make_scan and expected_bytes describe the same grid, once as records and once as file bytes, so
// a change to one needs the same change in the other.
class PtxBin : public ::testing::Test {
protected:
    // A 2 x 3 scan: (1.5, 0, 0) valid, an empty position, then four more.
    ptx_master make_scan()
    {
        ptx_master s;
        s.rows = 2;
        s.cols = 3;
        s.pts.resize(6);
        s.pts[0].x = 1.5;
        s.pts[0].valid = true;
        // Starts at 2 so that point 1 keeps its default state as the empty position. Point 4, for
        // example, becomes (4, -4, 1).
        for (int i = 2; i < 6; ++i) {
            s.pts[i].x = i;
            s.pts[i].y = -i;
            s.pts[i].z = 0.25 * i;
            s.pts[i].valid = true;
        }
        return s;
    }
    // The bytes of make_scan's cache; with extras, records 2 to 5 carry a
    // second extra double of 100 + i, as only a cache written elsewhere can.
    std::string expected_bytes(bool extras = true)
    {
        // The header is rows, then columns, in 8 bytes; record i therefore starts at byte 8 + 52 *
        // i.
        std::string b = le32(2) + le32(3) + record(1.5, 0, 0, true) + record(0, 0, 0, false);
        for (int i = 2; i < 6; ++i)
            b += record(i, -i, 0.25 * i, true, 0, extras ? 100 + i : 0, 0);
        return b;
    }
    // GoogleTest builds a new fixture for each test, so no test sees the files of another.
    testsupport::TempDir dir;
};

TEST_F(PtxBin, LayoutIsByteExact)
{
    const ptx_master s = make_scan();
    const std::string path = dir.file("s.bin");
    ASSERT_EQ(0, const_cast<ptx_master&>(s).write_ptx_bin(path));
    const std::string bytes = readFile(path);
    // 8 header bytes plus 6 records of 52.
    EXPECT_EQ(320u, bytes.size());
    EXPECT_TRUE(bytes == expected_bytes(false));
    // The explicit length is needed because the literal starts with zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(std::string("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8), bytes.substr(8, 8));  // 1.5
    EXPECT_EQ('\1', bytes[8 + 48]);
}

TEST_F(PtxBin, HandBuiltCacheReadOnDemand)
{
    const std::string path = dir.file("h.bin");
    testsupport::writeFile(path, expected_bytes());
    ptx_master s(path, false);
    EXPECT_FALSE(s.in_memory);
    EXPECT_TRUE(s.loaded);
    EXPECT_EQ(2, s.rows);
    EXPECT_EQ(3, s.cols);
    // Records start right after the two 4-byte sizes.
    EXPECT_EQ(8, s.offset);
    EXPECT_TRUE(s.pts.empty());
    const ptx_master ref = make_scan();
    for (int i = 0; i < 6; ++i) {
        std::unique_ptr<point> p(s.get_pt(i));  // the caller owns what it gets
        ASSERT_NE(nullptr, p);
        const point& want = ref.pts[i];
        EXPECT_EQ(want.x, p->x);
        EXPECT_EQ(want.y, p->y);
        EXPECT_EQ(want.z, p->z);
        EXPECT_EQ(i >= 2 ? 100.0 + i : 0.0, s.extra(i)[1]);
        EXPECT_EQ(want.valid, p->valid);
    }
    // The last valid index is 5; one past it gives null rather than a point.
    EXPECT_EQ(nullptr, s.get_pt(6));
    double* xyz = nullptr;
    // Row 1, column 2 is index 1 * 3 + 2 = 5, whose point is (5, -5, 1.25).
    s.get_pt(1, 2, xyz);
    ASSERT_NE(nullptr, xyz);
    EXPECT_EQ(5, xyz[0]);
    EXPECT_EQ(-5, xyz[1]);
    // This is the empty position at index 1. xyz still holds the earlier pointer, so the null
    // below shows that the call resets it.
    s.get_pt(0, 1, xyz);
    EXPECT_EQ(nullptr, xyz);
    // A cache keeps only the grid: a plain scan.
    char label = 1;
    // label starts at 1, so the -20 must come from the call.
    s.get_label(0, 0, label);
    EXPECT_EQ(-20, label);
    EXPECT_EQ(-1, s.write_ptx(dir.file("x.ptx")));
}

// Coordinates, validity and the extra doubles move between records, also
// between a scan with extras and one without; what else a record holds stays.
TEST_F(PtxBin, ExchangedPointsTakeTheirExtrasAlong)
{
    const std::string path = dir.file("e.bin");
    testsupport::writeFile(path, expected_bytes());
    ptx_master s(path, false);
    // The scan has to be loaded first, as exchange_point refuses one that is still file-backed.
    ASSERT_EQ(0, s.read_ptx_bin());
    ptx_master plain = make_scan();
    plain.pts[0].kind_value = 7;
    // Record 4 of s, with its extra of 104, trades places with (1.5, 0, 0) from a scan without
    // extras. So s is left with an extra of 0 there, and plain has to take on 104.
    ASSERT_TRUE(s.exchange_point(4, plain, 0));
    EXPECT_EQ(1.5, s.get_pt(4)->x);
    EXPECT_EQ(0, s.extra(4)[1]);
    EXPECT_EQ(4, plain.get_pt(0)->x);
    EXPECT_EQ(-4, plain.get_pt(0)->y);
    EXPECT_EQ(104, plain.extra(0)[1]);
    EXPECT_EQ(7, plain.pts[0].kind_value) << "the kind's value stays";
    // Both points may be in the same scan: the empty position 1 and the valid point 5 swap
    // validity and extras.
    ASSERT_TRUE(s.exchange_point(1, s, 5));
    EXPECT_TRUE(s.get_pt(1)->valid);
    EXPECT_FALSE(s.get_pt(5)->valid);
    EXPECT_EQ(105, s.extra(1)[1]);
    EXPECT_EQ(0, s.extra(5)[1]);
    EXPECT_FALSE(s.exchange_point(6, plain, 0));
    ptx_master backed(path, false);
    EXPECT_FALSE(backed.exchange_point(0, plain, 1)) << "a file-backed scan is not changed";
}

TEST_F(PtxBin, LoadingIntoMemory)
{
    const std::string path = dir.file("l.bin");
    testsupport::writeFile(path, expected_bytes());
    ptx_master s(path, false);
    EXPECT_EQ(0, s.read_ptx_bin());
    EXPECT_TRUE(s.in_memory);
    // Loading lets go of the file, so later reads and writes work from pts alone.
    EXPECT_EQ(nullptr, s.f);
    ASSERT_EQ(6u, s.pts.size());
    EXPECT_EQ(1.5, s.get_pt(0)->x);
    EXPECT_FALSE(s.get_pt(1)->valid);
    EXPECT_EQ(104, s.extra(4)[1]);
    EXPECT_EQ(0, s.extra(1)[1]);
    // An in-memory scan gives a pointer into pts itself, which the caller must not free.
    EXPECT_EQ(&s.pts[4], s.get_pt(4));
    // Written again it gives the same bytes.
    ASSERT_EQ(0, s.write_ptx_bin(dir.file("again.bin")));
    EXPECT_TRUE(readFile(dir.file("again.bin")) == expected_bytes());
    // Loading an in-memory scan is refused.
    Capture err(2);
    EXPECT_NE(0, s.read_ptx_bin());
    EXPECT_NE(std::string::npos, err.finish().find("not a scan backed by a binary cache file"));
}

TEST_F(PtxBin, IntensityScanThroughTheCache)
{
    inten_ptx text;
    {
        Capture out(1);
        ASSERT_EQ(1, text.read_ptx(testsupport::samplePath("room.ptx")));
    }
    const std::string path = dir.file("room.bin");
    ASSERT_EQ(0, text.write_ptx_bin(path));
    ptx_master backed(path, false);
    ASSERT_EQ(text.npts(), backed.npts());
    // Takes every 97th record while each one is fetched from the file on its own; the loop at the
    // end compares all of them once they are loaded.
    for (int i = 0; i < text.npts(); i += 97) {
        std::unique_ptr<point> p(backed.get_pt(i));
        ASSERT_EQ(0, std::memcmp(&text.pts[i].x, &p->x, 3 * sizeof(double))) << i;
        ASSERT_EQ(text.pts[i].valid, p->valid) << i;
    }
    double a[4], b[4];
    text.get_params(a[0], a[1], a[2], a[3]);
    backed.get_params(b[0], b[1], b[2], b[3]);
    // The parameters must come out exactly equal, whether the records are in memory or still in
    // the file.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(a[k], b[k]) << k;
    // A file-backed scan writes its cache like an in-memory one.
    ASSERT_EQ(0, backed.write_ptx_bin(dir.file("copy.bin")));
    EXPECT_TRUE(readFile(path) == readFile(dir.file("copy.bin")));
    ASSERT_EQ(0, backed.read_ptx_bin());
    for (int i = 0; i < text.npts(); ++i)
        ASSERT_EQ(0, std::memcmp(&text.pts[i].x, &backed.pts[i].x, 3 * sizeof(double))) << i;
}

TEST_F(PtxBin, UnusableCachesLeaveAnEmptyScan)
{
    const std::string good = expected_bytes();
    struct bad_cache {
        const char* what;
        std::string bytes;
        std::string problem;
    };
    // The size check is exact, so one byte too many is refused like one too few. The product
    // 100000 x 100000 is 10^10, beyond a 32-bit int, and is refused as a size before any byte
    // count is given.
    const bad_cache cases[] = {
        {"empty", "", "it holds 0 bytes, fewer than the 8-byte header"},
        {"short header", "abc", "it holds 3 bytes, fewer than the 8-byte header"},
        {"one byte short", good.substr(0, good.size() - 1), "rows x cols = 2 x 3 needs 320 bytes, the file holds 319"},
        {"one byte long", good + "x", "rows x cols = 2 x 3 needs 320 bytes, the file holds 321"},
        {"negative rows", le32(-2) + le32(3), "rows x cols = -2 x 3 is not a grid size"},
        {"overflow", le32(100000) + le32(100000), "rows x cols = 100000 x 100000 is not a grid size"},
        {"text scan", readFile(testsupport::samplePath("room.ptx")).substr(0, 5000), ""},
    };
    for (const bad_cache& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("bad.bin");
        testsupport::writeFile(path, c.bytes);
        Capture err(2);
        ptx_master s(path, false);
        const std::string warned = err.finish();
        // An empty problem matches after the common prefix alone, so the text scan case does not
        // pin down which reason is given.
        EXPECT_NE(std::string::npos, warned.find(path + ": not a usable binary scan cache: " + c.problem)) << warned;
        // After a refusal the object is an empty in-memory scan without a file, so npts and get_pt
        // can still be called on it.
        EXPECT_TRUE(s.in_memory);
        EXPECT_FALSE(s.loaded);
        EXPECT_EQ(nullptr, s.f);
        EXPECT_EQ(0, s.npts());
        EXPECT_EQ(nullptr, s.get_pt(0));
    }
    Capture err(2);
    ptx_master missing(dir.file("none.bin"), false);
    EXPECT_EQ("Could not open " + dir.file("none.bin") + " for reading\n", err.finish());
    EXPECT_TRUE(missing.in_memory);
    EXPECT_EQ(0, missing.npts());
}

TEST_F(PtxBin, FailedWritesLeaveNoFile)
{
    ptx_master s = make_scan();
    {
        Capture err(2);
        EXPECT_NE(0, s.write_ptx_bin(dir.file("no/such/dir/s.bin")));
        EXPECT_NE(std::string::npos, err.finish().find("cannot create the binary scan cache"));
    }
    // Part-way failure: a big scan under a small file size limit.
    ptx_master big;
    // The cache would take 8 + 10000 * 52 = 520008 bytes, far over the 50000 allowed below, so the
    // write starts and then fails.
    big.rows = 100;
    big.cols = 100;
    big.pts.assign(10000, point());
    const std::string target = dir.file("big.bin");
    Capture err(2);
    int result = 0;
    // The assertion only says that the limit could be set; whether the write failed is read from
    // result, which starts at 0, the value for success.
    ASSERT_TRUE(scanfiles::with_file_size_limit(50000, [&] { result = big.write_ptx_bin(target); }));
    EXPECT_NE(0, result);
    EXPECT_NE(std::string::npos, err.finish().find(target + ": writing the binary scan cache failed"));
    EXPECT_FALSE(file_exists(target));
    DIR* d = opendir(dir.path().c_str());
    int entries = 0;
    // Names starting with a dot are not counted, which leaves out "." and "..".
    while (dirent* e = readdir(d))
        entries += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(0, entries);  // no temporary file left behind either
}

TEST_F(PtxBin, CopiesShareTheFile)
{
    const std::string path = dir.file("c.bin");
    testsupport::writeFile(path, expected_bytes());
    // Taken before any scan is open, as the baseline for the two counts below.
    const int fds_before = open_fds();
    {
        // Held by pointer so that the source can be destroyed while the copy lives on.
        auto source = std::make_unique<ptx_master>(path, false);
        Capture out(1);
        ptx_master copy(*source);
        EXPECT_EQ("Copying binary ptx...This ptx will close when the other does!\n", out.finish());
        EXPECT_FALSE(copy.in_memory);
        EXPECT_EQ(source->f, copy.f);
        source.reset();  // the copy keeps the file open
        std::unique_ptr<point> p(copy.get_pt(5));
        EXPECT_EQ(5, p->x);
        // One descriptor more than before: the shared file is still open although its first owner
        // is gone.
        EXPECT_EQ(fds_before + 1, open_fds());
    }
    EXPECT_EQ(fds_before, open_fds());  // closed once the last owner went

    {
        Capture out(1);
        ptx_master backed(path, false);
        // The extras are read through a temporary copy of a scan that was never loaded, so they
        // come from the shared file.
        EXPECT_EQ(104, ptx_master(backed).extra(4)[1]);
    }
    auto src = std::make_unique<ptx_master>(path, false);
    // Once loaded, a copy no longer shares anything: it gets its own records and extras, which
    // must outlive the source.
    ASSERT_EQ(0, src->read_ptx_bin());
    ptx_master copy(*src);
    // Kept only to compare addresses; after src.reset() it must not be dereferenced.
    const point* first = src->get_pt(0);
    src.reset();
    ASSERT_EQ(6u, copy.pts.size());
    EXPECT_EQ(1.5, copy.get_pt(0)->x);
    EXPECT_EQ(104, copy.extra(4)[1]);
    EXPECT_NE(first, copy.get_pt(0));
    ASSERT_EQ(0, copy.write_ptx_bin(dir.file("copied.bin")));
    EXPECT_TRUE(readFile(dir.file("copied.bin")) == expected_bytes());
}

}  // namespace
