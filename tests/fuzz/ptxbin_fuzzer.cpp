// The binary scan cache on any bytes: a file that is no cache of its own
// size is refused; one that is gives the same records file-backed, loaded,
// copied and written again.
#include "scan/memfile.h"
#include "scan/ptx.h"
#include "tests/fuzz/fuzzfiles.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

using fuzzfiles::check;

namespace {

bool same(const point& a, const point& b)
{
    // Bytes, not values: NaN coordinates must come back as they went in.
    return std::memcmp(&a.x, &b.x, 3 * sizeof(double)) == 0 && a.valid == b.valid;
}

// The record's extra doubles as the scan gives them are the file's bytes.
bool same_extra(const std::array<double, 3>& e, const std::uint8_t* record)
{
    return std::memcmp(e.data(), record + 24, 3 * sizeof(double)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = "cache.bin";
    ptxtext::memory_file file(path, data, size);
    ptx_master s;
    if (!s.open_ptx_bin(path)) {
        check(!s.loaded && s.npts() == 0, "a refused cache leaves an empty scan");
        return 0;
    }
    const int n = s.npts();
    check(!s.in_memory && size == 8 + 52 * std::size_t(n), "a cache is exactly its header's size");

    std::vector<point> backed(n);
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<point> p(s.get_pt(i));
        check(p != nullptr, "every record is there");
        backed[i] = *p;
        check(p->valid == (data[8 + 52 * std::size_t(i) + 48] != 0), "valid is byte 48 of the record");
        check(same_extra(s.extra(i), data + 8 + 52 * std::size_t(i)), "the extra doubles, file-backed");
    }
    check(s.get_pt(n) == nullptr && s.get_pt(-1) == nullptr, "no record outside the grid");
    if (n > 0) {
        double* xyz = nullptr;
        s.get_pt(s.rows - 1, s.cols - 1, xyz);
        check((xyz != nullptr) == backed[n - 1].valid, "get_pt by row and column");
        int found = 0;
        point* nbd[9];
        s.get_nbd(s.rows / 2, s.cols / 2, found, nbd, 1);
        for (int k = 0; k < found; ++k)
            delete nbd[k];
    }

    const std::string again = fuzzfiles::folder() + "/again.bin";
    {
        ptx_master copy(s);
        check(copy.npts() == n && !copy.in_memory, "a copy shares the file");
        check(copy.write_ptx_bin(again) == 0, "the cache is written again");
    }
    const std::string bytes = fuzzfiles::read(again);
    check(bytes.size() == size && std::memcmp(bytes.data(), data, 8) == 0, "same size and header");
    for (int i = 0; i < n; ++i) {
        const char* rec = bytes.data() + 8 + 52 * std::size_t(i);
        check(std::memcmp(rec, data + 8 + 52 * std::size_t(i), 48) == 0, "the six doubles are kept");
        check(rec[48] == (backed[i].valid ? 1 : 0) && !rec[49] && !rec[50] && !rec[51], "flag and padding");
    }

    check(s.read_ptx_bin() == 0 && s.in_memory && s.pts.size() == std::size_t(n), "the cache loads");
    for (int i = 0; i < n; ++i) {
        check(same(s.pts[i], backed[i]), "loaded records are the file-backed ones");
        check(same_extra(s.extra(i), data + 8 + 52 * std::size_t(i)), "the extra doubles, loaded");
    }
    return 0;
}
