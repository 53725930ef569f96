// The fast number reading and writing must give exactly what strtod/fscanf
// and printf give.
#include "scan/textin.h"
#include "scan/textout.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using ptxtext::status;

// Runs the readers and the writer of ptxtext beside their C library counterparts and demands the
// same verdict and value. Parsing is checked first on single tokens in memory, then through
// ptxtext::source, which reads them from a file in chunks and also reports the line, the last
// token and whether an integer was out of range. The hand-picked and the random tokens serve both
// kinds of test. Doubles are compared by bit pattern through bits, since == would accept 0 for -0
// and reject identical NaNs.
std::uint64_t bits(double v)
{
    std::uint64_t b;
    // Copying the bytes is the defined way to reinterpret them; reading through a cast pointer
    // would break the aliasing rules.
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// strtod's verdict on the whole token.
bool strtod_whole(const std::string& tok, double& v)
{
    char* end = nullptr;
    v = std::strtod(tok.c_str(), &end);
    // For an empty token strtod leaves end at the start, which is also the token's end, so it has
    // to be refused separately. Overflow still counts as accepted: 1e309 is consumed whole and
    // gives infinity.
    return !tok.empty() && end == tok.c_str() + tok.size();
}

// Many entries sit on a rounding edge. 9007199254740993 is 2^53 + 1, halfway between two doubles,
// and goes to the even 9007199254740992. The long token ending in 03125 is exactly 1 + 2^-53 and
// rounds to 1, while its neighbour ending in 03126 lies just above and gives the next double.
// 2.4703282292062327e-324 is just under half the smallest subnormal and becomes 0; with 8 as its
// last digit it becomes that subnormal.
const std::vector<std::string> tricky_tokens = {
    "0", "-0", "+0", "0.0", "-0.000000", "1", "+1.5", "-1.5", ".5", "-.5", "5.", "-5.", "1e5", "1E5", "1e+05",
    "1e-05", "637012.240000", "-3.028748", "0.1", "0.30000000000000004", "1.7976931348623157e308",
    "1.7976931348623159e308", "1e309", "-1e309", "1e-400", "-1e-400", "4.9e-324", "2.4703282292062327e-324",
    "2.4703282292062328e-324", "2.2250738585072011e-308", "2.2250738585072014e-308", "0x1p-1074", "0x1.8p1",
    "-0x10", "0X1P3", "+0x1.fffffffffffffp1023", "nan", "NaN", "-nan", "+nan", "nan(123)", "nan(0x7)", "inf",
    "-inf", "+inf", "Infinity", "INF", "-infinity", "9007199254740992", "9007199254740993", "9007199254740993.0",
    "9007199254740991.5", "1234567890123456789", "123456789012345678", "12345678901234567890123",
    "1.00000000000000011102230246251565404236316680908203125",
    "1.00000000000000011102230246251565404236316680908203126", "0.000000000000000000000000000001",
    "00000000000000000000000000001.5", "1.0000000000000000000000000000000000000000000000001", "1e22", "1e23",
    "0.0000000000000000000001", "123456789.123456789",
    // not numbers
    "", "-", "+", ".", "-.", "e5", "1e", "1e+", "1.5.2", "1,5", "abc", "0x", "infinit", "nan(", "--1", "1-",
    "0x1p", "1.5abc", "1e5e5", ".e1", "+-1", "1 "};

TEST(NumberParsing, TrickyTokensMatchStrtod)
{
    for (const std::string& tok : tricky_tokens) {
        SCOPED_TRACE("token \"" + tok + "\"");
        double want = -12345, got = -12345;
        const bool ok_want = strtod_whole(tok, want);
        const bool ok_got = ptxtext::parse_double(tok.data(), tok.data() + tok.size(), got);
        ASSERT_EQ(ok_want, ok_got);
        if (ok_want) {
            EXPECT_EQ(bits(want), bits(got)) << want << " vs " << got;
        }
    }
}

TEST(NumberParsing, IntegersMatchStrtoll)
{
    // strtoll decides some surprising cases: " 5" is accepted because leading blanks are skipped,
    // 99999999999999999999 is accepted and clamped to the largest long long, and 0x10 is refused
    // because base 10 stops at the x.
    const std::vector<std::string> toks = {"0",   "-0",     "+5",  "127", "128", "-129", "300", "-20", "2147483648",
                                           "99999999999999999999", "-99999999999999999999", "1.0", "0x10", "",
                                           "5a",  "-",      "+",   " 5"};
    for (const std::string& tok : toks) {
        SCOPED_TRACE("token \"" + tok + "\"");
        char* end = nullptr;
        const long long want = std::strtoll(tok.c_str(), &end, 10);
        const bool ok_want = !tok.empty() && end == tok.c_str() + tok.size();
        long long got = 0;
        ASSERT_EQ(ok_want, ptxtext::parse_integer(tok.data(), tok.data() + tok.size(), got));
        if (ok_want) {
            EXPECT_EQ(want, got);
        }
    }
}

// The stream's integer path (its in-place fast path included) gives what
// strtoll gives, also for tokens too long for 64 bits; the 32-bit read
// refuses what does not fit, naming the token and its line.
TEST(NumberParsing, StreamIntegersMatchStrtollAndKeep32Bits)
{
    const std::vector<std::string> toks = {"0", "-0", "+5", "123456789012345678", "-123456789012345678",
                                           "1234567890123456789", "9223372036854775807", "9223372036854775808",
                                           "99999999999999999999", "-99999999999999999999", "2147483647",
                                           "-2147483648", "2147483648", "-2147483649", "000000000000000000000007"};
    testsupport::TempDir dir;
    const std::string path = dir.file("ints.txt");
    std::string text;
    for (const std::string& t : toks)
        text += t + "\n";
    testsupport::writeFile(path, text);
    // Both sources walk the same file in step, so a refused token must still be consumed;
    // otherwise narrow would fall behind wide.
    ptxtext::source wide, narrow;
    ASSERT_TRUE(wide.open(path.c_str()));
    ASSERT_TRUE(narrow.open(path.c_str()));
    for (std::size_t i = 0; i < toks.size(); ++i) {
        const std::string& tok = toks[i];
        SCOPED_TRACE("token \"" + tok + "\"");
        const long long want = std::strtoll(tok.c_str(), nullptr, 10);
        long long got = 0;
        ASSERT_EQ(status::ok, wide.next_integer(got));
        EXPECT_EQ(want, got);
        long long got32 = 12345;
        // Tokens too long for 64 bits are clamped in want, and both clamps lie outside 32 bits, so
        // these count as not fitting too.
        const bool fits = want >= INT32_MIN && want <= INT32_MAX;
        ASSERT_EQ(fits ? status::ok : status::bad, narrow.next_int32(got32));
        // The flag must clear on the next good read: -2147483649 sets it, and the zero-padded 7
        // that follows must find it false.
        EXPECT_EQ(!fits, narrow.out_of_range());
        if (fits) {
            EXPECT_EQ(want, got32);
        } else {
            EXPECT_EQ(tok, narrow.last_token());
            EXPECT_EQ(static_cast<long long>(i) + 1, narrow.line());
        }
    }
    long long v;
    EXPECT_EQ(status::end, narrow.next_int32(v));
    EXPECT_FALSE(narrow.out_of_range());
}

// Random numbers in the shapes scan files hold, and some they rarely do.
std::vector<std::string> random_tokens(std::size_t n)
{
    // The fixed seed gives the same tokens on each run with a given standard library, so a failure
    // can be repeated.
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<int> shape(0, 7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-320, 308);
    std::vector<std::string> out;
    out.reserve(n);
    char buf[400];
    for (std::size_t i = 0; i < n; ++i) {
        const double scale = std::pow(10.0, std::uniform_int_distribution<int>(-4, 7)(rng));
        const double v = unit(rng) * scale;
        switch (shape(rng)) {
        case 0:
        case 1:
            std::snprintf(buf, sizeof buf, "%f", v);
            break;
        case 2:
            std::snprintf(buf, sizeof buf, "%.17g", v);
            break;
        case 3:
            // Exponents down to -320 reach subnormals and zero; at the top the size is at most
            // 1e308, so nothing overflows.
            std::snprintf(buf, sizeof buf, "%.3e", unit(rng) * std::pow(10.0, expo(rng)));
            break;
        case 4:
            std::snprintf(buf, sizeof buf, "%a", v);
            break;
        case 5:
            std::snprintf(buf, sizeof buf, "%.0f", v);
            break;
        default: {
            // A digit string of up to 26 digits with the point anywhere.
            const int len = std::uniform_int_distribution<int>(1, 26)(rng);
            // A dot equal to len is never met in the loop, so the token gets no point: for the
            // digits 123, 0 gives .123, 1 gives 1.23 and 3 gives 123.
            const int dot = std::uniform_int_distribution<int>(0, len)(rng);
            std::string s = (rng() & 1) ? "-" : "";
            for (int k = 0; k < len; ++k) {
                if (k == dot)
                    s += '.';
                s += char('0' + rng() % 10);
            }
            std::snprintf(buf, sizeof buf, "%s", s.c_str());
        }
        }
        out.push_back(buf);
    }
    return out;
}

TEST(NumberParsing, RandomTokensMatchStrtod)
{
    for (const std::string& tok : random_tokens(200000)) {
        double want, got;
        ASSERT_TRUE(strtod_whole(tok, want)) << tok;
        ASSERT_TRUE(ptxtext::parse_double(tok.data(), tok.data() + tok.size(), got)) << tok;
        ASSERT_EQ(bits(want), bits(got)) << tok;
    }
}

// Streaming through the file buffer: every separator, tokens across chunk
// boundaries, and the same values fscanf("%lf") reads from the same file.
TEST(NumberParsing, StreamMatchesFscanfAcrossChunks)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("numbers.txt");
    std::vector<std::string> toks = random_tokens(60000);
    // fscanf stops a NaN at its "(payload)", strtod takes it: those two
    // differ, the reader follows strtod (checked above).
    for (const std::string& t : tricky_tokens) {
        double v;
        // Tokens that are not numbers are left out: fscanf would stop inside them and the two
        // readers would lose step.
        if (strtod_whole(t, v) && t.find('(') == std::string::npos)
            toks.push_back(t);
    }
    const char* seps[] = {" ", "\t", "\n", "\r\n", "  \n\n ", "\v", "\f"};
    std::string text = "  ";
    for (std::size_t i = 0; i < toks.size(); ++i)
        text += toks[i] + seps[i % 7];
    text += toks.front();  // the last token ends the file without a separator
    toks.push_back(toks.front());
    testsupport::writeFile(path, text);

    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_TRUE(f);
    ptxtext::source in;
    // The 60000 random tokens and their separators alone take at least 120000 bytes, so a
    // 4096-byte chunk has to be refilled many times.
    ASSERT_TRUE(in.open(path.c_str(), 4096));
    for (const std::string& tok : toks) {
        double want = 0, got = 0;
        ASSERT_EQ(1, std::fscanf(f, "%lf", &want)) << tok;
        ASSERT_EQ(status::ok, in.next_double(got)) << tok;
        ASSERT_EQ(bits(want), bits(got)) << tok;
    }
    std::fclose(f);
    double v;
    EXPECT_EQ(status::end, in.next_double(v));
}

TEST(NumberParsing, StreamReportsBadTokenWithItsLine)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("bad.txt");
    // The bad token sits beyond the first chunk, so its line must be counted
    // over data already dropped from the buffer.
    std::string text;
    // Each line is 8 bytes, so 24000 bytes come before the last line, more than five chunks of
    // 4096.
    for (int i = 0; i < 3000; ++i)
        text += "1.5 2.5\n";
    text += "3.5 4.5x\n";
    testsupport::writeFile(path, text);
    ptxtext::source in;
    ASSERT_TRUE(in.open(path.c_str(), 4096));
    double v;
    for (int i = 0; i < 6001; ++i)
        ASSERT_EQ(status::ok, in.next_double(v)) << i;
    EXPECT_EQ(3.5, v);
    EXPECT_EQ(status::bad, in.next_double(v));
    EXPECT_EQ("4.5x", in.last_token());
    EXPECT_EQ(3001, in.line());
}

TEST(NumberParsing, EndOfDataNamesTheLastLine)
{
    testsupport::TempDir dir;
    struct end_case {
        const char* text;
        long long line;
    } cases[] = {{"1 2\n3\n", 2}, {"1 2\n3", 2}, {"", 1}, {"\n\n\n", 3}};
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir.file("end.txt");
        testsupport::writeFile(path, c.text);
        ptxtext::source in;
        ASSERT_TRUE(in.open(path.c_str()));
        double v;
        while (in.next_double(v) == status::ok) {
        }
        EXPECT_EQ(c.line, in.line());
    }
}

TEST(NumberParsing, LineFieldsCountBlankSeparatedRuns)
{
    testsupport::TempDir dir;
    // Spaces part the fields and a run of them counts once, so "1  2   3" has 3, while tabs part
    // nothing and leave 1. A break directly after a digit adds no field: "1 2 3 4\n" has 4.
    struct field_case {
        const char* rest;
        int fields;
    } cases[] = {
        {"1 2 3 4\n5 6 7 8 9 10 11\n", 4},
        {"1 2 3 4 \n", 5},  // the line break is a field of its own after a blank
        {"1\t2\t3\t4\n", 1},
        {"\n\n   1 2 3 4 5 6 7\n", 7},  // leading whitespace is passed over first
        {"1  2   3\n", 3},
        {"1 2 3 4 5 6 7", 7},  // no line break at the end of the file
        {"", 0},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.rest);
        const std::string path = dir.file("f.txt");
        testsupport::writeFile(path, c.rest);
        ptxtext::source in;
        ASSERT_TRUE(in.open(path.c_str()));
        EXPECT_EQ(c.fields, in.count_line_fields());
    }
}

TEST(NumberFormatting, FixedSixMatchesPrintf)
{
    // 0.0078125 is exactly 1/128, a tie at the seventh decimal: rounding to even gives 0.007812,
    // not 0.007813.
    std::vector<double> values = {0.0,       -0.0,     1.0,       -1.0,     0.5,       0.0078125, -0.0078125,
                                  2.5e-7,    1.5e-6,   0.0000005, 1e300,    -1e300,    1.7976931348623157e308,
                                  4.9e-324,  123.4565, 637012.24, HUGE_VAL, -HUGE_VAL, std::nan(""),
                                  -std::nan(""), 255.0,  44.0};
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 100000; ++i)
        values.push_back(unit(rng) * std::pow(10.0, std::uniform_int_distribution<int>(-8, 20)(rng)));
    for (int i = 0; i < 2000; ++i)  // odd multiples of 1/128 end in a 5 at the seventh decimal: ties
        values.push_back(double(2 * (rng() % 100000) + 1) / 128.0);
    // The largest double needs 309 digits, a point and six decimals, so 400 bytes leave room for a
    // sign and the terminator.
    char want[400], got[400];
    for (double v : values) {
        // format_fixed6 returns the end of what it wrote; the terminator is put there before the
        // strings are compared.
        std::snprintf(want, sizeof want, "%lf", v);
        *ptxtext::format_fixed6(got, v) = '\0';
        ASSERT_STREQ(want, got) << "bits " << bits(v);
    }
}

}  // namespace
