/*
 * Works out the packed colour of one point from its class colour, its grey or scan colour, and the
 * colour mode. The alpha always comes from the class colour, which is also the answer where no
 * shade applies.
 */
#include "nodes/PointColours.h"

#include <cstring>

namespace pointcolours {

namespace {

// c scaled by (kClassFloor + (255 - kClassFloor) * grey / 255) / 255, rounded.
uint8_t scaled(uint8_t c, uint8_t grey)
{
    // Grey 255 makes the factor 255 * 255 and leaves c unchanged; grey 0 leaves c * kClassFloor /
    // 255. The half divisor added below rounds to nearest.
    const uint32_t factor = uint32_t(kClassFloor) * 255u + uint32_t(255 - kClassFloor) * grey;
    return static_cast<uint8_t>((uint32_t(c) * factor + 255u * 255u / 2u) / (255u * 255u));
}

}  // namespace

uint32_t bytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Copying bytes keeps r first in memory on any byte order, so read the parts back with byteAt,
    // not with shifts.
    const uint8_t v[4] = {r, g, b, a};
    uint32_t out;
    std::memcpy(&out, v, sizeof out);
    return out;
}

uint8_t byteAt(uint32_t colour, int i)
{
    uint8_t v[4];
    std::memcpy(v, &colour, sizeof v);
    return v[i & 3];
}

uint32_t colourOf(const ColourSource& source, uint32_t classColour, int32_t material, int32_t position)
{
    if (!source.shaded() || position < 0 || position >= source.shades.count)
        return classColour;
    const uint8_t grey = source.shades.grey[position];
    const uint8_t alpha = byteAt(classColour, 3);
    switch (source.mode) {
    case ColourMode::CLASSES_OVER_INTENSITY:
        if (material == source.unlabelled)
            return bytes(grey, grey, grey, alpha);
        return bytes(scaled(byteAt(classColour, 0), grey), scaled(byteAt(classColour, 1), grey),
                     scaled(byteAt(classColour, 2), grey), alpha);
    case ColourMode::SCAN_COLOUR:
        if (source.shades.rgb) {
            const uint8_t* c = source.shades.rgb + 3 * static_cast<std::size_t>(position);
            return bytes(c[0], c[1], c[2], alpha);
        }
        return bytes(grey, grey, grey, alpha);
    case ColourMode::INTENSITY:
        return bytes(grey, grey, grey, alpha);
    case ColourMode::CLASSES:
        break;
    }
    return classColour;
}

}  // namespace pointcolours
