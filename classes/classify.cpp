#include "classes/classify.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

[[noreturn]] void fail()
{
    std::fflush(stdout);
    std::exit(-1);
}

struct Token {
    std::string text;
    int line = 0;
};

// Blank-separated tokens, the way "%s" and "%d" see the input.
class Tokenizer {
public:
    explicit Tokenizer(const std::string& text) : text_(text) {}

    bool next(Token& tok)
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            if (text_[pos_] == '\n')
                ++line_;
            ++pos_;
        }
        if (pos_ >= text_.size())
            return false;
        size_t start = pos_;
        while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        tok.text.assign(text_, start, pos_ - start);
        tok.line = line_;
        return true;
    }

private:
    const std::string& text_;
    size_t pos_ = 0;
    int line_ = 1;
};

bool parseInt(const std::string& s, int& value)
{
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

classify::classify(const std::string& path) { loadClasses(path); }

void classify::loadClasses(const std::string& path)
{
    FILE* in = std::fopen(path.c_str(), "r");
    if (!in) {
        std::printf("classify: Could not open %sfor reading\n", path.c_str());
        fail();
    }
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        text.append(buf, n);
    bool readError = std::ferror(in);
    std::fclose(in);
    if (readError) {
        std::printf("classify: error while reading %s\n", path.c_str());
        fail();
    }
    parse(text, path);
}

void classify::loadClasses(FILE* in)
{
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        text.append(buf, n);
    parse(text, "classes stream");
}

void classify::loadClassesFromString(const std::string& text) { parse(text, "classes text"); }

void classify::parse(const std::string& text, const std::string& source)
{
    static const char* const fields[] = {"red", "green", "blue", "id"};
    Tokenizer tokens(text);
    Token name;
    int record = 0;
    while (tokens.next(name)) {
        ++record;
        int values[4];
        for (int k = 0; k < 4; ++k) {
            Token tok;
            if (!tokens.next(tok)) {
                std::printf("classify: %s: record %d (class \"%s\", line %d): the file ends before its %s "
                            "value\n",
                            source.c_str(), record, name.text.c_str(), name.line, fields[k]);
                fail();
            }
            if (!parseInt(tok.text, values[k])) {
                std::printf("classify: %s: record %d (class \"%s\", line %d): %s value \"%s\" is not an "
                            "integer\n",
                            source.c_str(), record, name.text.c_str(), tok.line, fields[k], tok.text.c_str());
                fail();
            }
        }
        // Colours keep their low 8 bits, as files written for the program expect.
        addClass(name.text.c_str(), static_cast<unsigned char>(values[0]), static_cast<unsigned char>(values[1]),
                 static_cast<unsigned char>(values[2]), values[3]);
        std::printf("Adding class Name: %s Color: (%d, %d, %d) ID: %d\n", name.text.c_str(), values[0],
                    values[1], values[2], values[3]);
    }
}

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

int classify::getIdxByName(const std::string& name) const
{
    for (int i = 0; i < size(); ++i)
        if (names[i] == name)
            return i;
    std::printf("NO idx FOUND for name !! getIdxByName\n");
    std::fflush(stdout);
    return -1;
}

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
    return getIdxByName("none");
}
