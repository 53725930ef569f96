// The parts' starts against a running sum taken one part after the other,
// for any number of parts and threads; and the count-then-place loop they
// serve against the plain loop it replaces.
#include "base/parallel.h"
#include "base/prefix_sum.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using ptxtext::machine_threads;
using ptxtext::part_starts;

TEST(PrefixSum, StartsAreTheRunningSumOfTheCountsForAnyThreadCount)
{
    // A negative number of parts counts as none: the result is then the single start 0.
    for (int parts : {-3, 0, 1, 2, 63, 1000}) {
        std::mt19937 rng(static_cast<unsigned>(parts + 7));
        std::vector<int> counts(static_cast<std::size_t>(std::max(parts, 0)));
        for (int& c : counts)
            c = static_cast<int>(rng() % 100);
        // One entry more than there are parts. Entry p is where part p begins and the last is the
        // total, so counts 3, 0, 5 give 0, 3, 3, 8.
        std::vector<std::size_t> expected(counts.size() + 1, 0);
        for (std::size_t p = 0; p < counts.size(); ++p)
            expected[p + 1] = expected[p] + static_cast<std::size_t>(counts[p]);
        for (int threads : {1, 2, machine_threads(), 64}) {
            SCOPED_TRACE(testing::Message() << parts << " parts on " << threads << " threads");
            std::vector<std::atomic<int>> calls(counts.size());
            const std::vector<std::size_t> start = part_starts<std::size_t>(parts, threads, [&](int p) {
                // Counts the calls as well, since a part counted twice could still give the right
                // sums.
                ++calls[static_cast<std::size_t>(p)];
                return static_cast<std::size_t>(counts[static_cast<std::size_t>(p)]);
            });
            EXPECT_EQ(start, expected);
            for (std::size_t p = 0; p < calls.size(); ++p)
                EXPECT_EQ(calls[p], 1) << "part " << p << " counted once";
        }
    }
}

TEST(PrefixSum, TotalsPastThe32BitRangeNeedOnlyAWideSum)
{
    // Each count fits an int, but the running sum leaves that range at the second part and ends at
    // 10737418235.
    const int parts = 5;
    const std::vector<long long> start =
        part_starts<long long>(parts, machine_threads(), [](int) { return static_cast<long long>(INT_MAX); });
    ASSERT_EQ(start.size(), 6u);
    for (int p = 0; p <= parts; ++p)
        EXPECT_EQ(start[static_cast<std::size_t>(p)], static_cast<long long>(INT_MAX) * p);
}

// The loop the starts are for: the set bits of a bit array as ascending
// positions, each part of the words written from its start.
TEST(PrefixSum, CountThenPlaceGivesWhatOneLoopGives)
{
    std::mt19937_64 rng(11);
    for (std::size_t words : {std::size_t(0), std::size_t(1), std::size_t(100), std::size_t(5000)}) {
        std::vector<uint64_t> bits(words);
        // The AND of two random words leaves about a quarter of the bits set, so the parts differ
        // in how much they write.
        for (uint64_t& w : bits)
            w = rng() & rng();
        std::vector<uint32_t> expected;
        for (std::size_t i = 0; i < words; ++i)
            for (int b = 0; b < 64; ++b)
                if (bits[i] >> b & 1)
                    expected.push_back(static_cast<uint32_t>(i * 64 + static_cast<std::size_t>(b)));
        for (int threads : {1, 3, machine_threads()}) {
            SCOPED_TRACE(testing::Message() << words << " words on " << threads << " threads");
            // Never more parts than words, so no part is empty. With no words there are no parts
            // either, and range, which divides by parts, is not called.
            const int parts = static_cast<int>(std::min<std::size_t>(words, 64));
            auto range = [&](int p) {
                // A part's end is computed as the next one's beginning, so no word is skipped or
                // taken twice. With 100 words in 64 parts, part 0 is [0, 1) and part 1 is [1, 3).
                return std::pair<std::size_t, std::size_t>(words * static_cast<std::size_t>(p) / static_cast<std::size_t>(parts),
                                                           words * static_cast<std::size_t>(p + 1) / static_cast<std::size_t>(parts));
            };
            const std::vector<std::size_t> start = part_starts<std::size_t>(parts, threads, [&](int p) {
                std::size_t n = 0;
                for (std::size_t i = range(p).first; i < range(p).second; ++i)
                    n += static_cast<std::size_t>(__builtin_popcountll(bits[i]));
                return n;
            });
            // The fill value is larger than any position here, so an entry no part wrote fails the
            // comparison.
            std::vector<uint32_t> out(start.back(), UINT32_MAX);
            ptxtext::run_tasks(parts, threads, [&](int p, int) {
                // Each part writes as many positions as it counted and so stops where the next
                // begins; the tasks need no lock. Both passes must use the same range.
                uint32_t* o = out.data() + start[static_cast<std::size_t>(p)];
                // w &= w - 1 clears the lowest set bit: binary 10100 yields 2, then 4, then ends.
                // The test for zero comes before __builtin_ctzll, whose result is undefined for
                // zero.
                for (std::size_t i = range(p).first; i < range(p).second; ++i)
                    for (uint64_t w = bits[i]; w; w &= w - 1)
                        *o++ = static_cast<uint32_t>(i * 64 + static_cast<std::size_t>(__builtin_ctzll(w)));
            });
            EXPECT_EQ(out, expected);
        }
    }
}

}  // namespace
