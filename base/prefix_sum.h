// The parallel prefix sum of the two-pass loops over big arrays: each part
// of the work counts what it will write, the counts are summed in part
// order, and each part then writes from where the parts before it end.
// Only the counting runs on the threads; the sum itself is over the few
// parts, so the starts are the same whatever the number of threads.
//
//   const auto start = ptxtext::part_starts<std::size_t>(parts, threads, count);
//   out.resize(start.back());
//   ptxtext::run_tasks(parts, threads, [&](int p, int) { write part p from out[start[p]]; });
#pragma once

#include "base/parallel.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ptxtext {

// start[p] = count(0) + ... + count(p - 1) for p in [0, parts], count(p)
// called once per part on at most `threads` threads; start[parts] is the
// total. T must hold it.
template <class T, class Count> std::vector<T> part_starts(int parts, int threads, const Count& count)
{
    const std::size_t n = static_cast<std::size_t>(std::max(parts, 0));
    std::vector<T> start(n + 1, T(0));
    run_tasks(parts, threads, [&](int p, int) { start[static_cast<std::size_t>(p) + 1] = count(p); });
    for (std::size_t p = 0; p < n; ++p)
        start[p + 1] += start[p];
    return start;
}

}  // namespace ptxtext
