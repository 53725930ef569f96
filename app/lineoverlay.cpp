#include "app/lineoverlay.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Whole-file tokenizer that knows the line of every token.
class Tokens {
public:
    explicit Tokens(std::string text) : text_(std::move(text)) {}

    enum Result { ok, end, bad };

    Result next(long long& value)
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            if (text_[pos_] == '\n')
                ++line_;
            ++pos_;
        }
        if (pos_ == text_.size())
            return end;
        std::size_t stop = pos_;
        while (stop < text_.size() && !std::isspace(static_cast<unsigned char>(text_[stop])))
            ++stop;
        token_.assign(text_, pos_, stop - pos_);
        const char* first = text_.data() + pos_;
        const char* last = text_.data() + stop;
        pos_ = stop;
        if (*first == '+')
            ++first;
        auto [ptr, ec] = std::from_chars(first, last, value);
        if (ec != std::errc() || ptr != last || value < INT32_MIN || value > INT32_MAX)
            return bad;
        return ok;
    }

    int line() const { return line_; }
    const std::string& token() const { return token_; }

private:
    std::string text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    std::string token_;
};

}  // namespace

LineOverlay readLineOverlay(const std::string& path, int numPoints)
{
    LineOverlay out;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out.error = "cannot read line overlay " + path + ": " + std::strerror(errno);
        return out;
    }
    out.opened = true;
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        out.error = "cannot read line overlay " + path + ": " + std::strerror(errno);
        return out;
    }
    Tokens tokens(all.str());

    auto fail = [&](const std::string& what) {
        std::ostringstream m;
        const std::size_t kept = out.coordIndex.size() / 3;
        m << "line overlay " << path << ", line " << tokens.line() << ": " << what << "; " << kept
          << (kept == 1 ? " segment read before it is kept" : " segments read before it are kept");
        out.error = m.str();
    };
    // Reads one number; false (after setting the error) when there is none.
    auto read = [&](long long& v, const std::string& what) {
        switch (tokens.next(v)) {
        case Tokens::ok:
            return true;
        case Tokens::end:
            fail("the file ends where " + what + " should be");
            return false;
        case Tokens::bad:
            fail("\"" + tokens.token() + "\" is not a whole number (" + what + ")");
            return false;
        }
        return false;
    };

    long long groups = 0;
    if (!read(groups, "the number of groups"))
        return out;
    for (long long g = 0; g < groups; ++g) {
        const std::string group = "group " + std::to_string(g);
        long long count = 0;
        if (!read(count, "the neighbour count of " + group))
            return out;
        if (count < 0) {
            fail(group + " has a negative neighbour count " + std::to_string(count));
            return out;
        }
        if (count > 0 && g >= numPoints) {
            fail(group + " is no shown point (there are " + std::to_string(numPoints) + ")");
            return out;
        }
        for (long long i = 0; i < count; ++i) {
            long long v = 0;
            if (!read(v, "neighbour " + std::to_string(i + 1) + " of " + group))
                return out;
            if (v < 0 || v >= numPoints) {
                fail("neighbour " + std::to_string(v) + " of " + group + " is no shown point (there are " +
                     std::to_string(numPoints) + ")");
                return out;
            }
            out.coordIndex.push_back(static_cast<int32_t>(g));
            out.coordIndex.push_back(static_cast<int32_t>(v));
            out.coordIndex.push_back(-1);
        }
    }
    return out;
}
