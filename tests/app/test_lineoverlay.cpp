/*
 * Feeds small overlay texts through readLineOverlay() and checks the coordinate indices and the
 * error message that come back. The text is a group count followed, for each group, by a neighbour
 * count and that many point numbers; each neighbour becomes one segment, written as group,
 * neighbour, -1. Reading stops at the first fault, but the segments read up to there are kept, so
 * the fault cases check both the indices and the error. A file that cannot be opened is told apart
 * from a faulty one by the opened flag.
 */
#include "app/lineoverlay.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

namespace {

// One text with the number of points its indices may refer to and the result expected from it.
struct Case {
    const char* name;
    const char* text;
    int numPoints;
    std::vector<int32_t> index;
    std::vector<std::string> errorParts;  // empty: no error
};

TEST(LineOverlay, ReadsSegmentsAndStopsAtTheFirstFault)
{
    // In "several groups", 3 announces the groups; "1 1" joins 0 to 1, "2 0 2" joins 1 to 0 and to
    // 2, and "1 0" joins 2 to 0. A group number past the points is a fault only once that group
    // has a neighbour, so trailing empty groups pass. The huge group count has to fail at group 2,
    // where the text runs out.
    const Case cases[] = {
        {"example", "2 1 1 0", 2, {0, 1, -1}, {}},
        {"line breaks are blanks", "2\n2\n1\n1\n\n0\n", 2, {0, 1, -1, 0, 1, -1}, {}},
        {"no groups", "0\n", 5, {}, {}},
        {"negative group number means none", "-4", 5, {}, {}},
        {"several groups", "3 1 1 2 0 2 1 0", 3, {0, 1, -1, 1, 0, -1, 1, 2, -1, 2, 0, -1}, {}},
        {"empty file", "", 3, {}, {"line 1", "the number of groups"}},
        {"missing count", "3 1 1 2 0 2", 3, {0, 1, -1, 1, 0, -1, 1, 2, -1}, {"group 2", "3 segments read"}},
        {"missing neighbour", "1 3 1 2", 3, {0, 1, -1, 0, 2, -1}, {"neighbour 3 of group 0"}},
        {"non-numeric", "2 1 1\n1 x", 3, {0, 1, -1}, {"line 2", "\"x\"", "1 segment read"}},
        {"trailing junk in a number", "1 1 2q", 3, {}, {"\"2q\""}},
        {"beyond 32 bits", "1 1 99999999999", 3, {}, {"\"99999999999\""}},
        {"negative count", "2 1 1 -1", 3, {0, 1, -1}, {"group 1", "negative", "-1"}},
        {"index past the points", "2 1 1 2 0 3", 3, {0, 1, -1, 1, 0, -1}, {"neighbour 3 of group 1", "there are 3"}},
        {"negative index", "1 1 -2", 3, {}, {"neighbour -2"}},
        {"group past the points", "3 0 0 1 0", 2, {}, {"group 2", "there are 2"}},
        {"empty groups past the points", "4 1 1 0 0 0", 2, {0, 1, -1}, {}},
        {"huge group count in a short file", "2147483647 0 0", 3, {}, {"group 2"}},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("overlay.txt");
        testsupport::writeFile(path, c.text);
        LineOverlay o = readLineOverlay(path, c.numPoints);
        // A fault in the contents still leaves opened true.
        EXPECT_TRUE(o.opened);
        EXPECT_EQ(o.coordIndex, c.index);
        if (c.errorParts.empty()) {
            EXPECT_EQ(o.error, "");
        } else {
            // The parts are looked for one by one, so the wording between them is free to change.
            EXPECT_NE(o.error.find(path), std::string::npos) << o.error;
            for (const std::string& part : c.errorParts)
                EXPECT_NE(o.error.find(part), std::string::npos) << o.error << " lacks " << part;
        }
    }
}

TEST(LineOverlay, UnopenableFileIsReportedWithItsName)
{
    testsupport::TempDir dir;
    // dir.file() only makes the path; nothing is written there, so opening it fails.
    const std::string path = dir.file("missing.txt");
    LineOverlay o = readLineOverlay(path, 3);
    EXPECT_FALSE(o.opened);
    EXPECT_TRUE(o.coordIndex.empty());
    EXPECT_NE(o.error.find(path), std::string::npos);
    EXPECT_NE(o.error.find("No such file"), std::string::npos) << o.error;
}

}  // namespace
