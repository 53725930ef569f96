/*
 * Takes the class catalogue from the text of a classes file to its lookups. The load tests feed
 * records in through a string, a path or an open stream and compare the parallel vectors names,
 * colors and ids with the expected rows; the lookup tests query a small catalogue by index, name
 * and id. Loading reports to stdout and warns on stderr, so the tests hold these streams with
 * Capture and take the text from finish(). A malformed record ends the process when loading from a
 * path, which needs a death test, but comes back as an error string from readClasses.
 */
#include "classes/classify.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::Capture;

namespace {

struct ClassRow {
    std::string name;
    int r, g, b, id;
};

struct LoadCase {
    const char* label;
    std::string text;
    std::vector<ClassRow> expected;
};

// Row i must sit at index i of all three vectors. The size checks come first because the loop
// indexes them; a failed ASSERT leaves only this helper, and the calling test goes on.
void expectCatalogue(const classify& c, const std::vector<ClassRow>& rows)
{
    ASSERT_EQ(c.names.size(), rows.size());
    ASSERT_EQ(c.colors.size(), rows.size());
    ASSERT_EQ(c.ids.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.names[i], rows[i].name);
        EXPECT_EQ(c.colors[i][0], rows[i].r);
        EXPECT_EQ(c.colors[i][1], rows[i].g);
        EXPECT_EQ(c.colors[i][2], rows[i].b);
        EXPECT_EQ(c.ids[i], rows[i].id);
    }
}

}  // namespace

TEST(ClassesFile, RecordsReadAsBlankSeparatedTokens)
{
    // Colours are stored as single bytes: 300 is 256 + 44 and becomes 44, -1 becomes 255 and 256
    // becomes 0. Ids keep all 32 bits. The last text is built with its length, 12, since a plain C
    // string would end at the first NUL.
    const std::vector<LoadCase> cases = {
        {"empty", "", {}},
        {"one per line", "floor 150 150 150 1\nwall 230 200 160 2\n",
         {{"floor", 150, 150, 150, 1}, {"wall", 230, 200, 160, 2}}},
        {"two records on one line", "a 1 2 3 4 b 5 6 7 8", {{"a", 1, 2, 3, 4}, {"b", 5, 6, 7, 8}}},
        {"record over two lines", "a 1 2\n3 4\n", {{"a", 1, 2, 3, 4}}},
        {"no trailing newline", "a 1 2 3 -20", {{"a", 1, 2, 3, -20}}},
        {"tabs and CRLF", "a\t1\t2\t3\t4\r\nb 5 6 7 8\r\n", {{"a", 1, 2, 3, 4}, {"b", 5, 6, 7, 8}}},
        {"colours keep their low 8 bits", "x 300 -1 256 7", {{"x", 44, 255, 0, 7}}},
        {"full 32-bit ids", "big 0 0 0 2147483647 small 0 0 0 -2147483648",
         {{"big", 0, 0, 0, 2147483647}, {"small", 0, 0, 0, INT32_MIN}}},
        {"duplicates kept", "a 1 1 1 5 a 2 2 2 5", {{"a", 1, 1, 1, 5}, {"a", 2, 2, 2, 5}}},
        {"NUL inside a name", std::string("\0a\0b 1 2 3 4", 12), {{std::string("\0a\0b", 4), 1, 2, 3, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        classify cat;
        Capture out(1);
        cat.loadClassesFromString(c.text);
        out.finish();
        expectCatalogue(cat, c.expected);
    }
}

TEST(ClassesFile, LoadMessageShowsColourNumbersAsRead)
{
    classify cat;
    Capture out(1);
    // The message prints 300 and -1 although the catalogue stores 44 and 255, so the user sees the
    // numbers as they stand in the file.
    cat.loadClassesFromString("x 300 -1 20 7\nfloor 1 2 3 -20\n");
    EXPECT_EQ(out.finish(),
              "Adding class Name: x Color: (300, -1, 20) ID: 7\n"
              "Adding class Name: floor Color: (1, 2, 3) ID: -20\n");
}

TEST(ClassesFile, ReadFromFileAndStreamAlike)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("classes.txt");
    testsupport::writeFile(path, "floor 150 150 150 1\nwall 230 200 160 2");
    const std::vector<ClassRow> expected = {{"floor", 150, 150, 150, 1}, {"wall", 230, 200, 160, 2}};

    Capture out(1);
    classify fromPath(path);
    FILE* f = std::fopen(path.c_str(), "r");
    // An ASSERT, so that a null stream is not passed on to loadClasses.
    ASSERT_NE(f, nullptr);
    classify fromStream;
    fromStream.loadClasses(f);
    std::fclose(f);
    out.finish();
    expectCatalogue(fromPath, expected);
    expectCatalogue(fromStream, expected);
}

TEST(ClassesFile, LongNamesAreReadWhole)
{
    // The record after the long name shows that reading goes on at the right token and that no
    // piece of the name is taken for a field.
    const std::string name(5000, 'n');
    classify cat;
    Capture out(1);
    cat.loadClassesFromString(name + " 1 2 3 4\nafter 5 6 7 8\n");
    out.finish();
    expectCatalogue(cat, {{name, 1, 2, 3, 4}, {"after", 5, 6, 7, 8}});
}

TEST(ClassesFileDeath, MessagesNameFileAndRecord)
{
    struct Bad {
        const char* text;
        const char* message;  // regex on what reaches stderr (stdout is redirected there)
    };
    // Records and lines count from 1. A number must fill its whole token, so "4abc" is refused
    // rather than read as 4, and 99999999999 is refused because it exceeds the largest 32-bit int,
    // 2147483647.
    const std::vector<Bad> cases = {
        {"floor 1 2 3 4\nwall 1 2\n", "cls\\.txt: record 2 \\(class \"wall\", line 2\\): the file ends before its blue"},
        {"floor 1 x 3 4\n", "cls\\.txt: record 1 \\(class \"floor\", line 1\\): green value \"x\" is not an integer"},
        {"floor 1 2 3 4abc\n", "record 1 .*id value \"4abc\" is not an integer"},
        {"floor 1 2 3 99999999999\n", "id value \"99999999999\" is not an integer"},
    };
    testsupport::TempDir dir;
    const std::string path = dir.file("cls.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::writeFile(path, c.text);
        // The statement runs in a child process, so neither the exit nor the dup2 touches the test
        // program. The dup2 is needed because a death test matches only what reaches stderr.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                classify cat(path);
            },
            testing::ExitedWithCode(255), c.message);
    }
}

TEST(ClassesFile, WhatALabelFileCannotKeepIsSaidOncePerClass)
{
    struct Case {
        const char* text;
        const char* warnings;
    };
    // A label file holds ids from -128 to 127, and other ids wrap by 256: 300 becomes 44, 200
    // becomes -56 and -129 becomes 127. Shared ids are reported against the first class that has
    // them, so a, c and d give two lines, not three. The last case collides only after wrapping.
    const std::vector<Case> cases = {
        {"floor 1 2 3 1\nwall 0 255 0 -128\nroof 9 9 9 127\n", ""},
        {"big 0 0 0 300\n", "class big: id 300 does not fit a label file; it is stored as 44\n"},
        {"high 0 0 0 200\n", "class high: id 200 does not fit a label file; it is stored as -56\n"},
        {"low 0 0 0 -129\n", "class low: id -129 does not fit a label file; it is stored as 127\n"},
        {"hot 300 -1 7 1\n", "class hot: colour (300, -1, 7) is outside 0..255; it is shown as (44, 255, 7)\n"},
        {"a 0 0 0 5\nb 0 0 0 6\nc 0 0 0 5\nd 0 0 0 5\n",
         "classes a and c share id 5: a label file cannot tell them apart\n"
         "classes a and d share id 5: a label file cannot tell them apart\n"},
        {"a 0 0 0 44\nb 0 0 0 300\n",
         "class b: id 300 does not fit a label file; it is stored as 44\n"
         "classes a and b share id 44 in a label file (ids 44 and 300): it cannot tell them apart\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        classify cat;
        // Both streams are held, but only stderr is compared: the "Adding class" lines on stdout
        // are no warnings.
        Capture out(1), err(2);
        cat.loadClassesFromString(c.text);
        out.finish();
        EXPECT_EQ(c.warnings, err.finish());
    }
}

TEST(ClassesFile, ReadClassesReportsAMalformedRecordWithoutEndingTheProgram)
{
    classify cat;
    std::string error;
    Capture out(1);
    EXPECT_TRUE(cat.readClasses("a 1 2 3 4", "one", error));
    // The record number starts again with each call, so c is record 2 and not 3. Class b was
    // complete before the error and stays in the catalogue, as does a from the first call: a false
    // return does not undo what was added.
    EXPECT_FALSE(cat.readClasses("b 1 2 3 5 c 1 2", "two", error));
    out.finish();
    EXPECT_EQ("classify: two: record 2 (class \"c\", line 1): the file ends before its blue value", error);
    expectCatalogue(cat, {{"a", 1, 2, 3, 4}, {"b", 1, 2, 3, 5}});
}

TEST(ClassesFileDeath, UnopenableMessageText)
{
    EXPECT_EXIT(
        {
            dup2(2, 1);
            classify cat("/nonexistent/c.txt");
        },
        testing::ExitedWithCode(255), "^classify: Could not open /nonexistent/c\\.txtfor reading\n$");
}

// The name "floor" and the id 2 each occur twice, so a lookup that takes the first match can be
// told from one that takes the last.
class Lookups : public testing::Test {
protected:
    void SetUp() override
    {
        Capture out(1);
        cat.loadClassesFromString("floor 10 20 30 1\nwall 40 50 60 2\nfloor 70 80 90 3\nchair 1 2 3 2\n");
    }
    classify cat;
};

TEST_F(Lookups, ByIndex)
{
    EXPECT_EQ(cat.getNameByIdx(1), "wall");
    unsigned char r, g, b;
    cat.getColorByIdx(2, r, g, b);
    EXPECT_EQ(r, 70);
    EXPECT_EQ(g, 80);
    EXPECT_EQ(b, 90);
    // The argument types choose the overload: unsigned char receives the stored bytes, float
    // receives them divided by 255.
    float rgb[3];
    cat.getColorByIdx(0, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 10 / 255.0f);
    EXPECT_FLOAT_EQ(rgb[2], 30 / 255.0f);
    std::string name;
    float fr, fg, fb;
    cat.getClassByIdx(1, name, fr, fg, fb);
    EXPECT_EQ(name, "wall");
    EXPECT_FLOAT_EQ(fg, 50 / 255.0f);
    cat.getClassByIdx(3, name, r, g, b);
    EXPECT_EQ(name, "chair");
    EXPECT_EQ(b, 3);
    EXPECT_EQ(cat.getIdByIdx(3), 2);
}

TEST_F(Lookups, IdByIndexOutOfRangeReportsAndGivesNoneId)
{
    // One below the range, one just past the last index 3, and one far outside.
    for (int idx : {-1, 4, 1000}) {
        Capture out(1);
        EXPECT_EQ(cat.getIdByIdx(idx), -20);
        EXPECT_EQ(out.finish(), "No such label idx: " + std::to_string(idx) + "\n");
    }
}

TEST_F(Lookups, ByNameFirstMatchForIndexLastMatchForColour)
{
    Capture out(1);
    EXPECT_EQ(cat.getIdxByName("floor"), 0);
    EXPECT_EQ(cat.getIdByName("floor"), 1);
    unsigned char rgb[3] = {0, 0, 0};
    cat.getColorByName("floor", rgb);
    // 70 is the red of the second floor, at index 2, while the id lookup above answered from the
    // first floor, at index 0.
    EXPECT_EQ(rgb[0], 70);
    // -1 lies outside the range of a colour, so it shows that nothing was written.
    float frgb[3] = {-1, -1, -1};
    cat.getColorByName("Floor", frgb);  // case matters: no match, untouched, silent
    EXPECT_EQ(frgb[0], -1);
    EXPECT_EQ(out.finish(), "");

    Capture miss(1);
    EXPECT_EQ(cat.getIdxByName("door"), -1);
    EXPECT_EQ(miss.finish(), "NO idx FOUND for name !! getIdxByName\n");
}

TEST_F(Lookups, ByIdFirstMatchOrNone)
{
    // wall at index 1 and chair at index 3 both have id 2; the first one wins.
    EXPECT_EQ(cat.getIdxById(2), 1);
    {
        // An unknown id falls back on the class named "none". This catalogue has no such class
        // yet, so the fallback fails too, which gives the second message and -1.
        Capture out(1);
        EXPECT_EQ(cat.getIdxById(99), -1);
        EXPECT_EQ(out.finish(), "NO NAME FOUND!! getIdxById id was 99\nNO idx FOUND for name !! getIdxByName\n");
    }
    // With "none" at index 4 the same unknown id gives 4 and only the first message. Its own id,
    // -20, is found directly and prints nothing.
    cat.addClass("none", 160, 32, 240, -20);
    Capture out(1);
    EXPECT_EQ(cat.getIdxById(-20), 4);
    EXPECT_EQ(cat.getIdxById(99), 4);
    EXPECT_EQ(out.finish(), "NO NAME FOUND!! getIdxById id was 99\n");
}

TEST_F(Lookups, MissingNameForIdEndsProgram)
{
    // Unlike getIdxByName, which returns -1 for an unknown name, getIdByName ends the process. The
    // child process works on its own copy of the catalogue from SetUp.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            cat.getIdByName("door");
        },
        testing::ExitedWithCode(255), "NO id found for NAME !! getIdByName\n");
}

TEST(AddClass, AllFormsAppendCopies)
{
    // The three calls cover a std::string with a colour array, a C string with a colour array, and
    // separate colour components.
    classify cat;
    unsigned char rgb[3] = {1, 2, 3};
    cat.addClass(std::string("a"), rgb, 1);
    rgb[0] = 9;  // the catalogue keeps its own copy
    cat.addClass("b", rgb, 2);
    cat.addClass("c", 7, 8, 9, 3);
    expectCatalogue(cat, {{"a", 1, 2, 3, 1}, {"b", 9, 2, 3, 2}, {"c", 7, 8, 9, 3}});
}
