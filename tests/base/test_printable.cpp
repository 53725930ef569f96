/*
 * Runs ptxtext::printable over a table of byte strings: control bytes and bytes that form no valid
 * UTF-8 come out as visible escapes, while readable text, multi-byte characters included, passes
 * through unchanged.
 */
#include "base/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(Printable, ControlBytesAndBrokenUtf8AreQuotedTextStays)
{
    struct Case {
        std::string in, out;
    };
    // A hex escape takes in each hex digit after it, hence the split literals before "2J" and "0".
    const std::vector<Case> cases = {
        {"12.5", "12.5"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("a\0b", 3), "a\\0b"},
        {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
        {"\x7f", "\\x7f"},
        {"B\xc3\xa4ume \xe2\x80\x94 \xf0\x9f\x8c\xb2", "B\xc3\xa4ume \xe2\x80\x94 \xf0\x9f\x8c\xb2"},
        {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},  // CSI as a UTF-8 C1 control
        {"\x9b" "2J", "\\x9b2J"},
        {"\xc3", "\\xc3"},                  // cut short
        {"\xc0\xaf", "\\xc0\\xaf"},         // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
        {"\xef\xbb\xbf" "0", "\xef\xbb\xbf" "0"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(c.out, ptxtext::printable(c.in));
    }
}

}  // namespace
