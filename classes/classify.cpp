/*
 * Fills the class catalogue from records of five blank-separated tokens (name, red, green, blue,
 * id) and answers lookups by index, name or id. One template, readRecords, parses both text held
 * in memory and files read as they go, because the two token readers offer the same calls. Each
 * complete record goes straight into the three parallel lists, so the classes ahead of a malformed
 * record remain. The loadClasses family and parse print an error and end the program; readClasses
 * and readClassesFile hand it back to the caller.
 */
#include "classes/classify.h"

#include "base/printable.h"
#include "scan/textin.h"

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Never returns, which lets getIdByName end in a call to it without a return value. A POSIX parent
// process sees the status -1 as 255.
[[noreturn]] void fail()
{
    std::fflush(stdout);
    std::exit(-1);
}

struct Token {
    std::string text;
    int line = 0;
};

// Blank-separated tokens, the way "%s" and "%d" see the input, from text
// held whole. A token longer than ptxtext::source::max_token is refused.
class Tokenizer {
public:
    // Keeps a reference, not a copy: text must outlive the tokenizer.
    explicit Tokenizer(const std::string& text) : text_(text)
    {
        if (text_.compare(0, 3, "\xef\xbb\xbf") == 0)
            pos_ = 3;  // a UTF-8 byte-order mark
    }

    bool next(Token& tok)
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            // Line breaks are counted only here, between tokens; a token cannot contain one
            // because any white space ends it. So line_ is the line of the token about to start.
            if (text_[pos_] == '\n')
                ++line_;
            ++pos_;
        }
        if (pos_ >= text_.size())
            return false;
        size_t start = pos_;
        while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        // An overlong token still counts as a token: next() returns true with a 60-byte excerpt
        // for the error message, and pos_ is already past the whole of it. Callers must therefore
        // ask tooLong() before they use the text.
        tooLong_ = pos_ - start > ptxtext::source::max_token;
        tok.text.assign(text_, start, tooLong_ ? 60 : pos_ - start);
        tok.line = line_;
        return true;
    }
    bool tooLong() const { return tooLong_; }
    int readError() const { return 0; }

private:
    const std::string& text_;
    size_t pos_ = 0;
    int line_ = 1;
    bool tooLong_ = false;
};

// The same from a file read as it goes: a pipe is read as a stream, and
// nothing reads more than a token of a file at once.
class SourceTokens {
public:
    explicit SourceTokens(ptxtext::source& in) : in_(in) {}

    bool next(Token& tok)
    {
        const ptxtext::status st = in_.next_token(tok.text);
        line_ += in_.breaks_before();
        // The count is kept in a long long and capped at INT_MAX here, so a huge file cannot wrap
        // the reported line to a negative number.
        tok.line = static_cast<int>(std::min<long long>(line_, INT_MAX));
        tooLong_ = st == ptxtext::status::bad;
        if (tooLong_)
            tok.text = in_.last_token();
        // A bad token also returns true, so that the caller reaches its tooLong() check instead of
        // taking the token for the end of the file.
        return st != ptxtext::status::end;
    }
    bool tooLong() const { return tooLong_; }
    int readError() const { return in_.read_error(); }

private:
    ptxtext::source& in_;
    long long line_ = 1;
    bool tooLong_ = false;
};

bool parseInt(const std::string& s, int& value)
{
    // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // In order: no digits at all, something left after the digits ("12x", "1.5"), past the range
    // of long, past the range of int where long is wider. On false, value is left as it was.
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

classify::classify(const std::string& path) { loadClasses(path); }

void classify::loadClasses(const std::string& path)
{
    ptxtext::source in;
    if (!in.open(path.c_str())) {
        // Taken before the printf calls, which may change errno.
        const bool directory = errno == EISDIR;
        std::printf("classify: Could not open %sfor reading\n", path.c_str());
        if (directory)
            std::printf("classify: %s is a directory\n", path.c_str());
        fail();
    }
    std::string error;
    if (!readOpened(in, path, error)) {
        std::printf("%s\n", error.c_str());
        fail();
    }
}

bool classify::readClassesFile(const std::string& path, std::string& error)
{
    ptxtext::source in;
    if (!in.open(path.c_str())) {
        error = "cannot read classes file " + path + ": " + std::strerror(errno);
        return false;
    }
    return readOpened(in, path, error);
}

bool classify::readOpened(ptxtext::source& in, const std::string& path, std::string& error)
{
    SourceTokens tokens(in);
    if (!readRecords(tokens, path, error))
        return false;
    // Running out of tokens is success to readRecords, so the source is asked here whether the
    // reading stopped because of an error. The classes read until then stay in the catalogue.
    if (in.read_error() != 0) {
        error = "classify: error while reading " + path;
        return false;
    }
    return true;
}

void classify::loadClasses(FILE* in)
{
    std::string text;
    char buf[65536];
    size_t n;
    // Reads from the current position until fread returns nothing; the stream stays open and
    // belongs to the caller.
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        text.append(buf, n);
    parse(text, "classes stream");
}

void classify::loadClassesFromString(const std::string& text) { parse(text, "classes text"); }

void classify::parse(const std::string& text, const std::string& source)
{
    std::string error;
    if (!readClasses(text, source, error)) {
        std::printf("%s\n", error.c_str());
        fail();
    }
}

bool classify::readClasses(const std::string& text, const std::string& source, std::string& error)
{
    Tokenizer tokens(text);
    return readRecords(tokens, source, error);
}

// The input may end only between records; empty input gives true and adds nothing. Nothing is
// cleared first, so a second load appends to the classes already there.
template <class Tokens> bool classify::readRecords(Tokens& tokens, const std::string& source, std::string& error)
{
    static const char* const fields[] = {"red", "green", "blue", "id"};
    Token name;
    int record = 0;
    // Returns false so that the caller can report and leave in one statement; record is captured
    // by reference and so is the current number.
    auto tooLong = [&](const Token& tok) {
        error = "classify: " + source + ": record " + std::to_string(record) + " (line " + std::to_string(tok.line) +
                "): a token longer than " + std::to_string(ptxtext::source::max_token) + " bytes (\"" +
                ptxtext::printable(tok.text) + "...\")";
        return false;
    };
    while (tokens.next(name)) {
        ++record;
        if (tokens.tooLong())
            return tooLong(name);
        int values[4];
        for (int k = 0; k < 4; ++k) {
            Token tok;
            // Tells a missing token from a bad one. With no token there is no line for it either,
            // so the message falls back to the line of the record's name.
            const bool have = tokens.next(tok);
            if (have && tokens.tooLong())
                return tooLong(tok);
            if (have && parseInt(tok.text, values[k]))
                continue;
            error = "classify: " + source + ": record " + std::to_string(record) + " (class \"" +
                    ptxtext::printable(name.text) + "\", line " + std::to_string(have ? tok.line : name.line) +
                    "): " +
                    (have ? std::string(fields[k]) + " value \"" + ptxtext::printable(tok.text) +
                                "\" is not an integer"
                          : std::string("the file ends before its ") + fields[k] + " value");
            return false;
        }
        // Colours keep their low 8 bits, as files written for the program expect.
        // The name is kept whole, also past a NUL byte.
        const unsigned char rgb[3] = {static_cast<unsigned char>(values[0]), static_cast<unsigned char>(values[1]),
                                      static_cast<unsigned char>(values[2])};
        // Must come before the checks below: they read the stored colour through colors.back() and
        // the new class through size() - 1.
        addClass(name.text, rgb, values[3]);
        const std::string shown = ptxtext::printable(name.text);
        std::printf("Adding class Name: %s Color: (%d, %d, %d) ID: %d\n", shown.c_str(), values[0], values[1],
                    values[2], values[3]);
        // Stored and read values differ exactly when a component lies outside 0..255: 300 is kept
        // as 300 - 256 = 44, and -1 as 255.
        if (values[0] != colors.back()[0] || values[1] != colors.back()[1] || values[2] != colors.back()[2])
            std::fprintf(stderr, "class %s: colour (%d, %d, %d) is outside 0..255; it is shown as (%d, %d, %d)\n",
                         shown.c_str(), values[0], values[1], values[2], colors.back()[0], colors.back()[1],
                         colors.back()[2]);
        warnAboutLabelFiles(size() - 1);
    }
    return true;
}

void classify::warnAboutLabelFiles(int idx) const
{
    // A label file holds one signed byte per point.
    auto stored = [](int id) { return static_cast<int>(static_cast<signed char>(static_cast<unsigned char>(id))); };
    const int id = ids[idx];
    const std::string shown = ptxtext::printable(names[idx]);
    const char* name = shown.c_str();
    // Ids from -128 to 127 survive as they are; others wrap, so 200 is stored as 200 - 256 = -56.
    if (stored(id) != id)
        std::fprintf(stderr, "class %s: id %d does not fit a label file; it is stored as %d\n", name, id, stored(id));
    // Compares the stored bytes, not the ids: 200 and -56 clash although they differ in the
    // catalogue. Only earlier classes are searched, so a pair is not reported twice.
    for (int other = 0; other < idx; ++other) {
        if (stored(ids[other]) != stored(id))
            continue;
        const std::string otherName = ptxtext::printable(names[other]);
        if (ids[other] == id)
            std::fprintf(stderr, "classes %s and %s share id %d: a label file cannot tell them apart\n",
                         otherName.c_str(), name, id);
        else
            std::fprintf(stderr,
                         "classes %s and %s share id %d in a label file (ids %d and %d): it cannot tell them "
                         "apart\n",
                         otherName.c_str(), name, stored(id), ids[other], id);
        // The first clash is enough: one such message per added class.
        break;
    }
    std::fflush(stderr);
}

// The other overloads end here. The three lists must grow together, since size() counts the names
// alone and an index is used on all of them. Duplicate names and ids are accepted.
void classify::addClass(const std::string& name, const unsigned char* rgb, int id)
{
    names.push_back(name);
    colors.push_back({rgb[0], rgb[1], rgb[2]});
    ids.push_back(id);
}

void classify::addClass(const char* name, const unsigned char* rgb, int id)
{
    addClass(std::string(name), rgb, id);
}

void classify::addClass(const char* name, unsigned char red, unsigned char green, unsigned char blue, int id)
{
    const unsigned char rgb[3] = {red, green, blue};
    addClass(std::string(name), rgb, id);
}

std::string classify::getNameByIdx(int idx) const { return names[idx]; }

void classify::getColorByIdx(int idx, unsigned char& red, unsigned char& green, unsigned char& blue) const
{
    red = colors[idx][0];
    green = colors[idx][1];
    blue = colors[idx][2];
}

void classify::getColorByIdx(int idx, float* rgb) const
{
    // Maps 0..255 onto 0.0..1.0, for example 51 to 0.2; rgb must have room for three floats.
    for (int k = 0; k < 3; ++k)
        rgb[k] = colors[idx][k] / 255.0f;
}

void classify::getClassByIdx(int idx, std::string& name, unsigned char& red, unsigned char& green,
                             unsigned char& blue) const
{
    name = names[idx];
    getColorByIdx(idx, red, green, blue);
}

void classify::getClassByIdx(int idx, std::string& name, float& red, float& green, float& blue) const
{
    float rgb[3];
    getColorByIdx(idx, rgb);
    name = names[idx];
    red = rgb[0];
    green = rgb[1];
    blue = rgb[2];
}

int classify::getIdByIdx(int idx) const
{
    if (idx < 0 || idx >= size()) {
        std::printf("No such label idx: %d\n", idx);
        std::fflush(stdout);
        // The id of "none": a caller writing a label file then writes an
        // unlabelled point rather than garbage.
        return -20;
    }
    return ids[idx];
}

// Gives the first match when names repeat. A miss prints a line and returns -1, which callers must
// test before using it as an index.
int classify::getIdxByName(const std::string& name) const
{
    for (int i = 0; i < size(); ++i)
        if (names[i] == name)
            return i;
    std::printf("NO idx FOUND for name !! getIdxByName\n");
    std::fflush(stdout);
    return -1;
}

// Unlike getIdxByName, an unknown name ends the program here.
int classify::getIdByName(const std::string& name) const
{
    for (int i = 0; i < size(); ++i)
        if (names[i] == name)
            return ids[i];
    std::printf("NO id found for NAME !! getIdByName\n");
    fail();
}

void classify::getColorByName(const std::string& name, unsigned char* rgb) const
{
    // Runs through all classes without stopping, so among equal names the last one's colour stays,
    // while getIdxByName gives the first. An unknown name leaves rgb unwritten.
    for (int i = 0; i < size(); ++i)
        if (names[i] == name)
            getColorByIdx(i, rgb[0], rgb[1], rgb[2]);
}

void classify::getColorByName(const std::string& name, float* rgb) const
{
    for (int i = 0; i < size(); ++i)
        if (names[i] == name)
            getColorByIdx(i, rgb);
}

int classify::getIdxById(int id) const
{
    for (int i = 0; i < size(); ++i)
        if (ids[i] == id)
            return i;
    std::printf("NO NAME FOUND!! getIdxById id was %d\n", id);
    std::fflush(stdout);
    // An unknown id falls back to the class "none"; the result is still -1 when the catalogue has
    // no such class.
    return getIdxByName("none");
}
