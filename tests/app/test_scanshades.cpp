// The scan's own look of every shown point: greys stretched between the 1st
// and 99th percentile of the shown points' intensities, a colour scan's
// colours, the same bytes on one thread and on all, over grids of several
// blocks with positions that are not shown.
#include "app/scanshades.h"

#include "base/parallel.h"
#include "labelling/shownmap.h"
#include "scan/ptx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

// A template, so that the same set-up serves both the intensity and the colour scan. The cast
// widens rows before the multiplication, so the product is not computed in int.
template <class Scan> void makeGrid(Scan& scan, int rows, int cols)
{
    scan.rows = rows;
    scan.cols = cols;
    scan.in_memory = true;
    scan.loaded = true;
    scan.pts.reset_zeroed(std::size_t(rows) * cols);
}

// Grey is the position between low and high scaled to 0..255 and rounded: 12 gives 0.2 * 255 = 51,
// and 15 gives 127.5, which becomes 128. Values beyond the ends, infinities included, are clamped,
// and nan gives 0.
TEST(IntensityStretch, GreyAcrossAndBeyondTheEnds)
{
    const IntensityStretch s{10.0f, 20.0f};
    struct Case {
        float v;
        int grey;
    };
    const Case cases[] = {{10.0f, 0},   {20.0f, 255}, {15.0f, 128}, {12.0f, 51}, {-1e30f, 0},
                          {1e30f, 255}, {19.99f, 255}, {10.01f, 0},
                          {std::numeric_limits<float>::infinity(), 255},
                          {-std::numeric_limits<float>::infinity(), 0}, {std::nanf(""), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.grey, s.grey(c.v)) << c.v;
    // With low equal to high there is no width to divide by: the value itself gets the middle
    // grey, anything below it 0 and anything above it 255.
    const IntensityStretch flat{0.5f, 0.5f};
    EXPECT_EQ(128, flat.grey(0.5f));
    EXPECT_EQ(0, flat.grey(0.4f));
    EXPECT_EQ(255, flat.grey(0.6f));
}

// Intensities 0..100 on shown positions, far outliers on positions that are
// not shown: they must not move the stretch.
TEST(ScanShades, StretchOverTheShownPointsOnly)
{
    inten_ptx scan;
    makeGrid(scan, 3, 100);
    std::vector<bool> shown(300, false);
    int count = 0;
    std::vector<float> expectedOrder;
    for (int v = 0; v <= 100; ++v) {
        // 37 and 300 have no common factor, so the 101 values land on 101 different positions and
        // none overwrites another. For example, 8 goes to 296 and 9 wraps round to 33.
        const int idx = (v * 37) % 300;  // scattered, in no order of value
        shown[std::size_t(idx)] = true;
        scan.intensity[std::size_t(idx)] = float(v);
    }
    // Walks the grid in index order, so expectedOrder holds the shown intensities in the order in
    // which the shades must list them.
    for (int idx = 0; idx < 300; ++idx) {
        if (!shown[std::size_t(idx)])
            scan.intensity[std::size_t(idx)] = idx % 2 ? 1e6f : -1e6f;
        else
            expectedOrder.push_back(scan.intensity[std::size_t(idx)]);
        count += shown[std::size_t(idx)];
    }
    ScanShades shades;
    shades.build(scan, ShownMap(3, 100, shown));
    ASSERT_TRUE(shades.built());
    // 101 values: ranks round(0.01 * 100) = 1 and round(0.99 * 100) = 99.
    EXPECT_EQ(1.0f, shades.stretch().low);
    EXPECT_EQ(99.0f, shades.stretch().high);
    ASSERT_EQ(count, shades.count());
    EXPECT_TRUE(shades.rgb().empty());
    EXPECT_EQ(std::size_t(count), shades.bytes()) << "one byte per shown point";
    for (int k = 0; k < count; ++k)
        EXPECT_EQ(shades.stretch().grey(expectedOrder[std::size_t(k)]), shades.grey()[std::size_t(k)]) << k;
    // The view hands out pointers into the shades' own arrays, with a null rgb for a scan without
    // colours, so it is valid only as long as those arrays are.
    const PointShades view = shades.shades();
    EXPECT_EQ(shades.grey().data(), view.grey);
    EXPECT_EQ(nullptr, view.rgb);
    EXPECT_EQ(count, view.count);
    // The darkest, the middle and the brightest shown point.
    const auto at = [&](float v) {
        return int(shades.grey()[std::size_t(std::find(expectedOrder.begin(), expectedOrder.end(), v) -
                                             expectedOrder.begin())]);
    };
    // With the stretch at 1..99, the value 0 falls below the low end and 100 above the high end,
    // so both are clamped; 50 lies at 49/98, half way, and 127.5 rounds to 128.
    EXPECT_EQ(0, at(0.0f));
    EXPECT_EQ(0, at(1.0f));
    EXPECT_EQ(128, at(50.0f));
    EXPECT_EQ(255, at(99.0f));
    EXPECT_EQ(255, at(100.0f));
}

// Builds the same scan twice, with one thread and with the machine's number, and compares the
// bytes; then checks the result against the grid point by point.
TEST(ScanShades, SameBytesOnOneThreadAndOnAll)
{
    color_ptx scan;
    const int rows = 700, cols = 300;  // several blocks of grid positions
    makeGrid(scan, rows, cols);
    std::mt19937 rng(5);
    std::vector<bool> shown(std::size_t(rows) * cols, false);
    int count = 0;
    for (std::size_t idx = 0; idx < shown.size(); ++idx) {
        // rng() stands first in the condition, so it is drawn at every position. The long gap from
        // 70000 to 139999 leaves a stretch without a shown point, across which the numbering of
        // shown points has to carry on correctly.
        shown[idx] = rng() % 3 != 0 && !(idx >= 70000 && idx < 140000);
        count += shown[idx];
        scan.intensity[idx] = float(rng() % 5000) / 1000.0f;
        scan.rgb[idx] = {static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()),
                         static_cast<unsigned char>(rng())};
    }
    ScanShades one, all;
    const ShownMap map(rows, cols, shown);
    one.build(scan, map, 1);
    all.build(scan, map, ptxtext::machine_threads());
    EXPECT_EQ(one.grey(), all.grey());
    EXPECT_EQ(one.rgb(), all.rgb());
    EXPECT_NE(one.shades().id, all.shades().id) << "every build is told apart";
    ASSERT_EQ(3 * std::size_t(count), all.rgb().size());
    EXPECT_EQ(4 * std::size_t(count), all.bytes()) << "four bytes per shown point of a colour scan";
    // Shown point k's colour is the k-th shown position's.
    int k = 0;
    // k advances only on shown positions, so it is the index into the packed arrays: one grey at k
    // and three colour bytes from 3 * k.
    for (std::size_t idx = 0; idx < shown.size(); ++idx) {
        if (!shown[idx])
            continue;
        ASSERT_TRUE(std::equal(scan.rgb[idx].begin(), scan.rgb[idx].end(), all.rgb().begin() + 3 * k)) << idx;
        ASSERT_EQ(all.stretch().grey(scan.intensity[idx]), all.grey()[std::size_t(k)]) << idx;
        ++k;
    }
    // The intensities vary here, so the greys come from them and not from the colours.
    EXPECT_FALSE(all.greyFromColour());
}

// When the intensities are all the same they say nothing about the points, so the greys are taken
// from the colours' brightness. Brightnesses 0, 100 and 200 stretch over 0..200, which puts the
// middle one at 127.5, rounded to 128.
TEST(ScanShades, ColourScanWithoutIntensitiesTakesTheBrightness)
{
    color_ptx scan;
    makeGrid(scan, 1, 3);
    const std::array<unsigned char, 3> colours[] = {{0, 0, 0}, {100, 100, 100}, {200, 200, 200}};
    for (int i = 0; i < 3; ++i) {
        scan.rgb[std::size_t(i)] = colours[i];
        scan.intensity[std::size_t(i)] = 0.5f;
    }
    ScanShades shades;
    shades.build(scan, ShownMap(1, 3, std::vector<bool>{true, true, true}));
    EXPECT_TRUE(shades.greyFromColour());
    EXPECT_EQ((std::vector<uint8_t>{0, 128, 255}), shades.grey());
}

// No intensities means no percentiles to take, yet the build still counts as done: built() is true
// with a count of 0, so it must not be read as "there are points".
TEST(ScanShades, NothingShown)
{
    inten_ptx scan;
    makeGrid(scan, 2, 2);
    ScanShades shades;
    shades.build(scan, ShownMap(2, 2, std::vector<bool>(4, false)));
    EXPECT_TRUE(shades.built());
    EXPECT_EQ(0, shades.count());
    EXPECT_EQ(0, shades.shades().count);
}

}  // namespace
