// Depth keys: the order of the keys is the order of the depths, every depth
// comes back from its key, and the atomic minimum keeps the nearest whatever
// the threads' order.
#include "base/depthkeys.h"
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using ptxtext::depthOf;
using ptxtext::keepNearer;
using ptxtext::keyOf;

TEST(DepthKeys, KeysAreOrderedAsTheDepthsAndGiveThemBack)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Minus zero is left out: -0.0f < 0.0f is false though their keys differ, which would break
    // the comparison of orders below.
    std::vector<float> depths = {-inf, -1e30f, -2.5f, -std::numeric_limits<float>::denorm_min(), 0.0f,
                                 std::numeric_limits<float>::denorm_min(), 1e-20f, 0.05f, 1.0f, 3e8f, inf};
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-100.0f, 100.0f);
    for (int k = 0; k < 2000; ++k)
        depths.push_back(u(rng));
    for (const float a : depths) {
        const float back = depthOf(keyOf(a));
        // Compares bits, since == would accept a zero that came back with the wrong sign.
        EXPECT_EQ(std::memcmp(&back, &a, sizeof a), 0) << a;
        for (int j = 0; j < 40; ++j) {
            // Steps of 53 through the 2011 depths give each one 40 different partners spread over
            // the list, without comparing every pair.
            const float b = depths[static_cast<std::size_t>(j * 53) % depths.size()];
            EXPECT_EQ(a < b, keyOf(a) < keyOf(b)) << a << " " << b;
        }
    }
    EXPECT_LT(keyOf(-0.0f), keyOf(0.0f)) << "the two zeros stay apart, minus first";
}

TEST(DepthKeys, TheAtomicMinimumKeepsTheNearestOfEveryThread)
{
    constexpr int slots = 64, perTask = 5000, tasks = 32;
    // Starts at the key of infinity, the farthest depth, so the first depth offered to a slot
    // replaces it.
    std::vector<uint32_t> keys(slots, keyOf(std::numeric_limits<float>::infinity()));
    std::vector<float> nearest(slots, std::numeric_limits<float>::infinity());
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    std::vector<float> depths(static_cast<std::size_t>(tasks) * perTask);
    for (std::size_t i = 0; i < depths.size(); ++i) {
        depths[i] = u(rng);
        nearest[i % slots] = std::min(nearest[i % slots], depths[i]);
    }
    ptxtext::run_tasks(tasks, ptxtext::machine_threads(), [&](int t, int) {
        for (int k = 0; k < perTask; ++k) {
            const std::size_t i = static_cast<std::size_t>(t) * perTask + k;
            // The 5000 consecutive indices of a task pass over all 64 slots about 78 times, so
            // tasks running together compete for the same keys. A minimum that read and wrote in
            // separate steps could lose a nearer depth here.
            keepNearer(&keys[i % slots], keyOf(depths[i]));
        }
    });
    for (int s = 0; s < slots; ++s)
        EXPECT_EQ(depthOf(keys[static_cast<std::size_t>(s)]), nearest[static_cast<std::size_t>(s)]);
}

}  // namespace
