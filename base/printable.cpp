#include "base/printable.h"

namespace ptxtext {

namespace {

void escape(std::string& out, unsigned char c)
{
    static const char digits[] = "0123456789abcdef";
    if (c == 0) {
        out += "\\0";
        return;
    }
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Length of the valid UTF-8 sequence at s[i] (1 to 4), its code point in
// cp; 0 when the bytes there are not one.
std::size_t sequence(const std::string& s, std::size_t i, unsigned& cp)
{
    const unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xe0) == 0xc0) {
        n = 2, cp = b & 0x1f, min = 0x80;
    } else if ((b & 0xf0) == 0xe0) {
        n = 3, cp = b & 0x0f, min = 0x800;
    } else if ((b & 0xf8) == 0xf0) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return n;
}

}  // namespace

std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned cp = 0;
        const std::size_t n = sequence(text, i, cp);
        const bool control = cp < 0x20 || (cp >= 0x7f && cp < 0xa0);
        if (n == 0 || control) {
            // An invalid or control sequence: each of its bytes on its own.
            const std::size_t bytes = n == 0 ? 1 : n;
            for (std::size_t k = 0; k < bytes; ++k)
                escape(out, static_cast<unsigned char>(text[i + k]));
            i += bytes;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace ptxtext
