// Long work the person has not asked to wait for (the normals a tool will
// want later, say): it runs on threads of its own at the lowest scheduling
// priority, so that the GUI thread and the worker pool go first whenever they
// have work, and it never holds the pool's threads. It can be cancelled,
// and it is always waited for: nothing of it outlives its object. A thread
// that needs the result before it is ready takes tasks itself, at its own
// priority, instead of waiting for idle cores.
//
//   BackgroundJob job(threads, [&](BackgroundJob& j) {
//       prepare();
//       if (j.run(tasks, [&](int task) { ... }))
//           publish();
//   });
//   ...
//   job.finish();   // or let the destructor cancel it
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ptxtext {

class BackgroundJob {
public:
    using Main = std::function<void(BackgroundJob& job)>;

    // Starts main on a thread of its own; run() spreads its tasks over up to
    // `threads` threads (the main one included, at least one).
    BackgroundJob(int threads, Main main);
    // Cancels the job and waits until every thread of it has ended.
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Tasks not yet started are dropped; run() then returns false. The
    // tasks running finish (a long task may ask cancelled() itself).
    void cancel();
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    // From main: work(task) for every task in [0, tasks), on the job's
    // threads and any thread in finish(); returns when all are done. False
    // when the job was cancelled before every task ran. The first exception
    // a task throws cancels the job and is thrown by finish().
    bool run(int tasks, const std::function<void(int task)>& work);

    // Waits until main has returned, taking tasks of its current run on the
    // calling thread meanwhile; then throws what a task or main threw.
    void finish();
    // finish(), with up to threads - 1 threads of the worker pool (at their
    // own priority) taking tasks beside the calling thread: for a result
    // wanted now on a machine whose cores are busy with other work.
    void finishWithPool(int threads);
    // Whether main has returned.
    bool done() const { return done_.load(std::memory_order_acquire); }

    // The scheduling priority (nice value) the job's threads take: the
    // lowest there is.
    static constexpr int kNice = 19;

private:
    struct Batch {
        const std::function<void(int)>* work = nullptr;
        int tasks = 0;
        std::atomic<int> next{0};
        std::atomic<int> ran{0};  // tasks done
        int busy = 0;             // threads inside take(), guarded by lock_
    };
    void take(Batch& b);
    // With the lock held: takes tasks of the running batch until it has
    // none left; the last thread out tells those waiting for it.
    void join(std::unique_lock<std::mutex>& guard);
    void helperLoop();
    // Takes tasks of every run until main has returned.
    void helpUntilDone();
    static void lowerPriority();

    std::mutex lock_;
    std::condition_variable wake_, idle_;
    Batch* batch_ = nullptr;  // the running batch, guarded by lock_
    bool quit_ = false;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> done_{false};
    std::exception_ptr failure_;
    std::vector<std::thread> helpers_;
    std::thread main_;
};

}  // namespace ptxtext
