/*
 * Holds the shared reader settings and each thread's progress pointer, words the reason a read
 * stopped, and does the byte-level work of a chunked read. plan_chunks cuts the text just after
 * line breaks, which text_view::next_line finds; fetch fills a worker's buffer from chunk_buffers,
 * and count_tokens yields the counts from which a chunk's first token index is summed. line_at
 * turns a byte offset into a line number for messages. Fetches pass their own offset and leave the
 * descriptor's file position alone.
 */
#include "scan/parread.h"

#include "base/printable.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ptxtext {

namespace {

std::mutex settings_lock;
read_settings settings;
thread_local read_progress* progress = nullptr;

}  // namespace

read_settings reader_settings()
{
    std::lock_guard<std::mutex> hold(settings_lock);
    return settings;
}

void set_reader_settings(const read_settings& s)
{
    std::lock_guard<std::mutex> hold(settings_lock);
    settings = s;
    if (settings.chunk_bytes < 1)
        settings.chunk_bytes = 1;
}

progress_scope::progress_scope(read_progress& p) : saved_(progress)
{
    // Scopes nest: saved_ holds the outer scope's progress for the destructor to put back, so they
    // must end in reverse order on the thread that opened them.
    progress = &p;
    set_wait_cancel(&p.cancel);
}

progress_scope::~progress_scope()
{
    progress = saved_;
    set_wait_cancel(saved_ ? &saved_->cancel : nullptr);
}
read_progress* current_progress() { return progress; }

std::string stop_reason(const grid_outcome& o)
{
    // The order of the tests matters: a short line carries no token to quote, and overlong or
    // out-of-range tokens would otherwise be reported as not a number.
    if (o.stop == status::bad && o.line_fields > 0)
        return "the line holds only " + std::to_string(o.line_fields) + " of a point's " + std::to_string(o.fields) +
               " numbers";
    if (o.stop == status::bad && o.too_long)
        return "a token longer than " + std::to_string(source::max_token) + " bytes (\"" + printable(o.token) +
               "...\")";
    if (o.stop == status::bad && o.out_of_range)
        return "\"" + printable(o.token) + "\" does not fit in 32 bits";
    if (o.stop == status::bad)
        return "\"" + printable(o.token) + "\" is not a number";
    if (o.read_error != 0)
        return std::string("read error (") + std::strerror(o.read_error) + ")";
    return "the file ends";
}

namespace detail {

std::size_t text_view::fetch(long long off, char* dst, std::size_t n) const
{
    if (off >= size_)
        return 0;
    n = std::size_t(std::min<long long>(static_cast<long long>(n), size_ - off));
    if (mem_) {
        std::memcpy(dst, mem_->data() + off, n);
        return n;
    }
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd_, dst + got, n - got, off + static_cast<long long>(got));
        if (r > 0) {
            got += std::size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // A return of 0, as from a file that shrank, also ends the loop but leaves err_ alone; the
        // caller sees only the short count.
        if (r < 0)
            err_ = errno;
        break;
    }
    return got;
}

long long text_view::next_line(long long off, long long within) const
{
    char block[4096];
    const long long stop = std::min(size_, off + within);
    while (off < stop) {
        const std::size_t got = fetch(off, block, std::size_t(std::min<long long>(sizeof block, stop - off)));
        if (got == 0)
            return size_;
        if (const void* nl = std::memchr(block, '\n', got))
            return off + (static_cast<const char*>(nl) - block) + 1;
        off += static_cast<long long>(got);
    }
    // With 100 bytes of text, off 10 and within 20, no break in [10, 30) gives -1; with within 200
    // the search reaches the end and gives 100.
    return off >= size_ ? size_ : -1;
}

long long text_view::line_at(long long off) const
{
    long long lines = 1;
    if (mem_)
        return lines + std::count(mem_->data(), mem_->data() + std::min(off, size_), '\n');
    std::unique_ptr<char[]> block(new char[1 << 20]);
    for (long long at = 0; at < off;) {
        const std::size_t got = fetch(at, block.get(), std::size_t(std::min<long long>(1 << 20, off - at)));
        if (got == 0)
            break;
        lines += std::count(block.get(), block.get() + got, '\n');
        at += static_cast<long long>(got);
    }
    return lines;
}

char text_view::last_byte() const
{
    char c = 0;
    if (size_ > 0 && fetch(size_ - 1, &c, 1) != 1)
        c = 0;
    return c;
}

namespace {

// Bits set in x, without needing the popcnt instruction.
inline int bits_set(std::uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    // Each byte now holds its own count, at most 8; the multiplication adds all eight into the top
    // byte, where the largest sum, 64, still fits.
    return int((x * 0x0101010101010101ULL) >> 56);
}

#if defined(__SSE2__)
// One bit per byte of the 16 at p: set where the byte is whitespace.
inline std::uint64_t space_mask16(const char* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ctl = _mm_sub_epi8(v, _mm_set1_epi8('\t'));  // \t..\r become 0..4
    // SSE2 has no unsigned byte compare, so min(x, 4) == x stands for x <= 4. Bytes below the tab
    // wrap round to large values and fail it.
    const __m128i is_ctl = _mm_cmpeq_epi8(_mm_min_epu8(ctl, _mm_set1_epi8(4)), ctl);
    const __m128i sp = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), is_ctl);
    return std::uint64_t(unsigned(_mm_movemask_epi8(sp)));
}
#endif

}  // namespace

long long count_tokens(const char* b, const char* e)
{
    long long n = 0;
    bool prev_space = true;
    const char* p = b;
#if defined(__SSE2__)
    // 64 bytes at a time: a token starts where a byte that is not
    // whitespace follows one that is.
    std::uint64_t carry = 1;
    for (; e - p >= 64; p += 64) {
        const std::uint64_t space = space_mask16(p) | space_mask16(p + 16) << 16 | space_mask16(p + 32) << 32 |
                                    space_mask16(p + 48) << 48;
        // Bit 0 is the first byte. For "a bc" after whitespace the low four bits of space are
        // 0010, the shifted mask with carry is 0101, and the result 0101 marks a and b: two
        // tokens.
        n += bits_set(~space & ((space << 1) | carry));
        carry = space >> 63;
    }
    prev_space = carry != 0;
#endif
    for (; p < e; ++p) {
        const bool sp = is_space(*p);
        n += !sp && prev_space;
        prev_space = sp;
    }
    return n;
}

int thread_count(const read_settings& s) { return s.threads > 0 ? s.threads : machine_threads(); }

chunk_plan plan_chunks(const text_view& text, long long from, std::size_t chunk_bytes)
{
    // Far beyond any point line; a run of zeros in a sparse file ends the
    // search soon.
    constexpr long long line_search = (1 << 20) + source::max_token;
    chunk_plan plan;
    const long long size = std::max(from, text.size());
    const long long step = static_cast<long long>(chunk_bytes);
    plan.begin.push_back(from);
    for (long long at = from + step; at < size;) {
        const long long cut = text.next_line(at, line_search);
        if (cut < 0) {
            plan.overlong = true;
            break;
        }
        if (cut >= size)
            break;
        plan.begin.push_back(cut);
        // Searches start a step apart, not a step after the last cut: with step 100 from 0, a cut
        // at 130 is followed by a search from 200. A line running past that, cut at 350, moves it
        // to 351, so cuts strictly increase.
        at = std::max(cut + 1, at + step);
    }
    plan.begin.push_back(size);
    return plan;
}

char* chunk_buffers::get(int worker, std::size_t bytes)
{
    const std::size_t w = std::size_t(worker);
    // The null test gives even an empty chunk a buffer, since its two closing bytes are still
    // written. Growing drops the old contents, so get must come before the fetch.
    if (sizes_[w] < bytes || !bufs_[w]) {
        bufs_[w].reset(new char[bytes + 2]);
        sizes_[w] = bytes;
    }
    return bufs_[w].get();
}

}  // namespace detail

}  // namespace ptxtext
