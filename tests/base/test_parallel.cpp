// The shared worker pool: every task runs exactly once, on no more threads
// than asked for, each worker one task at a time and in index order, also
// when calls nest or come from several threads.
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using ptxtext::machine_threads;
using ptxtext::run_tasks;

// Failures inside the tasks are counted in atomics and checked after run_tasks returns, when no
// task is running any more.
TEST(Parallel, EveryTaskRunsOnceWithinTheThreadLimit)
{
    for (int tasks : {0, 1, 2, 7, 1000}) {
        for (int limit : {1, 2, machine_threads(), 64}) {
            SCOPED_TRACE(testing::Message() << tasks << " tasks, at most " << limit << " threads");
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(tasks));
            // Per worker: its busy flag and the last task it took.
            const std::size_t workers = static_cast<std::size_t>(std::max(limit, 1));
            std::vector<std::atomic<bool>> busy(workers);
            std::vector<int> last(workers, -1);
            std::atomic<int> overlapped{0}, outOfOrder{0}, badWorker{0};
            std::mutex lock;
            std::set<std::thread::id> threads;
            run_tasks(tasks, limit, [&](int t, int w) {
                ++runs[static_cast<std::size_t>(t)];
                // Worker ids are bounded by the smaller number: 2 tasks with a limit of 64 may use
                // only ids 0 and 1. The early return keeps a bad id from indexing busy and last.
                if (w < 0 || w >= std::min(limit, tasks)) {
                    ++badWorker;
                    return;
                }
                const std::size_t k = static_cast<std::size_t>(w);
                // exchange gives the former value, so true means another task is still running
                // under this worker id.
                if (busy[k].exchange(true))
                    ++overlapped;
                if (t <= last[k])
                    ++outOfOrder;
                // A plain int is enough, as only one task at a time should use this slot and the
                // busy flag hands the value on to the next. Starting from -1 lets task 0 pass the
                // order check.
                last[k] = t;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    threads.insert(std::this_thread::get_id());
                }
                busy[k] = false;
            });
            for (int t = 0; t < tasks; ++t)
                EXPECT_EQ(runs[static_cast<std::size_t>(t)], 1) << "task " << t;
            EXPECT_EQ(badWorker, 0) << "worker ids lie in [0, min(limit, tasks))";
            EXPECT_EQ(overlapped, 0) << "a worker runs one task at a time";
            EXPECT_EQ(outOfOrder, 0) << "each worker takes its tasks in index order";
            EXPECT_LE(static_cast<int>(threads.size()), std::max(limit, 1));
        }
    }
}

TEST(Parallel, OneThreadRunsTheTasksInOrderOnTheCaller)
{
    std::vector<int> order;
    const std::thread::id caller = std::this_thread::get_id();
    // order has no lock, which is right only because every task runs on the calling thread.
    run_tasks(5, 1, [&](int t, int w) {
        EXPECT_EQ(w, 0);
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(t);
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Parallel, NestedAndConcurrentCallsFinish)
{
    std::atomic<long> sum{0};
    auto job = [&] {
        for (int round = 0; round < 50; ++round)
            run_tasks(8, machine_threads(), [&](int outer, int) {
                // The pool's threads may all be inside outer tasks, so an inner call that waited
                // for a free one could block for good.
                run_tasks(8, machine_threads(), [&](int inner, int worker) {
                    EXPECT_EQ(worker, 0) << "a nested call runs on the calling thread";
                    sum += outer * 8 + inner;
                });
            });
    };
    std::thread other(job);
    job();
    other.join();
    // outer * 8 + inner takes each value from 0 to 63 once, adding 2016 a round. With 50 rounds on
    // two threads the sum is 201600; a lost or repeated task would change it.
    EXPECT_EQ(sum, 2L * 50 * (63 * 64 / 2));
}

// A call from a second thread is not held up by one whose tasks wait: a load
// on a worker thread may wait on the GUI thread, which draws meanwhile.
TEST(Parallel, CallFromAnotherThreadGoesOnWhileTasksWait)
{
    std::atomic<bool> release{false};
    std::atomic<int> waiting{0};
    std::thread loader([&] {
        run_tasks(machine_threads(), machine_threads(), [&](int, int) {
            ++waiting;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    // Makes sure the first call has a task under way before the second call begins.
    while (waiting == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<int> done{0};
    // release is set only after this returns, so a call that had to wait for the loader's tasks
    // would hang the test.
    run_tasks(100, machine_threads(), [&](int, int) { ++done; });
    EXPECT_EQ(done, 100);
    // Must come before the join, as the loader's tasks loop until they see it.
    release = true;
    loader.join();
}

TEST(Parallel, ATaskThrowingStopsTheCallWithItsException)
{
    for (int limit : {1, machine_threads()}) {
        SCOPED_TRACE(limit);
        std::atomic<int> ran{0};
        EXPECT_THROW(run_tasks(1000, limit,
                               [&](int t, int) {
                                   ++ran;
                                   if (t == 10)
                                       throw std::runtime_error("task 10");
                               }),
                     std::runtime_error);
        // Only one thread gives an exact count: tasks 0 to 10 ran, the thrower included. With more
        // threads, others may have started later tasks before the exception stopped the call.
        if (limit == 1) {
            EXPECT_EQ(ran, 11) << "the tasks not yet started are dropped";
        }
        std::atomic<int> after{0};
        // Run on the same limit straight after the throw, so a stop mark or exception left over
        // from the failed call would show here.
        run_tasks(100, limit, [&](int, int) { ++after; });
        EXPECT_EQ(after, 100) << "the pool serves the next call";
    }
}

}  // namespace
