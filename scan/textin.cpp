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
#include <poll.h>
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

namespace {

constexpr std::size_t keep_limit = std::size_t(4) << 20;
constexpr int poll_ms = 100;
const char bom[] = "\xef\xbb\xbf";

// A source hand_over() keeps for the next open() of its path on this thread.
struct handed {
    std::string path;
    std::unique_ptr<source> src;
};
thread_local std::unique_ptr<handed> handed_over;
thread_local const std::atomic<bool>* cancel_flag = nullptr;

}  // namespace

void set_wait_cancel(const std::atomic<bool>* flag) { cancel_flag = flag; }
const std::atomic<bool>* wait_cancel() { return cancel_flag; }

source::~source()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void source::take(source& o)
{
    std::swap(fd_, o.fd_);
    std::swap(mem_, o.mem_);
    std::swap(buf_, o.buf_);
    std::swap(cap_, o.cap_);
    std::swap(pos_, o.pos_);
    std::swap(end_, o.end_);
    std::swap(eof_, o.eof_);
    std::swap(regular_, o.regular_);
    std::swap(keep_, o.keep_);
    std::swap(bom_checked_, o.bom_checked_);
    std::swap(size_, o.size_);
    std::swap(read_total_, o.read_total_);
    std::swap(dropped_, o.dropped_);
    std::swap(lines_before_, o.lines_before_);
    std::swap(last_char_, o.last_char_);
    std::swap(line_, o.line_);
    std::swap(breaks_, o.breaks_);
    std::swap(last_, o.last_);
    std::swap(out_of_range_, o.out_of_range_);
    std::swap(too_long_, o.too_long_);
    std::swap(err_, o.err_);
    std::swap(cancel_, o.cancel_);
}

void source::hand_over(const std::string& path)
{
    handed_over.reset(new handed{path, std::unique_ptr<source>(new source)});
    handed_over->src->take(*this);
}

bool source::open(const char* path, std::size_t chunk)
{
    if (handed_over && handed_over->path == path) {
        take(*handed_over->src);
        handed_over.reset();
        return true;
    }
    cancel_ = wait_cancel();
    if ((mem_ = find_memory_file(path))) {
        // Read in place: the whole text is there, followed by its NUL.
        regular_ = true;
        eof_ = true;
        size_ = read_total_ = static_cast<long long>(mem_->size());
        pos_ = const_cast<char*>(mem_->data());
        end_ = pos_ + mem_->size();
        last_char_ = mem_->empty() ? 0 : end_[-1];
        skip_bom();
        return true;
    }
    // Without O_NONBLOCK a fifo nobody writes to yet would hold the open
    // (and with it the program) for good; fill() waits for it instead,
    // watching the load's Cancel.
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

void source::skip_bom()
{
    bom_checked_ = true;
    const char* base = mem_ ? mem_->data() : buf_.get();
    if (dropped_ == 0 && pos_ == base && end_ - pos_ >= 3 && std::memcmp(pos_, bom, 3) == 0)
        pos_ += 3;
}

void source::keep_start()
{
    keep_ = dropped_ == 0;
}

bool source::rewind()
{
    const bool kept = keep_ || (mem_ != nullptr);
    keep_ = false;
    if (!kept || dropped_ != 0)
        return false;
    pos_ = mem_ ? const_cast<char*>(mem_->data()) : buf_.get();
    skip_bom();
    line_ = 1;
    breaks_ = 0;
    last_.clear();
    out_of_range_ = too_long_ = false;
    return true;
}

// Waits until the fd can be read (data, end or an error) or the load is
// cancelled (false, with err_ ECANCELED).
bool source::wait_readable()
{
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        if (cancel_ && cancel_->load()) {
            err_ = ECANCELED;
            return false;
        }
        const int r = poll(&p, 1, poll_ms);
        if (r > 0 || (r < 0 && errno != EINTR))
            return true;
    }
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
    if (keep_ && cap_ >= keep_limit)
        keep_ = false;  // too much for a look at the start: no way back
    if (pos_ > base && !keep_) {
        dropped_ += pos_ - base;
        if (!regular_)
            lines_before_ += std::count(static_cast<const char*>(base), static_cast<const char*>(pos_), '\n');
        const std::size_t keep = std::size_t(end_ - pos_);
        std::memmove(base, pos_, keep);
        pos_ = base;
        end_ = base + keep;
    }
    if (std::size_t(end_ - buf_.get()) == cap_) {
        const std::size_t keep = cap_;
        const std::size_t at = std::size_t(pos_ - buf_.get());
        std::unique_ptr<char[]> bigger(new char[cap_ * 2 + 1]);
        std::memcpy(bigger.get(), buf_.get(), keep);
        buf_ = std::move(bigger);
        cap_ *= 2;
        pos_ = buf_.get() + at;
        end_ = buf_.get() + keep;
    }
    for (;;) {
        if (!regular_ && !wait_readable()) {
            *end_ = '\0';
            eof_ = true;
            return false;
        }
        const ssize_t n = ::read(fd_, end_, cap_ - std::size_t(end_ - buf_.get()));
        if (n > 0) {
            end_ += n;
            *end_ = '\0';
            read_total_ += n;
            last_char_ = end_[-1];
            if (!bom_checked_ && end_ - pos_ >= 3)
                skip_bom();
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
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

// A token at p that runs on past max_token: bad, and nothing of it is read
// any further.
status source::too_long_at(const char* p)
{
    too_long_ = true;
    line_ = line_of(p);
    last_.assign(p, 60);
    pos_ = end_;
    return status::bad;
}

// End of the token starting at p, reading on while it runs into the end of
// the buffer. May move the buffer: returns null when it had to refill (the
// caller starts over from pos_). A token longer than max_token ends where
// the buffer does.
const char* source::token_end(const char* p)
{
    const char* q = p;
    while (q < end_ && !is_space(*q))
        ++q;
    if (q == end_ && !eof_ && std::size_t(q - p) <= max_token) {
        pos_ = const_cast<char*>(p);
        fill();
        return nullptr;
    }
    return q;
}

template <class T, class Parse> status source::next_number(T& v, Parse exact)
{
    too_long_ = false;
    long long breaks = 0;
    for (;;) {
        char* p = pos_;
        while (p < end_ && is_space(*p))
            breaks += *p++ == '\n';
        pos_ = p;
        breaks_ = breaks;
        if (p == end_) {
            if (!fill())
                return at_end();
            continue;
        }
        T x;
        const auto r = std::from_chars(p, end_, x);
        if (r.ptr == end_ && !eof_) {
            if (std::size_t(end_ - p) > max_token)
                return too_long_at(p);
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
        if (std::size_t(e - p) > max_token)
            return too_long_at(p);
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
    too_long_ = false;
    long long breaks = 0;
    for (;;) {
        char* p = pos_;
        while (p < end_ && is_space(*p))
            breaks += *p++ == '\n';
        pos_ = p;
        breaks_ = breaks;
        if (p == end_) {
            if (!fill())
                return at_end();
            continue;
        }
        const char* e = token_end(p);
        if (!e)
            continue;
        if (std::size_t(e - p) > max_token)
            return too_long_at(p);
        tok.assign(static_cast<const char*>(p), e);
        pos_ = const_cast<char*>(e);
        return status::ok;
    }
}

status source::next_int32(long long& v)
{
    out_of_range_ = false;
    long long breaks = 0;
    for (;;) {
        while (pos_ < end_ && is_space(*pos_))
            breaks += *pos_++ == '\n';
        if (pos_ < end_ || !fill())
            break;
    }
    // The token's bytes stay in the buffer while it is parsed (only what
    // lies before pos_ is ever dropped), so its text can be taken afterwards.
    const char* const base = mem_ ? mem_->data() : buf_.get();
    const long long start = dropped_ + (pos_ - base);
    long long x = 0;
    const status st = next_integer(x);
    breaks_ += breaks;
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
        return -1;
    if (eof_)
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
    // No point line is nearly this long; a run of zeros in a sparse file
    // is not read to its end for this.
    long long budget = (1 << 20) + static_cast<long long>(max_token);
    int fields = 0;
    bool in_field = false;
    for (;;) {
        while (pos_ < end_) {
            if (--budget < 0)
                return fields;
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
