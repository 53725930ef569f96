#include "scan/textin.h"

#include "scan/memfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ptxtext {

namespace {

// The C locale's isspace: blank, \t, \n, \v, \f, \r.
inline bool is_space(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }

locale_t c_locale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

// Runs conv on a NUL-terminated copy of [b, e) and accepts the result only
// when it used every character.
template <class T, class Conv> bool convert_whole(const char* b, const char* e, T& v, Conv conv)
{
    const std::size_t n = std::size_t(e - b);
    if (n == 0)
        return false;
    char small[128];
    std::string big;
    const char* s = small;
    if (n < sizeof small) {
        std::memcpy(small, b, n);
        small[n] = '\0';
    } else {
        big.assign(b, e);
        s = big.c_str();
    }
    char* stop = nullptr;
    const T x = conv(s, &stop);
    if (stop != s + n)
        return false;
    v = x;
    return true;
}

bool strtod_whole(const char* b, const char* e, double& v)
{
    return convert_whole(b, e, v, [](const char* s, char** stop) { return strtod_l(s, stop, c_locale()); });
}

bool strtoll_whole(const char* b, const char* e, long long& v)
{
    return convert_whole(b, e, v, [](const char* s, char** stop) { return std::strtoll(s, stop, 10); });
}

// from_chars takes neither a leading '+' nor hex, stops at out-of-range
// values, and may treat NaN payloads differently from strtod: all of those
// go to the exact conversion.
inline bool fast_ok(double x) { return x == x; }
inline bool fast_ok(long long) { return true; }
inline bool exact_whole(const char* b, const char* e, double& v) { return strtod_whole(b, e, v); }
inline bool exact_whole(const char* b, const char* e, long long& v) { return strtoll_whole(b, e, v); }

}  // namespace

bool parse_double(const char* b, const char* e, double& v)
{
    double x;
    const auto r = std::from_chars(b, e, x);
    if (r.ec == std::errc() && r.ptr == e && b != e && fast_ok(x)) {
        v = x;
        return true;
    }
    return strtod_whole(b, e, v);
}

bool parse_integer(const char* b, const char* e, long long& v)
{
    long long x;
    const auto r = std::from_chars(b, e, x);
    if (r.ec == std::errc() && r.ptr == e && b != e) {
        v = x;
        return true;
    }
    return strtoll_whole(b, e, v);
}

source::~source()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool source::open(const char* path, std::size_t chunk)
{
    if ((mem_ = find_memory_file(path))) {
        // Read in place: the whole text is there, followed by its NUL.
        regular_ = true;
        eof_ = true;
        size_ = read_total_ = static_cast<long long>(mem_->size());
        pos_ = const_cast<char*>(mem_->data());
        end_ = pos_ + mem_->size();
        last_char_ = mem_->empty() ? 0 : end_[-1];
        return true;
    }
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    struct stat st;
    if (fstat(fd_, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            errno = EISDIR;
            return false;
        }
        regular_ = S_ISREG(st.st_mode);
        size_ = st.st_size;
    }
    if (regular_)
        posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A file smaller than a chunk gets a buffer of its size: a fresh
    // megabyte for every small file costs more in page faults than the read.
    std::size_t want = chunk;
    if (regular_ && size_ >= 0 && static_cast<unsigned long long>(size_) < want)
        want = static_cast<std::size_t>(size_) + 1;
    cap_ = std::max<std::size_t>(want, 4096);
    buf_.reset(new char[cap_ + 1]);
    pos_ = end_ = buf_.get();
    *end_ = '\0';
    return true;
}

// Keeps the unconsumed bytes [pos_, end_) at the front of the buffer (growing
// it when they fill it) and reads more after them. false: nothing more came.
// The data are always followed by a NUL, which stops the in-place scans.
bool source::fill()
{
    if (eof_ || fd_ < 0) {
        eof_ = true;
        return false;
    }
    char* const base = buf_.get();
    if (pos_ > base) {
        dropped_ += pos_ - base;
        if (!regular_)
            lines_before_ += std::count(static_cast<const char*>(base), static_cast<const char*>(pos_), '\n');
        const std::size_t keep = std::size_t(end_ - pos_);
        std::memmove(base, pos_, keep);
        pos_ = base;
        end_ = base + keep;
    }
    if (std::size_t(end_ - base) == cap_) {
        const std::size_t keep = cap_;
        std::unique_ptr<char[]> bigger(new char[cap_ * 2 + 1]);
        std::memcpy(bigger.get(), base, keep);
        buf_ = std::move(bigger);
        cap_ *= 2;
        pos_ = buf_.get();
        end_ = pos_ + keep;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, end_, cap_ - std::size_t(end_ - buf_.get()));
        if (n > 0) {
            end_ += n;
            *end_ = '\0';
            read_total_ += n;
            last_char_ = end_[-1];
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err_ = errno;
        *end_ = '\0';
        eof_ = true;
        return false;
    }
}

// Only messages need line numbers, so for regular files the line breaks of
// data already dropped from the buffer are counted now, from the file.
long long source::line_of(const char* p) const
{
    const char* base = mem_ ? mem_->data() : buf_.get();
    long long lines = lines_before_ + std::count(base, p, '\n') + 1;
    if (regular_ && dropped_ > 0) {
        std::unique_ptr<char[]> block(new char[1 << 16]);
        for (long long off = 0; off < dropped_;) {
            const ssize_t n = pread(fd_, block.get(), std::size_t(std::min<long long>(1 << 16, dropped_ - off)), off);
            if (n <= 0)
                break;
            lines += std::count(block.get(), block.get() + n, '\n');
            off += n;
        }
    }
    return lines;
}

status source::at_end()
{
    line_ = line_of(end_);
    if (last_char_ == '\n' && line_ > 1)
        --line_;
    last_.clear();
    return status::end;
}

// End of the token starting at p, reading on while it runs into the end of
// the buffer. May move the buffer: returns null when it had to refill (the
// caller starts over from pos_).
const char* source::token_end(const char* p)
{
    const char* q = p;
    while (q < end_ && !is_space(*q))
        ++q;
    if (q == end_ && !eof_) {
        pos_ = const_cast<char*>(p);
        fill();
        return nullptr;
    }
    return q;
}

template <class T, class Parse> status source::next_number(T& v, Parse exact)
{
    for (;;) {
        char* p = pos_;
        while (p < end_ && is_space(*p))
            ++p;
        pos_ = p;
        if (p == end_) {
            if (!fill())
                return at_end();
            continue;
        }
        T x;
        const auto r = std::from_chars(p, end_, x);
        if (r.ptr == end_ && !eof_) {
            fill();  // the token may go on in the next chunk
            continue;
        }
        if (r.ec == std::errc() && r.ptr != p && (r.ptr == end_ || is_space(*r.ptr)) && fast_ok(x)) {
            pos_ = const_cast<char*>(r.ptr);
            v = x;
            return status::ok;
        }
        const char* e = token_end(p);
        if (!e)
            continue;
        pos_ = const_cast<char*>(e);
        if (exact(p, e, x)) {
            v = x;
            return status::ok;
        }
        line_ = line_of(p);
        last_.assign(p, std::min<std::size_t>(std::size_t(e - p), 60));
        return status::bad;
    }
}

status source::next_double_slow(double& v)
{
    return next_number(v, [](const char* b, const char* e, double& x) { return exact_whole(b, e, x); });
}

status source::next_integer_slow(long long& v)
{
    return next_number(v, [](const char* b, const char* e, long long& x) { return exact_whole(b, e, x); });
}

status source::next_token(std::string& tok)
{
    for (;;) {
        char* p = pos_;
        while (p < end_ && is_space(*p))
            ++p;
        pos_ = p;
        if (p == end_) {
            if (!fill())
                return at_end();
            continue;
        }
        const char* e = token_end(p);
        if (!e)
            continue;
        tok.assign(static_cast<const char*>(p), e);
        pos_ = const_cast<char*>(e);
        return status::ok;
    }
}

status source::next_int32(long long& v)
{
    out_of_range_ = false;
    for (;;) {
        while (pos_ < end_ && is_space(*pos_))
            ++pos_;
        if (pos_ < end_ || !fill())
            break;
    }
    // The token's bytes stay in the buffer while it is parsed (only what
    // lies before pos_ is ever dropped), so its text can be taken afterwards.
    const char* const base = mem_ ? mem_->data() : buf_.get();
    const long long start = dropped_ + (pos_ - base);
    long long x = 0;
    const status st = next_integer(x);
    if (st != status::ok)
        return st;
    if (x >= INT_MIN && x <= INT_MAX) {
        v = x;
        return status::ok;
    }
    const char* b = (mem_ ? mem_->data() : buf_.get()) + (start - dropped_);
    line_ = line_of(b);
    last_.assign(b, std::min<std::size_t>(std::size_t(pos_ - b), 60));
    out_of_range_ = true;
    return status::bad;
}

long long source::count_tokens()
{
    long long n = 0;
    bool in_token = false;
    for (;;) {
        for (; pos_ < end_; ++pos_) {
            const bool sp = is_space(*pos_);
            n += !sp && !in_token;
            in_token = !sp;
        }
        if (!fill())
            return n;
    }
}

long long source::bytes_left()
{
    if (!regular_)
        while (fill()) {
        }
    if (!regular_ || eof_)
        return end_ - pos_;
    const long long left = size_ - (read_total_ - (end_ - pos_));
    return std::max(left, static_cast<long long>(end_ - pos_));
}

int source::count_line_fields()
{
    for (;;) {
        while (pos_ < end_ && is_space(*pos_))
            ++pos_;
        if (pos_ < end_)
            break;
        if (!fill())
            return 0;
    }
    int fields = 0;
    bool in_field = false;
    for (;;) {
        while (pos_ < end_) {
            const char c = *pos_++;
            if (c == ' ') {
                in_field = false;
            } else if (!in_field) {
                in_field = true;
                ++fields;
            }
            if (c == '\n')
                return fields;
        }
        if (!fill())
            return fields;
    }
}

}  // namespace ptxtext
