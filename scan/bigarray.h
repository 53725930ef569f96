// Reserving the large per-point arrays of a scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <vector>

namespace ptxtext {

// Big record arrays are filled once, front to back: asking for huge pages
// spares most of the page faults (a no-op where the system has none).
template <class T> void reserve_big(std::vector<T>& v, std::size_t n)
{
    v.reserve(n);
    const std::size_t huge = std::size_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t first = (begin + huge - 1) & ~std::uintptr_t(huge - 1);
    const std::uintptr_t last = (begin + n * sizeof(T)) & ~std::uintptr_t(huge - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace ptxtext
