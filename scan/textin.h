// Fast whitespace-separated number reading for the scan and label files.
//
// The file is read in large chunks into one buffer and numbers are parsed in
// place with std::from_chars; tokens that from_chars refuses (a leading '+',
// hex floats, values out of range) go to strtod in the C locale, so every
// value is exactly what "%lf" reading gives, whatever the process locale.
// A token counts only when the whole of it is a number.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ptxtext {

enum class status { ok, end, bad };

// Parses the whole of [b, e) as a double the way strtod does in the C locale.
bool parse_double(const char* b, const char* e, double& v);
// Parses the whole of [b, e) as a decimal integer the way strtoll does
// (saturating at the limits of long long).
bool parse_integer(const char* b, const char* e, long long& v);

// The flag that sources opened on this thread watch while they wait for a
// pipe or fifo to give more (a load's Cancel; see progress_scope).
void set_wait_cancel(const std::atomic<bool>* flag);
const std::atomic<bool>* wait_cancel();

class source {
public:
    // A longer token is malformed: nothing a file holds makes a reader keep
    // more than this of one token.
    static constexpr std::size_t max_token = std::size_t(64) << 10;

    source() = default;
    ~source();
    source(const source&) = delete;
    source& operator=(const source&) = delete;

    // false when the file cannot be opened (or is a directory); errno is set.
    // A name registered as a memory_file is read from memory, a name handed
    // over by hand_over() takes that source. Opening never blocks (a fifo
    // with no writer yet opens at once); a UTF-8 byte-order mark at the
    // start is skipped.
    bool open(const char* path, std::size_t chunk = std::size_t(1) << 20);

    // The next token as a number. status::end: no token is left (end of
    // data or a read error, see read_error()); status::bad: the token is not
    // a number, see last_token() and too_long().
    status next_double(double& v)
    {
        return quick_double(v) ? status::ok : next_double_slow(v);
    }
    status next_integer(long long& v)
    {
        return quick_integer(v) ? status::ok : next_integer_slow(v);
    }
    // The next token as an integer that fits in 32 bits; one that does not
    // is status::bad, with out_of_range() set and the token in last_token().
    status next_int32(long long& v);
    // The next token whatever it is; status::bad when it is longer than
    // max_token.
    status next_token(std::string& tok);

    // Bytes not yet consumed; -1 for a file that is not a regular file,
    // which is never read ahead for this.
    long long bytes_left();
    // Number of whitespace-separated tokens from here to the end of the data.
    long long count_tokens();
    // Skips whitespace, then counts the blank-separated fields of the rest of
    // the line up to and including its line break (the line break belongs to
    // the last field), looking at no more than about a megabyte of it.
    int count_line_fields();

    // Whether the whole text can be read at any offset (a regular file or a
    // memory_file), and what a reader needs for that.
    bool random_access() const { return mem_ || (regular_ && fd_ >= 0); }
    int fd() const { return fd_; }
    const std::string* memory() const { return mem_.get(); }
    long long size() const { return size_; }
    // Offset in the text of the next byte not yet consumed.
    long long offset() const { return dropped_ + (pos_ - (mem_ ? mem_->data() : buf_.get())); }

    // 1-based line of the start of the last token (bad or ok), or at the end
    // of the data the last line of the file.
    long long line() const { return line_; }
    // Line breaks in the whitespace before the last token, and the line it
    // ends on.
    long long breaks_before() const { return breaks_; }
    long long line_here() const { return line_of(pos_); }
    const std::string& last_token() const { return last_; }
    bool out_of_range() const { return out_of_range_; }
    bool too_long() const { return too_long_; }
    int read_error() const { return err_; }

    // Text that is no regular file can be read once only. Keeping its start
    // lets a reader look at the first lines and then go back to the
    // beginning with rewind(); false when more than a few megabytes were
    // read meanwhile (or nothing was kept).
    void keep_start();
    bool rewind();
    // Hands this open source to the next open() of path on this thread
    // (which then takes it whole); this one is left closed.
    void hand_over(const std::string& path);

private:
    static bool space(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }
    static bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
    inline bool quick_double(double& v);
    inline bool quick_integer(long long& v);
    status next_double_slow(double& v);
    status next_integer_slow(long long& v);
    bool fill();
    bool wait_readable();
    void skip_bom();
    status at_end();
    long long line_of(const char* p) const;
    const char* token_end(const char* p);
    status too_long_at(const char* p);
    void take(source& o);
    template <class T, class Parse> status next_number(T& v, Parse parse);

    int fd_ = -1;
    std::shared_ptr<const std::string> mem_;  // a memory_file read in place of a file
    std::unique_ptr<char[]> buf_;
    std::size_t cap_ = 0;
    char* pos_ = nullptr;
    char* end_ = nullptr;
    bool eof_ = false;
    bool regular_ = false;
    bool keep_ = false;        // keep_start(): nothing is dropped from the buffer
    bool bom_checked_ = false;
    long long size_ = 0;       // size of a regular file
    long long read_total_ = 0; // bytes read from the file so far
    long long dropped_ = 0;      // bytes already dropped from the front of the buffer
    long long lines_before_ = 0; // line breaks among them (counted for non-regular files only)
    char last_char_ = 0;       // last byte read from the file
    long long line_ = 1;
    long long breaks_ = 0;
    std::string last_;
    bool out_of_range_ = false;
    bool too_long_ = false;
    int err_ = 0;
    const std::atomic<bool>* cancel_ = nullptr;  // the load's Cancel, watched while waiting for a pipe
};

// The common case of a number in place: a plain decimal "-123.456" of at
// most 19 digits whose digits fit in 53 bits. m / 10^k of two exact doubles
// is then the correctly rounded value (one IEEE division). q moves past the
// digits read; false when the token does not have that shape (it may still
// be a number, for the exact path). Stops at any byte that is not part of
// the shape, so a NUL or blank after the data ends it.
inline bool quick_decimal(const char*& q, double& v)
{
    static const double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool neg = *q == '-';
    q += neg;
    const char* const first = q;
    std::uint64_t m = 0;
    while (static_cast<unsigned char>(*q - '0') < 10)
        m = m * 10 + std::uint64_t(*q++ - '0');
    long digits = long(q - first);
    int frac = 0;
    if (*q == '.') {
        const char* f = ++q;
        while (static_cast<unsigned char>(*q - '0') < 10)
            m = m * 10 + std::uint64_t(*q++ - '0');
        frac = int(q - f);
        digits += frac;
    }
    if (digits <= 0 || digits > 19 || m > (std::uint64_t(1) << 53))
        return false;
    const double x = double(m) / pow10[frac];
    v = neg ? -x : x;
    return true;
}

// The same for an integer of at most 18 digits, which cannot overflow;
// longer ones are for the exact path, which saturates.
inline bool quick_int18(const char*& q, long long& v)
{
    const bool neg = *q == '-';
    q += neg;
    const char* const first = q;
    const char* const most = first + 18;
    long long m = 0;
    while (q < most && static_cast<unsigned char>(*q - '0') < 10)
        m = m * 10 + (*q++ - '0');
    if (q == first || static_cast<unsigned char>(*q - '0') < 10)
        return false;
    v = neg ? -m : m;
    return true;
}

// The buffer ends in a NUL, so the scans stop there at the latest. Anything
// that is not followed by whitespace inside the buffer takes the slow path.
inline bool source::quick_double(double& v)
{
    const char* q = pos_;
    int breaks = 0;
    while (space(*q))
        breaks += *q++ == '\n';
    double x;
    if (!quick_decimal(q, x) || q >= end_ || !space(*q))
        return false;
    v = x;
    breaks_ = breaks;
    pos_ = const_cast<char*>(q);
    return true;
}

inline bool source::quick_integer(long long& v)
{
    const char* q = pos_;
    int breaks = 0;
    while (space(*q))
        breaks += *q++ == '\n';
    long long x;
    if (!quick_int18(q, x) || q >= end_ || !space(*q))
        return false;
    v = x;
    breaks_ = breaks;
    pos_ = const_cast<char*>(q);
    return true;
}

}  // namespace ptxtext
