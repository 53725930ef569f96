/*
 * Finds values at given ranks by counting keys instead of sorting values. Each float becomes a
 * 32-bit key whose unsigned order is the numeric order. The first pass counts the high halves,
 * which gives the number of finite values and the bin each requested rank falls in. The second
 * pass reads the chunks again and counts low halves for those bins alone, and the two halves
 * together give back the exact float. Workers count into tables of their own, so the passes need
 * no locks.
 */
#include "base/quantiles.h"

#include "base/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ptxtext {

namespace {

constexpr uint32_t kBins = 1u << 16;

bool finite_bits(uint32_t bits)
{
    // An exponent of all ones marks an infinity or a NaN.
    return (bits & 0x7f800000u) != 0x7f800000u;
}

uint32_t bits_of(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Per worker counting tables, summed in worker order afterwards (the sums
// are the same in any order; the order keeps the passes alike).
struct tables {
    tables(int workers, std::size_t size) : counts(std::size_t(workers), std::vector<uint32_t>()), size_(size) {}
    std::vector<uint32_t>& of(int worker)
    {
        std::vector<uint32_t>& t = counts[std::size_t(worker)];
        // Allocated on first use, so a worker that gets no chunk costs no table; sum() passes over
        // its empty vector.
        if (t.empty())
            t.assign(size_, 0);
        return t;
    }
    std::vector<uint64_t> sum() const
    {
        std::vector<uint64_t> total(size_, 0);
        for (const std::vector<uint32_t>& t : counts)
            for (std::size_t i = 0; i < t.size(); ++i)
                total[i] += t[i];
        return total;
    }
    std::vector<std::vector<uint32_t>> counts;
    std::size_t size_;
};

// The bin in which rank r falls, and r's rank inside it.
void locate(const uint64_t* counts, std::size_t bins, uint64_t r, uint32_t& bin, uint64_t& within)
{
    uint64_t before = 0;
    for (std::size_t b = 0; b < bins; ++b) {
        // With counts 3, 0, 4, rank 4 falls in bin 2 with 1 as its rank inside. An empty bin can
        // never satisfy this test.
        if (r < before + counts[b]) {
            bin = uint32_t(b);
            within = r - before;
            return;
        }
        before += counts[b];
    }
    bin = uint32_t(bins - 1);
    within = 0;
}

}  // namespace

uint32_t order_key(float v)
{
    const uint32_t u = bits_of(v);
    // The bits of negative floats grow as the value falls, so they are inverted; the others get
    // the top bit to lie above them. Thus -2.0 gives 0x3fffffff, -1.0 gives 0x407fffff and 1.0
    // gives 0xbf800000.
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

float from_order_key(uint32_t key)
{
    const uint32_t u = (key & 0x80000000u) ? (key & 0x7fffffffu) : ~key;
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

order_statistics values_at_fractions(int chunks, const chunk_values& values, const std::vector<double>& fractions,
                                     int threads)
{
    order_statistics out;
    if (chunks <= 0)
        return out;
    if (threads <= 0)
        threads = machine_threads();
    const int workers = std::max(1, std::min(threads, chunks));
    std::vector<std::vector<float>> scratch(static_cast<std::size_t>(workers));

    // Pass one: the high halves of the keys.
    tables high(workers, kBins);
    run_tasks(chunks, workers, [&](int chunk, int worker) {
        std::vector<float>& v = scratch[std::size_t(worker)];
        values(chunk, v);
        std::vector<uint32_t>& t = high.of(worker);
        for (float x : v) {
            const uint32_t u = bits_of(x);
            if (finite_bits(u))
                ++t[order_key(x) >> 16];
        }
    });
    const std::vector<uint64_t> highCounts = high.sum();
    uint64_t n = 0;
    for (uint64_t c : highCounts)
        n += c;
    out.count = static_cast<long long>(n);
    if (n == 0)
        return out;

    std::vector<uint32_t> bin(fractions.size());
    std::vector<uint64_t> within(fractions.size());
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        double f = fractions[i];
        f = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
        // Halves round up: among 4 values the fraction 0.5 gives 1.5 and so rank 2, the upper of
        // the middle two.
        const uint64_t r = static_cast<uint64_t>(std::llround(f * double(n - 1)));
        locate(highCounts.data(), kBins, std::min(r, n - 1), bin[i], within[i]);
    }
    std::vector<uint32_t> wanted(bin);
    std::sort(wanted.begin(), wanted.end());
    // Fractions that share a bin share one block of low counters, which keeps the second table as
    // small as the distinct bins allow.
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    // Pass two: the low halves, only of the keys in the wanted bins.
    tables low(workers, wanted.size() * kBins);
    run_tasks(chunks, workers, [&](int chunk, int worker) {
        std::vector<float>& v = scratch[std::size_t(worker)];
        values(chunk, v);
        std::vector<uint32_t>& t = low.of(worker);
        for (float x : v) {
            if (!finite_bits(bits_of(x)))
                continue;
            const uint32_t key = order_key(x);
            const auto at = std::lower_bound(wanted.begin(), wanted.end(), key >> 16);
            // Each wanted bin owns kBins consecutive counters. If 0xbf80 is the second wanted bin,
            // key 0xbf800003 is counted at 65536 + 3.
            if (at != wanted.end() && *at == key >> 16)
                ++t[std::size_t(at - wanted.begin()) * kBins + (key & 0xffffu)];
        }
    });
    const std::vector<uint64_t> lowCounts = low.sum();
    out.values.resize(fractions.size());
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        // The search always finds bin[i], because wanted was built from these same bins.
        const std::size_t w = std::size_t(std::lower_bound(wanted.begin(), wanted.end(), bin[i]) - wanted.begin());
        uint32_t lowBits = 0;
        uint64_t unused = 0;
        locate(lowCounts.data() + w * kBins, kBins, within[i], lowBits, unused);
        out.values[i] = from_order_key((bin[i] << 16) | lowBits);
    }
    return out;
}

}  // namespace ptxtext
