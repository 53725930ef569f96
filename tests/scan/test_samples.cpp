// The bundled sample data and the generator that made them.
#include "samples/roomgen.h"
#include "scan/ptx.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace {

using testsupport::Capture;
using testsupport::readFile;

TEST(Samples, ClassesFile)
{
    EXPECT_EQ("floor 150 150 150 1\nwall 230 200 160 2\nceiling 200 230 255 3\ntable 140 90 40 4\n"
              "chair 40 120 200 5\ncabinet 60 160 60 6\nlamp 250 220 0 7\n",
              readFile(testsupport::samplePath("classes.txt")));
}

// The committed sample is exactly what the generator makes.
TEST(Samples, RegeneratedSampleIsIdentical)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(roomgen::write_room_scan(dir.file("room.ptx"), 180, 240, roomgen::scan_kind::intensity));
    ASSERT_TRUE(roomgen::write_room_labels(dir.file("room.ptx.lbl"), 180, 240, roomgen::label_set::partial));
    EXPECT_TRUE(readFile(dir.file("room.ptx")) == readFile(testsupport::samplePath("room.ptx")));
    EXPECT_TRUE(readFile(dir.file("room.ptx.lbl")) == readFile(testsupport::samplePath("room.ptx.lbl")));
}

// Opened as the program opens it: a labelled scan with floor and walls
// labelled and work left.
TEST(Samples, SampleOpensLabelledWithWorkLeft)
{
    const std::string path = testsupport::samplePath("room.ptx");
    Capture out(1), err(2);
    std::unique_ptr<ptx_master> s(ptx_master::openptx(path.c_str()));
    EXPECT_EQ("", err.finish());
    auto* l = dynamic_cast<labelled_ptx*>(s.get());
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(180, l->rows);
    EXPECT_EQ(240, l->cols);
    std::map<int, int> valid_by_label;
    int empty = 0;
    for (int i = 0; i < l->npts(); ++i) {
        if (l->get_pt(i)->valid)
            ++valid_by_label[l->labels[i]];
        else
            ++empty;
    }
    EXPECT_EQ((std::set<int>{-20, 1, 2}), [&] {
        std::set<int> ids;
        for (auto& kv : valid_by_label)
            ids.insert(kv.first);
        return ids;
    }());
    EXPECT_GT(valid_by_label[-20], 3000);  // furniture and ceiling still to do
    EXPECT_GT(valid_by_label[1], 3000);
    EXPECT_GT(valid_by_label[2], 3000);
    EXPECT_GT(empty, 100);  // window, door and dropouts
    EXPECT_LT(empty, l->npts() / 10);
}

// Full labels cover every class, each at points with a return, and -20
// exactly where there is none; the colour kind has the same geometry.
TEST(Samples, GeneratorLabelsMatchTheScan)
{
    testsupport::TempDir dir;
    const int rows = 60, cols = 90;
    const std::string inten = dir.file("i.ptx"), colour = dir.file("c.ptx");
    ASSERT_TRUE(roomgen::write_room_scan(inten, rows, cols, roomgen::scan_kind::intensity));
    ASSERT_TRUE(roomgen::write_room_labels(inten + ".lbl", rows, cols, roomgen::label_set::full));
    ASSERT_TRUE(roomgen::write_room_scan(colour, rows, cols, roomgen::scan_kind::colour));
    labelled_ptx l;
    color_ptx c;
    int kind = -1;
    std::string warned;
    {
        Capture out(1), err(2);
        ASSERT_EQ(1, l.read_ptx(inten));
        ASSERT_EQ(1, c.read_ptx(colour));
        kind = ptx_type(colour);
        warned = err.finish();
    }
    EXPECT_EQ("", warned);
    EXPECT_EQ(0, kind);
    std::set<int> seen;
    for (int i = 0; i < l.npts(); ++i) {
        const bool valid = l.get_pt(i)->valid;
        EXPECT_EQ(!valid, l.labels[i] == -20) << i;
        EXPECT_EQ(l.labels[i], roomgen::room_class(rows, cols, i / cols, i % cols)) << i;
        seen.insert(l.labels[i]);
        EXPECT_EQ(valid, c.get_pt(i)->valid) << i;
        EXPECT_EQ(l.get_pt(i)->x, c.get_pt(i)->x) << i;
        EXPECT_EQ(valid, c.rgb[i][0] + c.rgb[i][1] + c.rgb[i][2] > 0) << i;
    }
    EXPECT_EQ((std::set<int>{-20, 1, 2, 3, 4, 5, 6, 7}), seen);
}

}  // namespace
