#include "scan/bigarray.h"

namespace ptxtext {

namespace {

constexpr std::size_t huge_page = std::size_t(2) << 20;
// From here on a block gets pages of its own rather than heap memory.
constexpr std::size_t own_pages = huge_page;

}  // namespace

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
