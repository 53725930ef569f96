/*
 * Picks a fixed, evenly spread subset of ascending positions by cutting the range into equal
 * blocks and hashing each block's number into an offset.
 */
#include "render/PointLod.h"

namespace pointlod {

namespace {

uint64_t mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

}  // namespace

std::vector<int32_t> evenSubset(int32_t n, int32_t budget)
{
    std::vector<int32_t> out;
    if (n <= 0 || budget <= 0)
        return out;
    if (n <= budget) {
        out.resize(n);
        for (int32_t i = 0; i < n; ++i)
            out[i] = i;
        return out;
    }
    out.resize(budget);
    for (int64_t k = 0; k < budget; ++k) {
        // With n 10 and budget 4 the blocks are 0-1, 2-4, 5-6 and 7-9; n exceeds budget here, so
        // none is empty.
        const int64_t lo = k * n / budget;
        const int64_t hi = (k + 1) * n / budget;
        out[k] = static_cast<int32_t>(lo + static_cast<int64_t>(mix(k) % static_cast<uint64_t>(hi - lo)));
    }
    return out;
}

}  // namespace pointlod
