// The shared worker pool: every task runs exactly once, on no more threads
// than asked for, also when calls nest or come from several threads.
#include "nodes/ParallelTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Both tests hand the pool lambdas that capture locals by reference and read the results straight
// after the call, so runTasks must not return before its last task has ended. The first counts
// runs and threads, the second nests calls from two threads.
TEST(ParallelTasks, EveryTaskRunsOnceWithinTheThreadLimit)
{
    for (int tasks : {0, 1, 2, 7, 1000}) {
        for (int limit : {1, 2, parallel::workers()}) {
            SCOPED_TRACE(testing::Message() << tasks << " tasks, at most " << limit << " threads");
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(tasks));
            std::mutex lock;
            std::set<std::thread::id> threads;
            parallel::runTasks(
                tasks,
                [&](int t) {
                    ++runs[static_cast<std::size_t>(t)];
                    // The run counters are atomic, but the set of thread ids is not, so inserts
                    // need the lock.
                    std::lock_guard<std::mutex> guard(lock);
                    threads.insert(std::this_thread::get_id());
                },
                limit);
            for (int t = 0; t < tasks; ++t)
                EXPECT_EQ(runs[static_cast<std::size_t>(t)], 1) << "task " << t;
            EXPECT_LE(static_cast<int>(threads.size()), limit);
        }
    }
}

TEST(ParallelTasks, NestedAndConcurrentCallsFinish)
{
    std::atomic<long> sum{0};
    auto job = [&] {
        for (int round = 0; round < 50; ++round)
            parallel::runTasks(8, [&](int outer) {
                parallel::runTasks(8, [&](int inner) { sum += outer * 8 + inner; });
            });
    };
    std::thread other(job);
    job();
    other.join();
    // In each round outer * 8 + inner takes every value from 0 to 63 once, adding 2016; 50 rounds
    // on two threads give 201600.
    EXPECT_EQ(sum, 2L * 50 * (63 * 64 / 2));
}

}  // namespace
