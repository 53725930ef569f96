/*
 * Reads a stream of whole numbers and turns each group's neighbours into segments for a line set.
 * Tokens supplies one checked number at a time and keeps its line; the reader then tests what the
 * number means before using it. The first fault ends the reading: the error is set and the
 * segments gathered so far are returned with it.
 */
#include "app/lineoverlay.h"

#include "base/printable.h"
#include "scan/textin.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace {

// The file's tokens, read as it goes, with the line of each.
class Tokens {
public:
    explicit Tokens(ptxtext::source& in) : in_(in) {}

    enum Result { ok, end, bad, tooLong };

    Result next(long long& value)
    {
        const ptxtext::status st = in_.next_token(token_);
        // Added before the status is looked at, so that an error about a missing or overlong token
        // also names the line reached.
        line_ += in_.breaks_before();
        if (st == ptxtext::status::end)
            return end;
        if (st == ptxtext::status::bad) {
            // Takes what the source holds of the overlong token, for the message to quote.
            token_ = in_.last_token();
            return tooLong;
        }
        const char* first = token_.data();
        const char* last = first + token_.size();
        // from_chars takes a minus sign but no plus, so "+7" is read from the 7.
        if (*first == '+')
            ++first;
        auto [ptr, ec] = std::from_chars(first, last, value);
        // A ptr short of last means trailing characters, as in "12x"; a number that fits long long
        // but not 32 bits is refused too.
        if (ec != std::errc() || ptr != last || value < INT32_MIN || value > INT32_MAX)
            return bad;
        return ok;
    }

    long long line() const { return line_; }
    std::string token() const { return ptxtext::printable(token_); }

private:
    ptxtext::source& in_;
    long long line_ = 1;
    std::string token_;
};

}  // namespace

LineOverlay readLineOverlay(const std::string& path, int numPoints)
{
    LineOverlay out;
    ptxtext::source in;
    if (!in.open(path.c_str())) {
        out.error = "cannot read line overlay " + path + ": " +
                    (errno == EISDIR ? std::string("is a directory") : std::string(std::strerror(errno)));
        return out;
    }
    out.opened = true;
    Tokens tokens(in);

    auto fail = [&](const std::string& what) {
        std::ostringstream m;
        // Three entries make a segment, so 6 entries are reported as 2 segments.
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
            // A failed read arrives here as an end too; read_error() tells it from the real end of
            // the file.
            fail(in.read_error() ? "reading failed (" + std::string(std::strerror(in.read_error())) + ") where " +
                                       what + " should be"
                                 : "the file ends where " + what + " should be");
            return false;
        case Tokens::tooLong:
            fail("a token longer than " + std::to_string(ptxtext::source::max_token) + " bytes (\"" + tokens.token() +
                 "...\") stands where " + what + " should be");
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
        // A group past the shown points may stand there if it is empty: with 3 points, groups 3
        // and 4 pass with count 0.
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
            // Group 2 with neighbours 5 and 7 becomes 2, 5, -1, 2, 7, -1. Both numbers are below
            // numPoints here, so the casts to 32 bits keep them.
            out.coordIndex.push_back(static_cast<int32_t>(g));
            out.coordIndex.push_back(static_cast<int32_t>(v));
            out.coordIndex.push_back(-1);
        }
    }
    return out;
}
