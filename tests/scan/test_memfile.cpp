// Texts registered in memory are read exactly as the same bytes on disk.
#include "scan/memfile.h"
#include "scan/ptx.h"
#include "tests/scan/scanfiles.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

using testsupport::Capture;

// Holds plain strings, so the results of two runs can be compared after their scans are gone:
// record_bytes fills records and run fills the other two.
struct outcome {
    std::string out, err;
    std::string records;  // every record's x, y, z, valid and the kind's values, as bytes
};

// Flattens a scan to "null", or to its size and loaded flag followed by 29 bytes per record: 24
// for the coordinates, one for validity, three for the colour and one for the label.
std::string record_bytes(ptx_master* s)
{
    std::string b;
    if (!s)
        return "null";
    b += std::to_string(s->rows) + "x" + std::to_string(s->cols) + (s->loaded ? " loaded " : " not loaded ");
    for (int i = 0; i < s->npts(); ++i) {
        const point* p = s->get_pt(i);
        // Copies from x on, which relies on x, y and z lying next to each other. Raw bytes tell 0
        // from -0 and let a NaN match itself, which == on doubles would not.
        b.append(reinterpret_cast<const char*>(&p->x), 3 * sizeof(double));
        b += p->valid ? 'v' : '-';
        // Zeroed anew for each record, so a get_color that leaves them alone cannot carry over a
        // colour from the record before.
        unsigned char r = 0, g = 0, bl = 0;
        s->get_color(i, r, g, bl);
        b += char(r);
        b += char(g);
        b += char(bl);
        char label = 0;
        // Turns the index back into row and column: in a 2 x 2 scan, i = 3 gives row 1, column 1.
        // The max keeps the divisor from being zero.
        s->get_label(i / std::max(1, s->cols), i % std::max(1, s->cols), label);
        b += label;
        // Only a file-backed scan hands out points the caller must free; those of an in-memory
        // scan lie inside pts and must not be deleted.
        if (!s->in_memory)
            delete p;
    }
    return b;
}

outcome run(const std::function<ptx_master*()>& open)
{
    outcome o;
    // Both captures start before open() is called, because opening prints lines that belong to the
    // result. They end after record_bytes, so output from the getters counts too.
    Capture out(1), err(2);
    std::unique_ptr<ptx_master> s(open());
    o.records = record_bytes(s.get());
    o.out = out.finish();
    o.err = err.finish();
    return o;
}

void expect_same(const outcome& disk, const outcome& mem)
{
    EXPECT_EQ(disk.out, mem.out);
    EXPECT_EQ(disk.err, mem.err);
    // Compared as a bool, so a mismatch does not print the binary records.
    EXPECT_TRUE(disk.records == mem.records);
}

TEST(MemoryFile, EveryKindReadsAsFromDisk)
{
    testsupport::TempDir dir;
    struct text_case {
        const char* what;
        std::string scan;
        const char* labels;  // written as scan.lbl when given
    };
    // The value 300 fits neither a colour byte nor a char label, so both ways of reading must also
    // treat numbers out of range alike. The short label file has one label for two points.
    const text_case cases[] = {
        {"intensity", scanfiles::ptx(2, 2, {"1 2 3 0.5", "0 0 0 0", "4 5 6 1", "7 8 9 0.25"}), nullptr},
        {"colour", scanfiles::ptx(1, 2, {"1 2 3 0.5 10 20 300", "4 5 6 0.5 1 2 3"}), nullptr},
        {"labelled", scanfiles::ptx(1, 3, {"1 2 3 0.5", "4 5 6 0.5", "7 8 9 0.5"}), "0\n5 0\n300 0\n-20 0\n"},
        {"short label file", scanfiles::ptx(1, 2, {"1 2 3 0.5", "4 5 6 0.5"}), "0\n5 0\n"},
        {"bad token", scanfiles::ptx(1, 3, {"1 2 3 0.5", "4 x 6 0.5", "7 8 9 0.5"}), nullptr},
        {"more scans", scanfiles::ptx(1, 1, {"1 2 3 0.5"}) + scanfiles::ptx(1, 1, {"1 2 3 0.5"}), nullptr},
        {"bad header", "2\nx\n", nullptr},
        {"empty", "", nullptr},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The disk and the memory run use the same path, since messages name the file and would
        // otherwise differ.
        const std::string path = dir.file("s.ptx");
        testsupport::writeFile(path, c.scan);
        std::remove((path + ".lbl").c_str());
        if (c.labels)
            testsupport::writeFile(path + ".lbl", c.labels);
        const outcome disk = run([&] { return ptx_master::openptx(path.c_str()); });
        // Both files go before the texts are registered, so the second run can only get its bytes
        // from memory.
        std::remove(path.c_str());
        std::remove((path + ".lbl").c_str());
        ptxtext::memory_file scan(path, c.scan.data(), c.scan.size());
        // Held by pointer because only some cases have labels; the registration must last until
        // the second run below has finished.
        std::unique_ptr<ptxtext::memory_file> labels;
        if (c.labels)
            labels.reset(new ptxtext::memory_file(path + ".lbl", c.labels, std::strlen(c.labels)));
        // openptx detects the kind (its lines tell which), reads the scan and
        // any label file.
        expect_same(disk, run([&] { return ptx_master::openptx(path.c_str()); }));
    }
}

TEST(MemoryFile, CompareAndBinaryCacheFromMemory)
{
    testsupport::TempDir dir;
    const std::string text = scanfiles::ptx(1, 3, {"1 2 3 0.5", "0 0 0 0", "7 8 9 0.5"});
    const std::string scan_path = dir.file("s.ptx");
    testsupport::writeFile(scan_path, text);
    testsupport::writeFile(scan_path + ".lbl", scanfiles::labels({1, 2, 3}));
    labelled_ptx s;
    {
        Capture out(1);
        ASSERT_EQ(1, s.read_ptx(scan_path));
    }
    const std::string cmp = "0\n4 0\n5 0\n";
    Capture warned(2);
    ptxtext::memory_file cmp_file("cmp.lbl", cmp.data(), cmp.size());
    {
        Capture out(1);
        s.compare("cmp.lbl");
        EXPECT_EQ("loading label file cmp.lbl", out.finish());
    }
    EXPECT_EQ("cmp.lbl: warning: reading labels stopped at line 3: the file ends; grid points 2 to 2 get -20\n",
              warned.finish());
    // Pairs the scan's own label with the compared one: point 1 has 2 from the scan's label file
    // and 5 from cmp.lbl.
    EXPECT_EQ(std::make_pair(char(2), char(5)), s.getBoth(1));
    EXPECT_EQ(std::make_pair(char(3), char(-20)), s.getBoth(2));  // the file is short

    const std::string bin_path = dir.file("s.bin");
    ASSERT_EQ(0, s.write_ptx_bin(bin_path));
    const std::string bytes = testsupport::readFile(bin_path);
    ptxtext::memory_file bin("mem.bin", bytes.data(), bytes.size());
    ptx_master on_demand("mem.bin", false);
    ASSERT_TRUE(on_demand.loaded);
    EXPECT_FALSE(on_demand.in_memory);
    // Until read_ptx_bin has run, each get_pt makes a point the caller owns; the loop after it
    // uses pointers into the loaded records and frees nothing.
    std::unique_ptr<point> p(on_demand.get_pt(2));
    EXPECT_EQ(9, p->z);
    EXPECT_EQ(0, on_demand.read_ptx_bin());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, std::memcmp(&s.get_pt(i)->x, &on_demand.get_pt(i)->x, 3 * sizeof(double))) << i;
        EXPECT_EQ(s.get_pt(i)->valid, on_demand.get_pt(i)->valid) << i;
    }

    // Three records need 8 + 3 * 52 = 164 bytes, so dropping one makes the size disagree with the
    // header.
    const std::string cut = bytes.substr(0, bytes.size() - 1);
    ptxtext::memory_file bad("cut.bin", cut.data(), cut.size());
    Capture err(2);
    ptx_master refused("cut.bin", false);
    EXPECT_FALSE(refused.loaded);
    EXPECT_NE(std::string::npos, err.finish().find("cut.bin: not a usable binary scan cache"));
}

TEST(MemoryFile, NameIsGoneWithItsRegistration)
{
    {
        // The text is no complete scan, which does not matter here: only whether the name exists
        // is asked.
        ptxtext::memory_file f("gone.ptx", "1\n1\n", 4);
        EXPECT_TRUE(file_exists("gone.ptx"));
    }
    EXPECT_FALSE(file_exists("gone.ptx"));
    Capture err(2);
    EXPECT_EQ(nullptr, ptx_master::openptx("gone.ptx"));
    EXPECT_EQ("Could not open gone.ptx for reading\n", err.finish());
}

}  // namespace
