// Depths as unsigned keys in the same order (negative ones below the
// positive, each side in its own order; +inf above every finite depth), so
// that threads writing one buffer can keep the nearest depth of each slot
// with an atomic minimum on its key.
#pragma once

#include <cstdint>
#include <cstring>

namespace ptxtext {

inline uint32_t keyOf(float depth)
{
    uint32_t bits;
    std::memcpy(&bits, &depth, sizeof bits);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

inline float depthOf(uint32_t key)
{
    const uint32_t bits = key & 0x80000000u ? key & 0x7fffffffu : ~key;
    float d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Lowers *slot to key unless it holds a smaller one; safe from any thread.
inline void keepNearer(uint32_t* slot, uint32_t key)
{
    uint32_t seen = __atomic_load_n(slot, __ATOMIC_RELAXED);
    while (key < seen && !__atomic_compare_exchange_n(slot, &seen, key, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

}  // namespace ptxtext
