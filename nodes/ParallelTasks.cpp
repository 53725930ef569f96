/*
 * Hands the task numbers of a job to the calling thread and a set of kept helper threads through
 * one shared atomic counter. Small or nested jobs run inline; the others go to a single Pool,
 * whose run publishes the job under lock_, takes tasks like a helper, and then waits.
 */
#include "nodes/ParallelTasks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace parallel {

namespace {

thread_local bool insideTask = false;

class Pool {
public:
    Pool()
    {
        const int helpers = workers() - 1;
        for (int i = 0; i < helpers; ++i)
            threads_.emplace_back([this] { serve(); });
    }
    ~Pool()
    {
        {
            // Set under the lock, so that a helper between its test and its sleep cannot miss the
            // change.
            std::lock_guard<std::mutex> guard(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    void run(int tasks, const std::function<void(int)>& task, int maxThreads)
    {
        std::lock_guard<std::mutex> turn(turn_);
        {
            std::lock_guard<std::mutex> guard(lock_);
            task_ = &task;
            tasks_ = tasks;
            next_ = 0;
            pending_ = tasks;
            // The caller is one of the threads: with maxThreads 4 and 7 helpers, 3 helpers may
            // join.
            helpersWanted_ = std::min<int>(maxThreads - 1, static_cast<int>(threads_.size()));
            ++job_;
        }
        wake_.notify_all();
        work();
        std::unique_lock<std::mutex> guard(lock_);
        // pending_ can reach 0 while a helper is still asking for one more number, so busy_ holds
        // the caller until the helpers that joined have left work().
        done_.wait(guard, [this] { return pending_ == 0 && busy_ == 0; });
        task_ = nullptr;
    }

private:
    // Takes tasks of the current job until none are left.
    void work()
    {
        insideTask = true;
        for (int t = next_++; t < tasks_; t = next_++) {
            (*task_)(t);
            if (--pending_ == 0) {
                // Taking the lock keeps this notification from falling between the waiter's test
                // of pending_ and its sleep.
                std::lock_guard<std::mutex> guard(lock_);
                done_.notify_all();
            }
        }
        insideTask = false;
    }

    void serve()
    {
        long seen = 0;
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return quit_ || (job_ != seen && helpersWanted_ > 0); });
            if (quit_)
                return;
            seen = job_;
            --helpersWanted_;
            ++busy_;
            guard.unlock();
            work();
            guard.lock();
            if (--busy_ == 0)
                done_.notify_all();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex turn_;  // one job at a time
    std::mutex lock_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* task_ = nullptr;
    int tasks_ = 0;
    std::atomic<int> next_{0}, pending_{0};
    int helpersWanted_ = 0, busy_ = 0;
    long job_ = 0;
    bool quit_ = false;
};

}  // namespace

int workers()
{
    static const int n = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return n;
}

void runTasks(int tasks, const std::function<void(int)>& task, int maxThreads)
{
    if (tasks <= 0)
        return;
    // A task that called Pool::run would wait for turn_, which its own job holds until that task
    // is done.
    if (insideTask || maxThreads <= 1 || tasks == 1) {
        for (int t = 0; t < tasks; ++t)
            task(t);
        return;
    }
    static Pool pool;
    pool.run(tasks, task, maxThreads);
}

}  // namespace parallel
