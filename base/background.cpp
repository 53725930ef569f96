/*
 * Runs a main function on its own thread and shares the tasks of its run() calls among helper
 * threads and threads waiting in finish(). A batch lives on the stack of run(), which publishes it
 * through batch_ and does not return while a thread is still inside it. Threads claim task numbers
 * from an atomic counter, while the lock guards batch_, the busy count, the failure and the quit
 * flag. wake_ rouses the helpers; idle_ serves both run() and the threads in helpUntilDone().
 */
#include "base/background.h"

#include "base/parallel.h"

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ptxtext {

void BackgroundJob::lowerPriority()
{
    // On Linux a nice value belongs to the thread that sets it.
    const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, thread, kNice);
}

BackgroundJob::BackgroundJob(int threads, Main main)
{
    const int helpers = std::max(1, threads) - 1;
    helpers_.reserve(static_cast<std::size_t>(helpers));
    for (int i = 0; i < helpers; ++i)
        helpers_.emplace_back([this] {
            lowerPriority();
            helperLoop();
        });
    main_ = std::thread([this, main = std::move(main)] {
        lowerPriority();
        try {
            main(*this);
        } catch (...) {
            std::lock_guard<std::mutex> guard(lock_);
            if (!failure_)
                failure_ = std::current_exception();
        }
        {
            // The lock matters although done_ is atomic: without it the store and the notify could
            // fall between a waiter's check and its sleep, and the waiter would miss them.
            std::lock_guard<std::mutex> guard(lock_);
            done_.store(true, std::memory_order_release);
        }
        idle_.notify_all();
    });
}

BackgroundJob::~BackgroundJob()
{
    cancel();
    // Main has to end before the helpers are told to quit, since after that no new batch can
    // appear.
    main_.join();
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_)
        t.join();
}

void BackgroundJob::cancel()
{
    cancelled_.store(true, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(lock_);
    // An exhausted counter ends the loops in take() and turns the wait conditions false, so no
    // further thread joins.
    if (batch_)
        batch_->next.store(batch_->tasks, std::memory_order_relaxed);
}

void BackgroundJob::take(Batch& b)
{
    for (int t; (t = b.next.fetch_add(1, std::memory_order_relaxed)) < b.tasks;) {
        if (cancelled())
            return;
        try {
            (*b.work)(t);
            b.ran.fetch_add(1, std::memory_order_relaxed);
        } catch (...) {
            std::lock_guard<std::mutex> guard(lock_);
            if (!failure_)
                failure_ = std::current_exception();
            cancelled_.store(true, std::memory_order_relaxed);
            return;
        }
    }
}

void BackgroundJob::join(std::unique_lock<std::mutex>& guard)
{
    Batch& b = *batch_;
    // Counted before the lock is released, so that run() cannot return and destroy the batch while
    // this thread uses it.
    ++b.busy;
    guard.unlock();
    take(b);
    guard.lock();
    if (--b.busy == 0)
        idle_.notify_all();
}

void BackgroundJob::helperLoop()
{
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] {
            return quit_ || (batch_ && batch_->next.load(std::memory_order_relaxed) < batch_->tasks);
        });
        if (quit_)
            return;
        join(guard);
    }
}

bool BackgroundJob::run(int tasks, const std::function<void(int)>& work)
{
    if (tasks <= 0)
        return !cancelled();
    Batch b;
    b.work = &work;
    b.tasks = tasks;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // cancel() sets its flag before taking the lock, so either this check sees the flag or
        // cancel() finds the batch published below.
        if (cancelled())
            return false;
        batch_ = &b;
        b.busy = 1;  // this thread
    }
    wake_.notify_all();
    idle_.notify_all();  // a thread in finish() may help
    take(b);
    std::unique_lock<std::mutex> guard(lock_);
    --b.busy;
    // No thread joins once the batch is gone; those in it finish the tasks
    // they took.
    b.next.store(tasks, std::memory_order_relaxed);
    idle_.wait(guard, [&] { return b.busy == 0; });
    batch_ = nullptr;
    // Tasks are counted rather than the flag tested, so a cancel that comes after the last task
    // still gives true.
    return b.ran.load(std::memory_order_relaxed) == tasks;
}

void BackgroundJob::helpUntilDone()
{
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        idle_.wait(guard, [&] {
            return done() || (batch_ && batch_->next.load(std::memory_order_relaxed) < batch_->tasks);
        });
        if (done())
            return;
        join(guard);
    }
}

void BackgroundJob::finishWithPool(int threads)
{
    // Each pool task lasts until main has returned. Where the pool runs them one after another,
    // the first does the waiting and the rest return at once.
    if (threads > 1)
        run_tasks(threads, threads, [this](int, int) { helpUntilDone(); });
    finish();
}

void BackgroundJob::finish()
{
    helpUntilDone();
    std::unique_lock<std::mutex> guard(lock_);
    if (failure_) {
        std::exception_ptr f = failure_;
        failure_ = nullptr;
        std::rethrow_exception(f);
    }
}

}  // namespace ptxtext
