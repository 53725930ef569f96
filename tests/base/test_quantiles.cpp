// Order statistics by counting against a sorted copy: the same values at the
// same ranks for every kind of float, chunking and thread count.
#include "base/quantiles.h"

#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using ptxtext::values_at_fractions;

// The sorted-copy answer: finite values only, rank round(f * (n - 1)).
std::vector<float> sortedAnswer(std::vector<float> v, const std::vector<double>& fractions)
{
    // NaN has to go before the sort: it compares false with everything, which breaks the ordering
    // std::sort relies on.
    v.erase(std::remove_if(v.begin(), v.end(), [](float x) { return !std::isfinite(x); }), v.end());
    std::sort(v.begin(), v.end());
    std::vector<float> out;
    // Without this return, size() - 1 below would wrap around to a huge unsigned index.
    if (v.empty())
        return out;
    for (double f : fractions) {
        const double c = std::clamp(f, 0.0, 1.0);
        // llround takes halves away from zero. With 8 finite values, fraction 0.5 gives 0.5 * 7 =
        // 3.5 and so rank 4, and 0.25 gives 1.75 and so rank 2.
        out.push_back(v[std::size_t(std::llround(c * double(v.size() - 1)))]);
    }
    return out;
}

// Hands v to values_at_fractions piece by piece. The callback only reads v and fills the vector it
// is given, so the result must not depend on which chunk is asked for first.
ptxtext::order_statistics byCounting(const std::vector<float>& v, int chunk, const std::vector<double>& fractions,
                                     int threads)
{
    // Division rounded up: 200000 values in chunks of 997 make 201 chunks, and an empty vector
    // makes none.
    const int chunks = int((v.size() + std::size_t(chunk) - 1) / std::size_t(chunk));
    return values_at_fractions(
        chunks,
        [&](int c, std::vector<float>& out) {
            const std::size_t b = std::size_t(c) * std::size_t(chunk);
            // The last chunk is cut at the end of v. Of the 201 chunks above, the last starts at
            // 200 * 997 = 199400 and holds 600 values.
            out.assign(v.begin() + long(b), v.begin() + long(std::min(v.size(), b + std::size_t(chunk))));
        },
        fractions, threads);
}

struct Case {
    const char* name;
    std::vector<float> values;
};

std::vector<Case> cases()
{
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    std::vector<Case> out;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> v;
    for (int i = 0; i < 200000; ++i)
        v.push_back(unit(rng));
    out.push_back({"uniform in [0, 1]", v});

    // Keys that share their high halves: neighbours one unit in the last
    // place apart, so only the second pass tells them apart.
    v.clear();
    // Floats in [0.5, 1) lie epsilon / 2 apart, so i % 7 yields seven adjacent floats, each
    // repeated over 7000 times.
    for (int i = 0; i < 50000; ++i)
        v.push_back(std::nextafter(0.5f, 1.0f) + float(i % 7) * std::numeric_limits<float>::epsilon() * 0.5f);
    out.push_back({"close neighbours", v});

    v.clear();
    std::normal_distribution<float> wide(0.0f, 1000.0f);
    for (int i = 0; i < 100000; ++i)
        v.push_back(wide(rng));
    out.push_back({"negative and positive", v});

    v.clear();
    // Only 4096 different integers are possible, so 100000 draws must repeat and many ranks fall
    // inside a run of ties.
    std::uniform_int_distribution<int> counts(-2048, 2047);
    for (int i = 0; i < 100000; ++i)
        v.push_back(float(counts(rng)));
    out.push_back({"integer counts with repeats", v});

    // Eight of these eleven values are finite. Which zero ends up at a rank does not matter, as
    // -0.0f and 0.0f compare equal.
    v = {3.0f, std::nanf(""), -std::numeric_limits<float>::infinity(), 1.0f, -0.0f, 0.0f,
         std::numeric_limits<float>::infinity(), -1.0f, std::numeric_limits<float>::denorm_min(),
         -std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    out.push_back({"non-finite left out, extremes kept", v});
    out.push_back({"one value", {42.0f}});
    out.push_back({"all equal", std::vector<float>(1000, 0.25f)});
    return out;
}

TEST(Quantiles, SameValuesAsASortedCopy)
{
    // Deliberately unsorted, since results must come back in the order asked. -3.0 and 7.0 are
    // clamped and give the smallest and the largest value.
    const std::vector<double> fractions = {0.01, 0.99, 0.0, 1.0, 0.5, 0.25, -3.0, 7.0};
    for (const Case& c : cases()) {
        const std::vector<float> expected = sortedAnswer(c.values, fractions);
        for (int threads : {1, ptxtext::machine_threads()}) {
            for (int chunk : {1 << 16, 997, 1}) {
                // One value per chunk would mean up to 200000 callbacks, so it runs only for the
                // three small cases.
                if (chunk == 1 && c.values.size() > 1000)
                    continue;
                SCOPED_TRACE(testing::Message() << c.name << ", chunks of " << chunk << ", " << threads << " threads");
                const ptxtext::order_statistics got = byCounting(c.values, chunk, fractions, threads);
                const long long finite = std::count_if(c.values.begin(), c.values.end(),
                                                       [](float x) { return std::isfinite(x); });
                EXPECT_EQ(got.count, finite);
                // Stops here on a mismatch, because the loop below indexes both vectors.
                ASSERT_EQ(got.values.size(), expected.size());
                for (std::size_t i = 0; i < expected.size(); ++i)
                    EXPECT_EQ(got.values[i], expected[i]) << "fraction " << fractions[i];
            }
        }
    }
}

TEST(Quantiles, NothingToCount)
{
    EXPECT_EQ(byCounting({}, 100, {0.5}, 0).count, 0);
    EXPECT_TRUE(byCounting({}, 100, {0.5}, 0).values.empty());
    // Here chunks do arrive, but none of their values counts, unlike the empty vector above, which
    // has no chunks at all.
    const std::vector<float> onlyNan = {std::nanf(""), std::numeric_limits<float>::infinity()};
    const ptxtext::order_statistics got = byCounting(onlyNan, 1, {0.5}, 0);
    EXPECT_EQ(got.count, 0);
    EXPECT_TRUE(got.values.empty());
}

TEST(Quantiles, KeysKeepTheOrderOfFloats)
{
    // The smallest denormals on both sides of zero check that the order holds across the change of
    // sign.
    const std::vector<float> ascending = {-std::numeric_limits<float>::max(), -1.5f, -std::numeric_limits<float>::denorm_min(),
                                          0.0f, std::numeric_limits<float>::denorm_min(), 1e-30f, 1.0f, 2.0f,
                                          std::numeric_limits<float>::max()};
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i)
        EXPECT_LT(ptxtext::order_key(ascending[i]), ptxtext::order_key(ascending[i + 1])) << ascending[i];
    // The key must also be reversible: turning it back has to give the same float, not a near one.
    for (float v : ascending)
        EXPECT_EQ(ptxtext::from_order_key(ptxtext::order_key(v)), v);
}

}  // namespace
