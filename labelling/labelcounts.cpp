/*
 * Recounts the points of each class from a label array and sums the counters.
 */
#include "labelling/labelcounts.h"

#include <numeric>

void LabelCounts::reset(const int32_t* classIdx, int n, int numClasses)
{
    // Sized first, because valid() checks against this size.
    counts_.assign(static_cast<std::size_t>(numClasses > 0 ? numClasses : 0), 0);
    for (int i = 0; i < n; ++i)
        if (valid(classIdx[i]))
            ++counts_[static_cast<std::size_t>(classIdx[i])];
}

long long LabelCounts::total() const
{
    return std::accumulate(counts_.begin(), counts_.end(), 0LL);
}
