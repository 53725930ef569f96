// Exact order statistics (the value at a given rank) of many floats on all
// cores, without sorting or copying them: two counting passes over an
// order-preserving 32-bit key of each value, the first by its high 16 bits,
// the second by its low 16 bits within the bins that hold the ranks asked
// for. Counts do not depend on the thread count, so neither does the result.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ptxtext {

// Fills `out` with the values of one chunk (it may hold another chunk's on
// entry). Called twice per chunk, possibly on several threads at once, and
// must give the same values both times.
using chunk_values = std::function<void(int chunk, std::vector<float>& out)>;

struct order_statistics {
    long long count = 0;       // finite values seen; NaN and infinities are left out
    std::vector<float> values;  // one per fraction asked for; empty when count is 0
};

// The finite value at rank round(f * (count - 1)) of the ascending order, for
// every fraction f in [0, 1] (others are clamped to it). threads 0: every core.
order_statistics values_at_fractions(int chunks, const chunk_values& values, const std::vector<double>& fractions,
                                     int threads = 0);

// The order-preserving key of a finite float and its inverse, for tests and
// for callers that keep keys.
uint32_t order_key(float v);
float from_order_key(uint32_t key);

}  // namespace ptxtext
