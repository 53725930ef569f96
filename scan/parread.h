// Reading the numbers of a scan or label file after its header on all cores,
// with exactly the results of reading them one after the other.
//
// The text is cut into chunks at whitespace. A first pass counts each
// chunk's tokens; from the counts every chunk knows which record and field
// its first token belongs to, and a second pass parses the chunks in
// parallel straight into the records. Records that straddle two chunks get
// their last touches once all chunks are done. The first bad token (or the
// end of the text) decides where reading stopped, as it does for a stream;
// what later chunks wrote there is cleared again. Text that cannot be read
// at any offset (a pipe) is read as a stream. Chunks are read with pread
// into per-thread buffers, so the file's pages never become part of the
// process.
#pragma once

#include "base/parallel.h"
#include "scan/textin.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace ptxtext {

// How the readers work; tests and benchmarks change it, the program keeps
// the defaults.
struct read_settings {
    int threads = 0;  // 0: every core the process may use
    std::size_t chunk_bytes = std::size_t(256) << 10;
    bool stream = false;  // read every file as a stream, on one thread
};
read_settings reader_settings();
void set_reader_settings(const read_settings& s);

// What the reads a thread starts report while a progress_scope of it lives.
struct read_progress {
    std::atomic<long long> done{0};   // bytes of text parsed
    std::atomic<long long> total{0};  // bytes of text the reads started so far have to parse
    std::atomic<bool> cancel{false};  // set by a watcher: reading stops as soon as it can
    std::atomic<bool> cancelled{false};  // a read stopped because of cancel
    std::function<void()> after_chunk;   // called after every chunk (on a worker thread)
};

class progress_scope {
public:
    explicit progress_scope(read_progress& p);
    ~progress_scope();
    progress_scope(const progress_scope&) = delete;
    progress_scope& operator=(const progress_scope&) = delete;

private:
    read_progress* saved_;
};

read_progress* current_progress();

// Where reading the records stopped, and what came after them.
struct grid_outcome {
    long long complete = 0;  // records read whole
    status stop = status::ok;  // ok: every record; end or bad: see line and why
    long long line = 0;
    std::string token;        // the bad token (at most 60 characters)
    bool out_of_range = false;  // the bad token is an integer beyond 32 bits
    bool too_long = false;      // the bad token is longer than source::max_token
    int line_fields = 0;        // > 0: line `line` holds only this many numbers, fewer than a record's
    int fields = 0;             // numbers to a record
    int read_error = 0;
    long long left = 0;       // tokens after the last record, when every record was read
    bool cancelled = false;
};

// The reason of a stop as the warnings word it.
std::string stop_reason(const grid_outcome& o);

namespace detail {

inline bool is_space(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// p is at the first byte of a token; the chunk it lies in ends in a blank
// and a NUL, so every scan stops there. Takes the token whole as a number
// (the values of strtod / strtoll in the C locale) and moves p past it;
// false when it is not one. The fast path is the stream's.
inline bool take_number(const char*& p, double& v)
{
    const char* const b = p;
    const char* q = b;
    if (quick_decimal(q, v) && is_space(*q)) {
        p = q;
        return true;
    }
    while (!is_space(*q))
        ++q;
    p = q;
    return std::size_t(q - b) <= source::max_token && parse_double(b, q, v);
}

// The same for a 32-bit integer; out_of_range tells an integer that does
// not fit from a token that is no integer.
inline bool take_number(const char*& p, long long& v, bool& out_of_range)
{
    const char* const b = p;
    const char* q = b;
    long long x;
    if (!quick_int18(q, x) || !is_space(*q)) {
        while (!is_space(*q))
            ++q;
        if (std::size_t(q - b) > source::max_token || !parse_integer(b, q, x)) {
            p = q;
            out_of_range = false;
            return false;
        }
    }
    p = q;
    out_of_range = x < -2147483648LL || x > 2147483647LL;
    if (out_of_range)
        return false;
    v = x;
    return true;
}

// Random access to the text of an open source.
class text_view {
public:
    explicit text_view(const source& in) : fd_(in.fd()), mem_(in.memory()), size_(in.size()) {}
    long long size() const { return size_; }
    // Copies [off, off + n) to dst; the number of bytes copied (short at the
    // end of the text or on a read error, see error()).
    std::size_t fetch(long long off, char* dst, std::size_t n) const;
    int error() const { return err_; }
    // Offset just after the first line break at or after off (size() if
    // none is left), looking at most `within` bytes far (-1 beyond them).
    long long next_line(long long off, long long within) const;
    // 1 + the number of line breaks in [0, off).
    long long line_at(long long off) const;
    char last_byte() const;

private:
    int fd_;
    const std::string* mem_;
    long long size_;
    mutable int err_ = 0;
};

// Number of whitespace-separated tokens in [b, e), e followed by anything;
// b is taken to follow whitespace.
long long count_tokens(const char* b, const char* e);

int thread_count(const read_settings& s);

// What one chunk met.
struct chunk_result {
    long long tokens = 0;      // tokens seen (all of the chunk's unless it stopped early)
    bool stopped_bad = false;  // a bad token: its global index and where it starts
    long long bad_token = 0;
    long long bad_offset = 0;
    long long bad_record = 0;      // the first record the stop leaves empty
    long long bad_lines_back = 0;  // the stop's line lies this many line breaks before bad_offset's
    std::string bad_text;
    bool bad_range = false;
    bool bad_long = false;
    int bad_fields = 0;        // > 0: a line of only this many numbers, fewer than a record's
    // The chunk's last line was such a line: bad_* say where, and it is a
    // stop when a token the read needs follows it.
    bool open_line = false;
};

// Parses the tokens of one chunk [b, e) (followed by a blank and a NUL) whose first
// token has the global index first, handing them to kind; stops at the first
// bad token, or at token need (counting the rest).
template <class Kind>
void parse_chunk(const char* b, const char* e, long long offset, long long first, long long need, Kind& kind,
                 chunk_result& r)
{
    using number = typename Kind::number;
    constexpr int N = Kind::fields;
    number v[N];
    long long g = first;
    long long rec = first / N;
    const char* p = b;
    // Numbers on the line being read. Chunks begin at line starts, so a line
    // is never shared by two chunks.
    int on_line = 0;
    auto short_line = [&](long long global, long long at, long long breaks) {
        r.bad_token = global;
        r.bad_record = (global - on_line) / N;
        r.bad_offset = offset + at;
        r.bad_lines_back = breaks;
        r.bad_fields = on_line;
    };
    // Takes token `global` into x: 1 taken, 0 end of chunk, -1 bad, -2 the
    // line before it held fewer numbers than a record.
    auto take = [&](number& x, long long global) __attribute__((always_inline)) -> int {
        long long breaks = 0;
        while (is_space(*p))
            breaks += *p++ == '\n';
        if (p >= e) {
            if (on_line > 0 && on_line < N) {
                r.open_line = true;
                short_line(global, e - b, breaks);
            }
            return 0;
        }
        if (breaks > 0) {
            if (on_line > 0 && on_line < N) {
                r.stopped_bad = true;
                short_line(global, p - b, breaks);
                return -2;
            }
            on_line = 0;
        }
        ++on_line;
        const char* const start = p;
        bool range = false;
        bool ok;
        if constexpr (std::is_same<number, double>::value)
            ok = take_number(p, x);
        else
            ok = take_number(p, x, range);
        if (ok)
            return 1;
        r.stopped_bad = true;
        r.bad_token = global;
        r.bad_record = global / N;
        r.bad_offset = offset + (start - b);
        r.bad_text.assign(start, std::min<std::size_t>(std::size_t(p - start), 60));
        r.bad_range = range;
        r.bad_long = std::size_t(p - start) > source::max_token;
        return -1;
    };
    auto rest = [&] {
        while (is_space(*p))
            ++p;
        r.tokens = (g - first) + (p < e ? count_tokens(p, e) : 0);
    };
    // The end of a record begun in an earlier chunk.
    for (int f = int(first % N); f != 0 && f < N; ++f) {
        if (g >= need)
            return rest();
        const int t = take(v[f], g);
        if (t <= 0) {
            r.tokens = g - first;
            return;
        }
        kind.field(rec, f, v[f]);
        ++g;
        if (f == N - 1)
            ++rec;
    }
    // Whole records, then the start of one that a later chunk ends.
    for (;;) {
        if (g >= need)
            return rest();
        for (int f = 0; f < N; ++f) {
            const int t = take(v[f], g + f);
            if (t <= 0) {
                if (t == 0)
                    for (int h = 0; h < f; ++h)
                        kind.field(rec, h, v[h]);
                r.tokens = g + f - first;
                return;
            }
        }
        kind.record(rec, v);
        ++rec;
        g += N;
    }
}

// Numbers of records whose fields came from more than one chunk get their
// final touch (the validity flag) once every field is in.
template <class Kind> void finish_straddling(Kind& kind, const long long* first, int chunks, long long need)
{
    for (int c = 0; c < chunks; ++c)
        if (first[c] % Kind::fields != 0 && first[c] < need)
            kind.finish(first[c] / Kind::fields);
}

struct chunk_plan {
    std::vector<long long> begin;  // chunk c is [begin[c], begin[c + 1])
    // Chunks begin at line starts; a line too long to find the next one
    // soon (a run of zeros, everything on one line) makes the text read as
    // a stream, which stops at the first fault in order.
    bool overlong = false;
};
chunk_plan plan_chunks(const text_view& text, long long from, std::size_t chunk_bytes);

// The per-thread buffers of one read, each grown to the widest chunk its
// thread met, with room for a blank and a NUL after the bytes.
class chunk_buffers {
public:
    explicit chunk_buffers(int threads) : bufs_(std::size_t(threads)), sizes_(std::size_t(threads), 0) {}
    char* get(int worker, std::size_t bytes);

private:
    std::vector<std::unique_ptr<char[]>> bufs_;
    std::vector<std::size_t> sizes_;
};

// Calls kind.clear on [from, to) in blocks on the given threads.
template <class Kind> void clear_records(Kind& kind, long long from, long long to, int threads)
{
    if (to <= from)
        return;
    constexpr long long block = 1 << 20;
    const long long blocks = (to - from + block - 1) / block;
    if (blocks <= 0)
        return;
    run_tasks(int(blocks), threads, [&](int b, int) {
        const long long lo = from + b * block;
        kind.clear(lo, std::min(to, lo + block));
    });
}

// Whether records untouched by a read are already empty (Kind::starts_empty):
// then only records a read wrote need clearing, not the whole array.
template <class Kind, class = void> struct starts_empty : std::false_type {};
template <class Kind>
struct starts_empty<Kind, std::void_t<decltype(Kind::starts_empty)>> : std::bool_constant<Kind::starts_empty> {};

// Reads the records as a stream (today's way, and the way for pipes).
template <class Kind> grid_outcome read_stream(source& in, long long n, Kind& kind, read_progress* prog)
{
    using number = typename Kind::number;
    constexpr int N = Kind::fields;
    grid_outcome o;
    o.fields = N;
    number v[N];
    const long long start = in.offset();
    const long long before = prog ? prog->done.load() : 0;
    // Records from `from` on are left empty; of those, only the one before
    // idx can have been written.
    auto stop_at = [&](long long from, long long idx) {
        o.complete = from;
        kind.clear(from, starts_empty<Kind>::value ? idx : n);
        return o;
    };
    int on_line = 0;  // numbers on the line being read
    for (long long idx = 0; idx < n; ++idx) {
        if (prog && (idx & 0xffff) == 0) {
            prog->done.store(before + in.offset() - start, std::memory_order_relaxed);
            if (prog->cancel.load(std::memory_order_relaxed)) {
                prog->cancelled = true;
                o.cancelled = true;
                return stop_at(idx, idx);
            }
        }
        for (int f = 0; f < N; ++f) {
            status st;
            if constexpr (std::is_same<number, double>::value) {
                st = in.next_double(v[f]);
            } else {
                st = in.next_int32(v[f]);
            }
            if (st != status::end && in.breaks_before() > 0) {
                if (on_line > 0 && on_line < N) {
                    // A line of fewer numbers than a record: said at that
                    // line, not where the numbers run out.
                    o.stop = status::bad;
                    o.line = in.line_here() - in.breaks_before();
                    o.line_fields = on_line;
                    return stop_at((idx * N + f - on_line) / N, idx);
                }
                on_line = 0;
            }
            ++on_line;
            if (st != status::ok) {
                o.stop = st;
                o.line = in.line();
                o.token = in.last_token();
                o.out_of_range = in.out_of_range();
                o.too_long = in.too_long();
                o.read_error = in.read_error();
                return stop_at(idx, idx);
            }
        }
        kind.record(idx, v);
    }
    o.complete = n;
    o.left = in.count_tokens();
    if (prog)
        prog->done.store(before + in.offset() - start, std::memory_order_relaxed);
    return o;
}

}  // namespace detail

// Reads n records of Kind::fields numbers each from where the source's
// header ended. Kind receives record(idx, values) for records read within
// one chunk, field(idx, f, value) and then finish(idx) for the others, and
// clear(from, to) for the records that reading did not reach. announced:
// the caller has already added this text's bytes to the progress total.
template <class Kind> grid_outcome read_grid(source& in, long long n, Kind& kind, bool announced = false)
{
    using namespace detail;
    read_progress* prog = current_progress();
    const read_settings set = reader_settings();
    const long long need = n * Kind::fields;
    const long long from = in.offset();
    if (prog && !announced)
        prog->total.fetch_add(std::max(0LL, in.size() - from), std::memory_order_relaxed);
    if (set.stream || !in.random_access())
        return read_stream(in, n, kind, prog);
    const text_view text(in);
    const chunk_plan plan = plan_chunks(text, from, set.chunk_bytes);
    if (plan.overlong)
        return read_stream(in, n, kind, prog);
    const int chunks = int(plan.begin.size()) - 1;
    const int threads = std::max(1, std::min(thread_count(set), chunks));
    chunk_buffers bufs(threads);
    std::vector<long long> first(std::size_t(chunks) + 1, 0);
    std::vector<chunk_result> res{std::size_t(chunks)};
    std::atomic<bool> short_read{false};
    std::atomic<bool> stop_cancel{false};
    auto fetch = [&](int c, int worker, const char*& b, const char*& e) {
        const std::size_t want = std::size_t(plan.begin[c + 1] - plan.begin[c]);
        char* buf = bufs.get(worker, want);
        const std::size_t got = text.fetch(plan.begin[c], buf, want);
        buf[got] = ' ';
        buf[got + 1] = '\0';
        if (got != want)
            short_read = true;
        b = buf;
        e = buf + got;
    };
    auto go_on = [&] {
        if (prog && prog->cancel.load(std::memory_order_relaxed))
            stop_cancel = true;
        return !stop_cancel;
    };
    auto chunk_done = [&](int c, bool parsed) {
        if (!prog)
            return;
        prog->done.fetch_add(plan.begin[c + 1] - plan.begin[c], std::memory_order_relaxed);
        if (parsed && prog->after_chunk)
            prog->after_chunk();
    };

    if (threads == 1) {
        // One after the other: each chunk's first token follows from the last.
        for (int c = 0; c < chunks; ++c) {
            first[c + 1] = first[c];
            if (!go_on())
                break;
            const char *b, *e;
            fetch(c, 0, b, e);
            parse_chunk(b, e, plan.begin[c], first[c], need, kind, res[c]);
            first[c + 1] = first[c] + res[c].tokens;
            chunk_done(c, first[c] < need);
            if (res[c].stopped_bad) {
                for (int d = c + 1; d < chunks; ++d)
                    first[d + 1] = first[d];
                break;
            }
        }
    } else {
        std::vector<long long> count(std::size_t(chunks), 0);
        run_tasks(chunks, threads, [&](int c, int worker) {
            if (!go_on())
                return;
            const char *b, *e;
            fetch(c, worker, b, e);
            count[c] = count_tokens(b, e);
        });
        for (int c = 0; c < chunks; ++c)
            first[c + 1] = first[c] + count[c];
        std::atomic<long long> first_bad{need};
        run_tasks(chunks, threads, [&](int c, int worker) {
            if (first[c] >= need || first[c] >= first_bad.load(std::memory_order_relaxed)) {
                chunk_done(c, false);
                return;
            }
            if (!go_on())
                return;
            const char *b, *e;
            fetch(c, worker, b, e);
            parse_chunk(b, e, plan.begin[c], first[c], need, kind, res[c]);
            if (res[c].stopped_bad) {
                long long seen = first_bad.load(std::memory_order_relaxed);
                while (res[c].bad_token < seen &&
                       !first_bad.compare_exchange_weak(seen, res[c].bad_token, std::memory_order_relaxed)) {
                }
            } else if (res[c].tokens != count[c]) {
                short_read = true;  // the file changed between the passes
            }
            chunk_done(c, true);
        });
    }
    // What the chunks wrote from record `from` on goes again; when untouched
    // records are empty already, only what a chunk wrote is touched.
    auto clear_from = [&](long long from_record) {
        if (!starts_empty<Kind>::value) {
            clear_records(kind, from_record, n, threads);
            return;
        }
        constexpr int N = Kind::fields;
        for (int c = 0; c < chunks; ++c) {
            const long long last = std::min(first[c] + res[c].tokens, need);
            if (last > first[c])
                clear_records(kind, std::max(from_record, first[c] / N), (last + N - 1) / N, threads);
        }
    };
    grid_outcome o;
    o.fields = Kind::fields;
    if (stop_cancel) {
        if (prog)
            prog->cancelled = true;
        o.cancelled = true;
        clear_from(0);
        return o;
    }
    if (short_read) {
        // The file shrank or failed under us: read it again as a stream,
        // which reports what it meets.
        clear_from(0);
        return read_stream(in, n, kind, prog);
    }
    finish_straddling(kind, first.data(), chunks, need);
    const long long total = first[std::size_t(chunks)];
    // The first stop in token order; at one token a short line before it
    // comes before the token itself, as the stream sees it.
    // Tokens known to be there: a read on one thread counts no further than
    // its stop, but the bad token is there too.
    long long there = total;
    for (const chunk_result& r : res)
        if (r.stopped_bad)
            there = std::max(there, r.bad_token + 1);
    const chunk_result* bad = nullptr;
    for (const chunk_result& r : res) {
        const bool stops = r.stopped_bad || (r.open_line && r.bad_token < std::min(there, need));
        if (stops && (!bad || r.bad_token < bad->bad_token ||
                      (r.bad_token == bad->bad_token && r.bad_fields > 0 && bad->bad_fields == 0)))
            bad = &r;
    }
    if (bad) {
        o.stop = status::bad;
        o.complete = bad->bad_record;
        o.line = text.line_at(bad->bad_offset) - bad->bad_lines_back;
        o.line_fields = bad->bad_fields;
        if (bad->bad_fields == 0) {
            o.token = bad->bad_text;
            o.out_of_range = bad->bad_range;
            o.too_long = bad->bad_long;
        }
    } else if (total < need) {
        o.stop = status::end;
        o.complete = total / Kind::fields;
        o.line = text.line_at(text.size());
        if (text.last_byte() == '\n' && o.line > 1)
            --o.line;
    } else {
        o.complete = n;
        o.left = total - need;
    }
    if (o.complete < n)
        clear_from(o.complete);
    return o;
}

}  // namespace ptxtext
