/*
 * Turns class colours and the scan's grey or rgb values into colours whose bytes lie in memory as
 * red, green, blue, alpha. classTable reads the material state into a table with one colour per
 * material index; fill then looks up each position's material in such a table and applies the
 * colour mode, while colourOf does the same for a single position. The two hold the mode rules
 * separately, so a change to one must be made in the other or their colours will differ.
 */
#include "render/PointColours.h"

#include "base/parallel.h"

#include <Inventor/SbColor.h>
#include <Inventor/elements/SoLazyElement.h>

#include <algorithm>
#include <cstring>

namespace pointcolours {

namespace {

// Material tables beyond this size are not made.
constexpr int32_t kMaxTable = 1 << 16;
// Positions per task of a parallel fill.
constexpr int32_t kFillChunk = 1 << 16;

// Coin's packed 0xRRGGBBAA in memory order.
uint32_t fromPacked(uint32_t packed)
{
    // Shifting the value rather than copying its memory gives the same result on either byte
    // order: 0xFF800040 becomes the bytes 255, 128, 0, 64.
    return bytes(static_cast<uint8_t>(packed >> 24), static_cast<uint8_t>(packed >> 16),
                 static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed));
}

// c scaled by (kClassFloor + (255 - kClassFloor) * grey / 255) / 255, rounded.
uint8_t scaled(uint8_t c, uint8_t grey)
{
    // Both factors of 255 stay in the numerator until one final rounded division. For c = 200,
    // grey 0 gives factor 19635 and result 60, while grey 255 gives factor 65025 and returns 200
    // unchanged. The largest product, 255 * 65025, fits easily in 32 bits.
    const uint32_t factor = uint32_t(kClassFloor) * 255u + uint32_t(255 - kClassFloor) * grey;
    return static_cast<uint8_t>((uint32_t(c) * factor + 255u * 255u / 2u) / (255u * 255u));
}

}  // namespace

uint32_t bytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t v[4] = {r, g, b, a};
    uint32_t out;
    // The integer's numeric value depends on the machine's byte order, only its memory layout is
    // fixed; take channels out with byteAt, not with shifts.
    std::memcpy(&out, v, sizeof out);
    return out;
}

uint8_t byteAt(uint32_t colour, int i)
{
    uint8_t v[4];
    std::memcpy(v, &colour, sizeof v);
    // The mask keeps the index within the four bytes, so 4 reads red again.
    return v[i & 3];
}

uint32_t colourOf(const ColourSource& source, uint32_t classColour, int32_t material, int32_t position)
{
    // Positions outside the shades must leave here, before grey and rgb are indexed.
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

namespace {

// One mode's colours over a span of positions that all have shades, with
// the mode's choice made once for the span rather than once per point.
template <ColourMode M>
void fillShaded(uint32_t* out, int32_t b, int32_t e, const ColourSource& source, const Materials& materials)
{
    const uint8_t* grey = source.shades.grey;
    const uint8_t* rgb = source.shades.rgb;
    for (int32_t i = b; i < e; ++i) {
        // The index is already clamped to the table, and it is this clamped value that is compared
        // with unlabelled.
        const int32_t m = materials.of(i);
        const uint32_t c = materials.table[m];
        const uint8_t g = grey[i];
        const uint8_t a = byteAt(c, 3);
        if constexpr (M == ColourMode::CLASSES_OVER_INTENSITY)
            out[i] = m == source.unlabelled ? bytes(g, g, g, a)
                                            : bytes(scaled(byteAt(c, 0), g), scaled(byteAt(c, 1), g),
                                                    scaled(byteAt(c, 2), g), a);
        else if constexpr (M == ColourMode::SCAN_COLOUR)
            out[i] = bytes(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], a);
        else
            out[i] = bytes(g, g, g, a);
    }
}

}  // namespace

void fill(uint32_t* out, int32_t begin, int32_t end, const ColourSource& source, const Materials& materials)
{
    // An empty table has to stop here: Materials::of would clamp to -1.
    if (end <= begin || materials.tableSize <= 0)
        return;
    // Indexed from begin, so that the loops index out and the shades alike.
    uint32_t* at = out - begin;
    auto span = [&](int32_t b, int32_t e) {
        // Splits the span where the shades end. With 100 shades, span 80 to 150 is shaded up to
        // 100 and the rest keeps class colours; span 200 to 300 gives shadedEnd = 200, so nothing
        // is shaded.
        const int32_t shadedEnd = source.shaded() ? std::min(e, std::max(b, source.shades.count)) : b;
        switch (shadedEnd > b ? source.mode : ColourMode::CLASSES) {
        case ColourMode::CLASSES_OVER_INTENSITY:
            fillShaded<ColourMode::CLASSES_OVER_INTENSITY>(at, b, shadedEnd, source, materials);
            break;
        case ColourMode::INTENSITY:
            fillShaded<ColourMode::INTENSITY>(at, b, shadedEnd, source, materials);
            break;
        case ColourMode::SCAN_COLOUR:
            // Chosen here because fillShaded's SCAN_COLOUR loop reads rgb without checking for
            // null.
            if (source.shades.rgb)
                fillShaded<ColourMode::SCAN_COLOUR>(at, b, shadedEnd, source, materials);
            else
                fillShaded<ColourMode::INTENSITY>(at, b, shadedEnd, source, materials);
            break;
        case ColourMode::CLASSES:
            break;
        }
        // Positions without shades keep their class colours.
        for (int32_t i = std::max(b, shadedEnd); i < e; ++i)
            at[i] = materials.table[materials.of(i)];
    };
    // Rounds up, so 65537 positions make two chunks, the second holding one position. The sum is
    // taken in 64 bits so that adding the chunk size cannot overflow.
    const int32_t chunks = static_cast<int32_t>((int64_t(end) - begin + kFillChunk - 1) / kFillChunk);
    if (chunks <= 1) {
        span(begin, end);
        return;
    }
    // Chunks write disjoint parts of out and only read the source and materials, so the tasks need
    // no locking.
    ptxtext::run_tasks(chunks, ptxtext::machine_threads(), [&](int c, int) {
        const int32_t b = begin + c * kFillChunk;
        span(b, std::min(end, b + kFillChunk));
    });
}

bool classTable(SoState* state, std::vector<uint32_t>& out)
{
    const SoLazyElement* lazy = SoLazyElement::getInstance(state);
    const int32_t n = lazy->getNumDiffuse();
    // Checked before the resize, so out is left as it was for these counts.
    if (n <= 0 || n > kMaxTable)
        return false;
    out.resize(static_cast<std::size_t>(n));
    if (lazy->isPacked()) {
        const uint32_t* packed = lazy->getPackedPointer();
        if (!packed)
            return false;
        for (int32_t i = 0; i < n; ++i)
            out[std::size_t(i)] = fromPacked(packed[i]);
        return true;
    }
    // Packed colours carry their own alpha; here a single transparency is applied to the whole
    // table, and none at all counts as 0, which is opaque.
    if (lazy->getNumTransparencies() > 1)
        return false;
    const float t = lazy->getNumTransparencies() == 1 ? lazy->getTransparencyPointer()[0] : 0.0f;
    const SbColor* diffuse = lazy->getDiffusePointer();
    for (int32_t i = 0; i < n; ++i)
        out[std::size_t(i)] = fromPacked(diffuse[i].getPackedValue(t));
    return true;
}

}  // namespace pointcolours
