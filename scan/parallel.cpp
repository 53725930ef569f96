/*
 * Counts the processors open to this process and spreads indexed tasks over a short-lived pool
 * whose workers draw from one atomic counter.
 */
#include "scan/parallel.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

namespace ptxtext {

int machine_threads()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void run_tasks(int tasks, int threads, const std::function<void(int, int)>& work)
{
    const int n = std::max(1, std::min(threads, tasks));
    if (n == 1) {
        for (int t = 0; t < tasks; ++t)
            work(t, 0);
        return;
    }
    std::atomic<int> next{0};
    auto loop = [&](int worker) {
        // Relaxed order is enough to hand out each index once; the joins below make what the tasks
        // wrote visible to the caller.
        for (int t; (t = next.fetch_add(1, std::memory_order_relaxed)) < tasks;)
            work(t, worker);
    };
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(n - 1));
    for (int w = 1; w < n; ++w)
        pool.emplace_back(loop, w);
    loop(0);
    for (std::thread& t : pool)
        t.join();
}

}  // namespace ptxtext
