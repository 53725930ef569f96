// The binary scan cache: an 8-byte header (rows, cols) and 52-byte
// little-endian records, read whole or one record at a time.
#include "scan/ptx.h"

#include "scan/bigarray.h"
#include "scan/memfile.h"
#include "scan/textout.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr long header_bytes = 8;
// Six doubles (x, y, z and the three extras) take 48 bytes, then come the valid byte and three
// zero bytes. Record idx starts at 8 + 52 * idx, so record 3 is at byte 164.
constexpr std::size_t record_bytes = 52;

// Swapping is its own inverse, so the same function serves writing and reading.
inline std::uint64_t to_le(std::uint64_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(v);
#else
    return v;
#endif
}

inline std::uint32_t to_le(std::uint32_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap32(v);
#else
    return v;
#endif
}

inline void put_double(unsigned char* b, double v)
{
    std::uint64_t u;
    // Copied as bytes because b need not be aligned: 52 is not a multiple of 8, so the doubles of
    // every other record start off an 8-byte boundary.
    std::memcpy(&u, &v, 8);
    u = to_le(u);
    std::memcpy(b, &u, 8);
}

inline double get_double(const unsigned char* b)
{
    std::uint64_t u;
    std::memcpy(&u, b, 8);
    u = to_le(u);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

inline void put_int32(unsigned char* b, std::int32_t v)
{
    const std::uint32_t u = to_le(static_cast<std::uint32_t>(v));
    std::memcpy(b, &u, 4);
}

inline std::int32_t get_int32(const unsigned char* b)
{
    std::uint32_t u;
    std::memcpy(&u, b, 4);
    return static_cast<std::int32_t>(to_le(u));
}

using extra3 = std::array<double, 3>;

// The kind's own value of the point (colour, intensity or label) has no place in the record and is
// not stored.
void encode(const point& p, const extra3& extra, unsigned char* b)
{
    put_double(b, p.x);
    put_double(b + 8, p.y);
    put_double(b + 16, p.z);
    for (int k = 0; k < 3; ++k)
        put_double(b + 24 + 8 * k, extra[std::size_t(k)]);
    b[48] = p.valid ? 1 : 0;
    b[49] = b[50] = b[51] = 0;
}

// Returns whether the record's extra doubles are all zero (their bytes, so
// that -0 and NaN payloads are kept too).
bool decode(const unsigned char* b, point& p, extra3& extra)
{
    p.x = get_double(b);
    p.y = get_double(b + 8);
    p.z = get_double(b + 16);
    bool zero = true;
    for (int k = 0; k < 3; ++k) {
        extra[std::size_t(k)] = get_double(b + 24 + 8 * k);
        std::uint64_t u;
        std::memcpy(&u, b + 24 + 8 * k, 8);
        // Tested without converting the byte order, since zero has the same bytes in both.
        zero = zero && u == 0;
    }
    p.valid = b[48] != 0;
    return zero;
}

void cache_problem(const char* fname, const std::string& why)
{
    std::fprintf(stderr, "%s: not a usable binary scan cache: %s\n", fname, why.c_str());
}

}  // namespace

// Returns 0 after writing and 1 on failure. Works for a scan in memory and for one still backed by
// its cache file, which is copied record by record.
int ptx_master::write_ptx_bin(const char* name)
{
    ptxtext::output out;
    if (!out.open(name)) {
        std::fprintf(stderr, "%s: cannot create the binary scan cache (%s)\n", name, std::strerror(errno));
        return 1;
    }
    unsigned char head[header_bytes];
    put_int32(head, rows);
    put_int32(head + 4, cols);
    out.put(reinterpret_cast<const char*>(head), sizeof head);
    unsigned char rec[record_bytes];
    const int n = npts();
    const extra3 none{0, 0, 0};
    for (int idx = 0; idx < n; ++idx) {
        if (in_memory) {
            encode(pts[idx], extras_.empty() ? none : extras_[std::size_t(idx)], rec);
        } else {
            // Made afresh for each record, so a failed read writes an empty, not valid record
            // instead of repeating the one before it.
            point p;
            extra3 e = none;
            read_full_record(idx, p, e);
            encode(p, e, rec);
        }
        out.put(reinterpret_cast<const char*>(rec), record_bytes);
    }
    if (out.commit())
        return 0;
    std::fprintf(stderr, "%s: writing the binary scan cache failed (%s); the file was not replaced\n", name,
                 std::strerror(out.error()));
    return 1;
}

// Reads just the header and checks it against the file's size; records are fetched later, singly
// or by read_ptx_bin. Returns 1 when the cache is usable. On 0 the scan has already been emptied
// and counts as in memory with no points.
int ptx_master::open_ptx_bin(const char* name)
{
    fname = name;
    pts.clear();
    f.reset();
    rows = cols = 0;
    loaded = false;
    in_memory = true;  // until the cache proves usable
    // A memory_file is read through a stream over its bytes, which the
    // stream's owner keeps alive.
    const std::shared_ptr<const std::string> mem = ptxtext::find_memory_file(name);
    // fmemopen may refuse a size of 0, so an empty memory file gets a one-byte stream. The size
    // used in the checks and messages still comes from mem.
    std::FILE* raw = mem ? (mem->empty() ? fmemopen(nullptr, 1, "rb")
                                         : fmemopen(const_cast<char*>(mem->data()), mem->size(), "rb"))
                         : std::fopen(name, "rb");
    if (!raw) {
        std::fprintf(stderr, "Could not open %s for reading\n", name);
        return 0;
    }
    // From here on every early return closes the stream. The captured mem keeps the bytes alive as
    // long as any copy of the scan holds the stream.
    std::shared_ptr<std::FILE> file(raw, [mem](std::FILE* fp) { std::fclose(fp); });
    struct stat st;
    // A size that cannot be found is -1, which never equals the wanted size, so such a file is
    // refused.
    const long long size = mem ? static_cast<long long>(mem->size())
                               : fstat(fileno(raw), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    unsigned char head[header_bytes];
    if (std::fread(head, 1, sizeof head, raw) != sizeof head) {
        cache_problem(name, "it holds " + std::to_string(size < 0 ? 0 : size) + " bytes, fewer than the 8-byte header");
        return 0;
    }
    const std::int32_t r = get_int32(head), c = get_int32(head + 4);
    // Point numbers are int, so the grid must fit one. The product is formed in long long: 50000 x
    // 50000 is 2,500,000,000, above INT_MAX. A grid with 0 rows or columns passes.
    if (r < 0 || c < 0 || static_cast<long long>(r) * c > INT_MAX) {
        cache_problem(name, "rows x cols = " + std::to_string(r) + " x " + std::to_string(c) + " is not a grid size");
        return 0;
    }
    // A 2 x 3 grid needs 8 + 6 * 52 = 320 bytes; a longer file is refused just like a shorter one.
    const long long want = header_bytes + static_cast<long long>(r) * c * static_cast<long long>(record_bytes);
    if (size != want) {
        cache_problem(name, "rows x cols = " + std::to_string(r) + " x " + std::to_string(c) + " needs " +
                                std::to_string(want) + " bytes, the file holds " + std::to_string(size));
        return 0;
    }
    // The scan becomes file-backed only after all checks have passed.
    in_memory = false;
    f = std::move(file);
    rows = r;
    cols = c;
    offset = std::ftell(raw);
    loaded = true;
    return 1;
}

// Turns a scan opened by open_ptx_bin into one held in memory and lets go of the file. Returns 0
// on success, 1 when the scan is not file-backed or the stream reports a read error.
int ptx_master::read_ptx_bin()
{
    if (in_memory || !f) {
        std::fprintf(stderr, "%s: not a scan backed by a binary cache file\n", fname.c_str());
        return 1;
    }
    const int n = npts();
    std::FILE* raw = f.get();
    pts.reset_zeroed(std::size_t(n));
    extras_.clear();
    // Single-record reads, also those of copies sharing the stream, move its position, so it has
    // to be set back to the first record.
    bool ok = fseeko(raw, offset, SEEK_SET) == 0;
    // Whole records per block; the blocks follow each other through the file.
    constexpr std::size_t block_records = 20000;
    // About 1 MB (20000 * 52 bytes). A scan of 45000 records is read as 20000, 20000 and 5000.
    std::unique_ptr<unsigned char[]> block(new unsigned char[block_records * record_bytes]);
    for (int done = 0; ok && done < n;) {
        const std::size_t want = std::min<std::size_t>(block_records, std::size_t(n - done));
        const std::size_t got = std::fread(block.get(), record_bytes, want, raw);
        for (std::size_t k = 0; k < got; ++k) {
            const std::size_t idx = std::size_t(done) + k;
            extra3 e;
            if (!decode(block.get() + k * record_bytes, pts[idx], e)) {
                // The list is made at the first record with non-zero extras, and the records
                // before it get zeros. A cache without extras thus costs no 24 bytes per position.
                if (extras_.empty())
                    extras_.resize(std::size_t(n), extra3{0, 0, 0});
                extras_[idx] = e;
            }
        }
        done += int(got);
        ok = got == want;
    }
    // Asked before the reset, which closes the stream when no copy shares it.
    const bool read_error = std::ferror(raw) != 0;
    f.reset();  // records missing from a shortened file stay zeroed
    in_memory = true;
    return read_error ? 1 : 0;
}

// The caller checks idx. Seeking and reading are two steps on a stream that copies of the scan
// share, so calls on the same stream must not overlap.
bool ptx_master::read_full_record(int idx, point& p, std::array<double, 3>& extra) const
{
    unsigned char rec[record_bytes];
    std::FILE* raw = f.get();
    // The offset is computed in off_t because it outgrows int: record 50,000,000 lies
    // 2,600,000,000 bytes past the header.
    if (!raw || fseeko(raw, offset + off_t(idx) * off_t(record_bytes), SEEK_SET) != 0 ||
        std::fread(rec, 1, record_bytes, raw) != record_bytes)
        return false;
    decode(rec, p, extra);
    return true;
}

// The caller owns the new record; when reading fails it is the default one, zeroed and not valid.
point* ptx_master::read_record(int idx) const
{
    point* p = new point;
    extra3 e;
    read_full_record(idx, *p, e);
    return p;
}

std::array<double, 3> ptx_master::extra(int idx) const
{
    extra3 e{0, 0, 0};
    if (idx < 0 || idx >= npts())
        return e;
    if (in_memory)
        return extras_.empty() ? e : extras_[std::size_t(idx)];
    // The record's coordinates are read along with the extras and dropped.
    point p;
    read_full_record(idx, p, e);
    return e;
}

bool ptx_master::exchange_point(int i, ptx_master& other, int j)
{
    if (!in_memory || !other.in_memory || i < 0 || std::size_t(i) >= pts.size() || j < 0 ||
        std::size_t(j) >= other.pts.size())
        return false;
    point& a = pts[std::size_t(i)];
    point& b = other.pts[std::size_t(j)];
    std::swap(a.x, b.x);
    std::swap(a.y, b.y);
    std::swap(a.z, b.z);
    std::swap(a.valid, b.valid);
    // The extras are kept only by scans whose cache held some.
    if (!extras_.empty() || !other.extras_.empty()) {
        // Both lists are brought to full size, since one scan may have had none; new entries are
        // zeros, and a list already at full size is unchanged.
        extras_.resize(pts.size());
        other.extras_.resize(other.pts.size());
        std::swap(extras_[std::size_t(i)], other.extras_[std::size_t(j)]);
    }
    return true;
}
