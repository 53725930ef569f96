// The colours of many positions filled mode by mode, on all cores, against
// the colour of each position on its own: the same four bytes for every
// mode, binding and range, also past the shades and with clamped indices.
#include "render/PointColours.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using pointcolours::bytes;

// Works through a three-position scan by hand, so the expected bytes come from arithmetic and not
// from the code that fill shares.
TEST(PointColours, ModesByHand)
{
    ColourSource s;
    const std::vector<uint8_t> grey = {255, 64, 0};
    const std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    // Three positions: position p has grey[p] and the triple starting at rgb[3 * p], so position 2
    // reads 70, 80, 90. The source holds plain pointers, so both vectors must outlive it.
    s.shades = {grey.data(), rgb.data(), 3, 1};
    // Material 1 takes the grey itself under CLASSES_OVER_INTENSITY, where material 0 has its
    // class colour dimmed by the grey.
    s.unlabelled = 1;
    const uint32_t red = bytes(255, 0, 0, 255), purple = bytes(160, 32, 240, 200);
    struct Case {
        ColourMode mode;
        uint32_t colour;
        int32_t material, position;
        uint32_t want;
    };
    const Case cases[] = {
        {ColourMode::CLASSES, red, 0, 0, red},
        {ColourMode::CLASSES_OVER_INTENSITY, red, 0, 0, red},
        // 255 * 77 / 255, and the class's own alpha kept.
        {ColourMode::CLASSES_OVER_INTENSITY, red, 0, 2, bytes(77, 0, 0, 255)},
        {ColourMode::CLASSES_OVER_INTENSITY, purple, 1, 1, bytes(64, 64, 64, 200)},
        {ColourMode::INTENSITY, purple, 1, 1, bytes(64, 64, 64, 200)},
        {ColourMode::SCAN_COLOUR, red, 0, 2, bytes(70, 80, 90, 255)},
        {ColourMode::SCAN_COLOUR, red, 0, 3, red},  // past the shades
        {ColourMode::INTENSITY, red, 0, -1, red},
    };
    for (const Case& c : cases) {
        s.mode = c.mode;
        EXPECT_EQ(pointcolours::colourOf(s, c.colour, c.material, c.position), c.want)
            << int(c.mode) << " at " << c.position;
    }
    // The fallbacks build on each other: without rgb, position 1 gives its grey 64 with red's
    // alpha, and once grey is gone too, the class colour comes back unchanged.
    s.mode = ColourMode::SCAN_COLOUR;
    s.shades.rgb = nullptr;
    EXPECT_EQ(pointcolours::colourOf(s, red, 0, 1), bytes(64, 64, 64, 255)) << "no colour: grey";
    s.shades.grey = nullptr;
    EXPECT_EQ(pointcolours::colourOf(s, red, 0, 1), red) << "no shades: the class colour";
}

TEST(PointColours, FillIsEachPositionsColour)
{
    std::mt19937 rng(7);
    const int n = 300000;  // several chunks
    std::vector<uint8_t> grey(n), rgb(3 * std::size_t(n));
    for (auto& g : grey)
        g = uint8_t(rng());
    for (auto& c : rgb)
        c = uint8_t(rng());
    std::vector<uint32_t> table;
    // Entry 3 alone is translucent, so an alpha forced to 255 would show up.
    for (int i = 0; i < 9; ++i)
        table.push_back(bytes(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), i == 3 ? 128 : 255));
    std::vector<int32_t> mindices(n);
    // The remainder is 0 to 12, so indices run from -2 to 10 while the table holds 0 to 8: -2, -1,
    // 9 and 10 need clamping.
    for (auto& m : mindices)
        m = int32_t(rng() % 13) - 2;  // some out of the table on both sides

    for (int mode = 0; mode < kColourModes; ++mode) {
        for (bool withColour : {true, false}) {
            // Shades for every position, for the first half only, and for none. With n / 2 the
            // range 1234..200000 crosses their end at 150000.
            for (int count : {n, n / 2, 0}) {
                for (bool indexed : {true, false}) {
                    ColourSource s;
                    s.mode = static_cast<ColourMode>(mode);
                    s.shades = {grey.data(), withColour ? rgb.data() : nullptr, count, 1};
                    s.unlabelled = 4;
                    pointcolours::Materials mat;
                    mat.mindices = indexed ? mindices.data() : nullptr;
                    mat.numIndices = indexed ? n - 100 : 0;  // the last ones past the list
                    mat.table = table.data();
                    mat.tableSize = int32_t(table.size());
                    for (auto [b, e] : {std::pair{0, n}, {1234, 200000}, {5, 9}}) {
                        SCOPED_TRACE(testing::Message() << "mode " << mode << (withColour ? " colour" : "")
                                                        << ", shades " << count << (indexed ? ", indexed" : "")
                                                        << ", " << b << ".." << e);
                        // The filler makes a position that fill leaves unwritten count as wrong.
                        // Output is relative to the range: position b lands in out[0].
                        std::vector<uint32_t> out(std::size_t(e - b), 0xdeadbeef);
                        pointcolours::fill(out.data(), b, e, s, mat);
                        // Mismatches are counted so that a broken mode gives one failure per
                        // range, not up to 300000.
                        int wrong = 0;
                        for (int i = b; i < e; ++i) {
                            const int32_t m = mat.of(i);
                            // The table is indexed unchecked here, so mat.of must already have
                            // brought the index into range.
                            wrong += out[std::size_t(i - b)] != pointcolours::colourOf(s, table[std::size_t(m)], m, i);
                        }
                        EXPECT_EQ(wrong, 0);
                    }
                }
            }
        }
    }
}

}  // namespace
