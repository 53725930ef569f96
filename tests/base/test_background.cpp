// Background jobs: every task once, on threads at the lowest priority; a
// thread that waits takes tasks at its own; cancelling drops the tasks not
// started and stops the job; nothing runs after the job is gone; a task's
// exception reaches the one who waits.
#include "base/background.h"
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using ptxtext::BackgroundJob;

namespace {

int niceOfThisThread()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

TEST(BackgroundJob, EveryTaskOnceOnLowPriorityThreads)
{
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        const int tasks = 5000;
        std::vector<std::atomic<int>> ran(tasks);
        std::vector<long long> value(tasks, 0);
        const std::thread::id me = std::this_thread::get_id();
        const int myNice = niceOfThisThread();
        std::atomic<int> wrongPriority{0};
        std::mutex lock;
        std::set<std::thread::id> ids;
        bool allRan = false;
        {
            BackgroundJob job(threads, [&](BackgroundJob& j) {
                // Two runs one after the other, the second after all of the first.
                allRan = j.run(tasks, [&](int t) {
                    ran[t]++;
                    value[t] = static_cast<long long>(t) * t;
                    const bool mine = std::this_thread::get_id() == me;
                    wrongPriority += niceOfThisThread() != (mine ? myNice : BackgroundJob::kNice);
                    std::lock_guard<std::mutex> guard(lock);
                    ids.insert(std::this_thread::get_id());
                });
                for (int t = 0; t < tasks; ++t)
                    if (value[t] != static_cast<long long>(t) * t)
                        allRan = false;
                allRan = j.run(tasks, [&](int t) { ran[t]++; }) && allRan;
            });
            job.finish();
            EXPECT_TRUE(job.done());
        }
        EXPECT_TRUE(allRan);
        for (int t = 0; t < tasks; ++t)
            ASSERT_EQ(ran[t], 2) << t;
        EXPECT_LE(ids.size(), static_cast<std::size_t>(threads) + 1) << "the job's threads and the waiting one";
        EXPECT_EQ(wrongPriority, 0) << "the job's threads at the lowest priority, the waiting one at its own";
    }
}

// While the job's only thread is held by one task, the thread in finish()
// takes the others, at its own priority.
TEST(BackgroundJob, FinishTakesTasksOnTheWaitingThread)
{
    const std::thread::id me = std::this_thread::get_id();
    const int myNice = niceOfThisThread();
    std::atomic<int> mine{0}, atMyPriority{0};
    std::atomic<bool> started{false};
    BackgroundJob job(1, [&](BackgroundJob& j) {
        j.run(50, [&](int t) {
            if (t == 0) {
                started = true;
                // Held until the waiting thread has taken the rest.
                for (int k = 0; k < 20000 && mine < 49; ++k)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return;
            }
            if (std::this_thread::get_id() == me) {
                ++mine;
                atMyPriority += niceOfThisThread() == myNice;
            }
        });
    });
    while (!started)
        std::this_thread::yield();
    job.finish();
    EXPECT_EQ(mine, 49);
    EXPECT_EQ(atMyPriority, 49);
}

TEST(BackgroundJob, CancelDropsTheTasksNotStarted)
{
    std::atomic<int> ran{0};
    std::atomic<bool> result{true};
    BackgroundJob job(4, [&](BackgroundJob& j) {
        result = j.run(100000, [&](int) {
            ++ran;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
        // A run after the cancel runs nothing.
        if (j.run(10, [&](int) { ++ran; }))
            result = true;
    });
    while (ran < 20)
        std::this_thread::yield();
    job.cancel();
    EXPECT_TRUE(job.cancelled());
    job.finish();
    EXPECT_FALSE(result);
    EXPECT_LT(ran, 100000);
    const int after = ran;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran, after);
}

// The destructor cancels and waits: no task runs once the job is gone.
TEST(BackgroundJob, NothingRunsAfterTheJobIsGone)
{
    std::atomic<int> ran{0};
    {
        BackgroundJob job(3, [&](BackgroundJob& j) {
            j.run(1000000, [&](int) {
                ++ran;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            });
        });
        while (ran < 10)
            std::this_thread::yield();
    }
    const int after = ran;
    EXPECT_LT(after, 1000000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran, after);
}

TEST(BackgroundJob, ATasksExceptionReachesFinish)
{
    std::atomic<int> ran{0};
    BackgroundJob job(4, [&](BackgroundJob& j) {
        j.run(100000, [&](int t) {
            ++ran;
            if (t == 17)
                throw std::runtime_error("task 17");
        });
    });
    try {
        job.finish();
        ADD_FAILURE() << "finish() should have thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 17");
    }
    EXPECT_TRUE(job.cancelled());
    EXPECT_LT(ran, 100000);
}

TEST(BackgroundJob, MainsExceptionReachesFinish)
{
    BackgroundJob job(2, [](BackgroundJob&) { throw std::logic_error("main"); });
    EXPECT_THROW(job.finish(), std::logic_error);
    EXPECT_TRUE(job.done());
}

}  // namespace

namespace {

// A result wanted now: the worker pool takes tasks beside the waiting
// thread and the job's own; every task still runs once.
TEST(BackgroundJob, FinishWithPoolTakesTasksOnPoolThreadsToo)
{
    const int tasks = 64;
    // The job's thread, the waiting one and, with more than one core, a pool thread.
    const std::size_t threads = ptxtext::machine_threads() > 1 ? 3 : 2;
    std::vector<std::atomic<int>> ran(tasks);
    std::mutex lock;
    std::set<std::thread::id> seen;
    BackgroundJob job(1, [&](BackgroundJob& j) {
        j.run(tasks, [&](int t) {
            ++ran[static_cast<std::size_t>(t)];
            {
                std::lock_guard<std::mutex> guard(lock);
                seen.insert(std::this_thread::get_id());
            }
            // Held until that many threads have taken part (or 10 s have passed).
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (;;) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (seen.size() >= threads)
                        break;
                }
                if (std::chrono::steady_clock::now() > until)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    });
    job.finishWithPool(4);
    EXPECT_TRUE(job.done());
    for (int t = 0; t < tasks; ++t)
        EXPECT_EQ(ran[static_cast<std::size_t>(t)], 1) << t;
    EXPECT_GE(seen.size(), threads) << "the job's thread, the waiting one and the pool's";
}

}  // namespace
