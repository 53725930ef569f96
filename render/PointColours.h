// What colour each shown point is drawn in: its class colour, or the scan's
// own intensity and colour, alone or under the class colours. One function
// for the buffers and the immediate path alike, so both draw the same
// pixels.
#pragma once

#include <cstdint>
#include <vector>

class SoState;

enum class ColourMode : uint8_t {
    CLASSES,                 // the class colours
    CLASSES_OVER_INTENSITY,  // class colours darkened by intensity, unlabelled points in intensity grey
    INTENSITY,               // intensity grey
    SCAN_COLOUR,             // the scan's own colours (intensity grey for a scan without)
};
constexpr int kColourModes = 4;

// The scan's own values per position of the point set's index list.
struct PointShades {
    const uint8_t* grey = nullptr;  // intensity stretched to 0..255, one byte per position
    const uint8_t* rgb = nullptr;   // red, green, blue per position; null for a scan without colour
    int32_t count = 0;              // positions that have values; later ones keep their class colour
    uint64_t id = 0;                // another id for other values
};

struct ColourSource {
    ColourMode mode = ColourMode::CLASSES;
    PointShades shades;
    int32_t unlabelled = -1;  // the material index of the class "none"

    // Whether colours come from anything but the class colours.
    bool shaded() const { return mode != ColourMode::CLASSES && shades.grey && shades.count > 0; }
    bool operator==(const ColourSource& o) const
    {
        return mode == o.mode && shades.grey == o.shades.grey && shades.rgb == o.shades.rgb &&
               shades.count == o.shades.count && shades.id == o.shades.id && unlabelled == o.unlabelled;
    }
    bool operator!=(const ColourSource& o) const { return !(*this == o); }
};

namespace pointcolours {

// Darkest share of a class colour that "Classes over intensity" keeps, in
// 255ths, so that a dark point's class still shows.
constexpr int kClassFloor = 77;

// Colours as four bytes in memory order red, green, blue, alpha (what a GL
// colour array of unsigned bytes reads).
uint32_t bytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
uint8_t byteAt(uint32_t colour, int i);

// The colour of position `position`, whose class colour is `classColour`
// (memory order) and material index `material`. Alpha stays the class's.
uint32_t colourOf(const ColourSource& source, uint32_t classColour, int32_t material, int32_t position);

// The material indices of positions: mindices[i], 0 past numIndices, or i
// itself when mindices is null; clamped to the colour table.
struct Materials {
    const int32_t* mindices = nullptr;
    int32_t numIndices = 0;
    const uint32_t* table = nullptr;  // class colours, memory order
    int32_t tableSize = 0;

    int32_t of(int32_t i) const
    {
        const int32_t m = mindices ? (i < numIndices ? mindices[i] : 0) : i;
        return m < 0 ? 0 : (m >= tableSize ? tableSize - 1 : m);
    }
};

// The colours of positions [begin, end) into out (out[0] is begin's); big
// ranges on all cores.
void fill(uint32_t* out, int32_t begin, int32_t end, const ColourSource& source, const Materials& materials);

// The colour each material index of the state sends, memory order. False
// when the material state is one a table does not stand for (several
// transparency values, a huge table).
bool classTable(SoState* state, std::vector<uint32_t>& out);

}  // namespace pointcolours
