#include "scan/bigarray.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace ptxtext {

namespace {

constexpr std::size_t huge_page = std::size_t(2) << 20;
// From here on a block gets pages of its own rather than heap memory.
constexpr std::size_t own_pages = huge_page;

// Bytes left under the soft limit `resource`, given `used` of it; infinity
// when there is none.
double left_under(int resource, double used)
{
    rlimit l{};
    if (getrlimit(resource, &l) != 0 || l.rlim_cur == RLIM_INFINITY)
        return HUGE_VAL;
    return double(l.rlim_cur) - used;
}

}  // namespace

bool memory_allows(double bytes)
{
    const double page = double(sysconf(_SC_PAGESIZE));
    double size = 0, data = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        unsigned long long v[7] = {};
        if (std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6) {
            size = double(v[0]) * page;
            data = double(v[5]) * page;
        }
        std::fclose(f);
    }
    double free = HUGE_VAL, available = -1, swap = 0;
    std::ifstream info("/proc/meminfo");
    for (std::string key; info >> key;) {
        double kb = 0;
        info >> kb;
        if (key == "MemAvailable:")
            available = kb * 1024;
        else if (key == "SwapFree:")
            swap = kb * 1024;
        info.ignore(64, '\n');
    }
    if (available >= 0)
        free = available + swap;
    return bytes <= std::min({free, left_under(RLIMIT_AS, size), left_under(RLIMIT_DATA, data)});
}

void* zeroed_block(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    if (bytes < own_pages) {
        void* p = std::calloc(1, bytes);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    // Over-ask by one huge page and trim, so the block starts on a huge-page
    // boundary and most of it can be backed by huge pages.
    const std::size_t span = bytes + huge_page;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto b = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (b + huge_page - 1) & ~std::uintptr_t(huge_page - 1);
    if (start > b)
        munmap(raw, start - b);
    const std::size_t keep = (bytes + 4095) & ~std::size_t(4095);
    const std::uintptr_t tail = start + keep;
    if (b + span > tail)
        munmap(reinterpret_cast<void*>(tail), b + span - tail);
    madvise(reinterpret_cast<void*>(start), keep, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

void free_block(void* p, std::size_t bytes)
{
    if (!p)
        return;
    if (bytes < own_pages)
        std::free(p);
    else
        munmap(p, (bytes + 4095) & ~std::size_t(4095));
}

}  // namespace ptxtext
