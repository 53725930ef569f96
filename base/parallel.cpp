#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace ptxtext {

namespace {

thread_local bool inside_task = false;

// One call of run_tasks. Lives on the caller's stack; the pool's lock guards
// everything but the task counter.
struct job {
    const std::function<void(int, int)>* work = nullptr;
    int tasks = 0;
    std::atomic<int> next{0};
    int helpers_wanted = 0;
    int joined = 0;  // helpers that took part; the last one's worker id
    int busy = 0;    // helpers still taking its tasks
    std::exception_ptr failure;
};

class pool {
public:
    explicit pool(int helpers)
    {
        threads_.reserve(std::size_t(helpers));
        for (int i = 0; i < helpers; ++i)
            threads_.emplace_back([this] { serve(); });
    }
    ~pool()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    int helpers() const { return int(threads_.size()); }

    void run(job& j)
    {
        const int wanted = j.helpers_wanted;
        {
            std::lock_guard<std::mutex> guard(lock_);
            jobs_.push_back(&j);
        }
        // A sleeper woken for nothing goes back to sleep; a busy helper
        // looks for the job once it is free.
        for (int i = 0; i < wanted; ++i)
            wake_.notify_one();
        take_tasks(j, 0);
        std::unique_lock<std::mutex> guard(lock_);
        // No helper joins once the job is off the list; those in it finish
        // the tasks they took.
        jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &j));
        done_.wait(guard, [&] { return j.busy == 0; });
    }

private:
    void take_tasks(job& j, int worker)
    {
        inside_task = true;
        for (int t; (t = j.next.fetch_add(1, std::memory_order_relaxed)) < j.tasks;) {
            try {
                (*j.work)(t, worker);
            } catch (...) {
                j.next.store(j.tasks, std::memory_order_relaxed);
                std::lock_guard<std::mutex> guard(lock_);
                if (!j.failure)
                    j.failure = std::current_exception();
            }
        }
        inside_task = false;
    }

    job* wanting_help()
    {
        for (job* j : jobs_)
            if (j->helpers_wanted > 0 && j->next.load(std::memory_order_relaxed) < j->tasks)
                return j;
        return nullptr;
    }

    void serve()
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            job* j = nullptr;
            wake_.wait(guard, [&] { return quit_ || (j = wanting_help()) != nullptr; });
            if (quit_)
                return;
            --j->helpers_wanted;
            const int worker = ++j->joined;
            ++j->busy;
            guard.unlock();
            take_tasks(*j, worker);
            guard.lock();
            if (--j->busy == 0)
                done_.notify_all();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::vector<job*> jobs_;  // oldest first
    bool quit_ = false;
};

}  // namespace

int machine_threads()
{
    static const int n = [] {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            return std::max(1, CPU_COUNT(&set));
        return int(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return n;
}

void run_tasks(int tasks, int threads, const std::function<void(int, int)>& work)
{
    if (tasks <= 0)
        return;
    const int n = std::min(threads, tasks);
    if (n <= 1 || inside_task) {
        for (int t = 0; t < tasks; ++t)
            work(t, 0);
        return;
    }
    static pool helpers(machine_threads() - 1);
    job j;
    j.work = &work;
    j.tasks = tasks;
    j.helpers_wanted = std::min(n - 1, helpers.helpers());
    helpers.run(j);
    if (j.failure)
        std::rethrow_exception(j.failure);
}

}  // namespace ptxtext
