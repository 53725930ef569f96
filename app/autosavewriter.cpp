#include "app/autosavewriter.h"

#include "base/parallel.h"
#include "scan/safefile.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Long enough for a write that is only slow to see its cancel and end;
// short enough that nobody takes the window for hung.
constexpr std::chrono::milliseconds giveUpAfter(1000);

std::mutex hookLock;
std::function<void()> beforeWriteHook;
std::atomic<int> alive{0};

std::function<void()> beforeWrite()
{
    std::lock_guard<std::mutex> hold(hookLock);
    return beforeWriteHook;
}

}  // namespace

// What one writing thread reads and writes: its own, so that a thread left
// behind by cancel() outlives its writer safely.
struct AutosaveWriter::Job {
    std::vector<int32_t> copy;
    const int32_t* copiedFrom = nullptr;  // copy holds these labels but for the writer's stale positions
    ShownMap grid;
    const ShownMap* gridFrom = nullptr;   // grid is a copy of that map
    std::thread thread;
    std::atomic<bool> busy{false};
    std::atomic<bool> preparing{false};  // what runs is prepare(): start() waits for it
    std::atomic<bool> cancel{false};
    std::mutex lock;  // guards running and wrote
    std::condition_variable ended;
    bool running = false;
    std::string wrote;     // the path of a write that ended well, until collected
    std::mutex reporting;  // guards abandoned, held while the report runs
    bool abandoned = false;  // its writer gave up on it: no report, its caller may be gone

    void finish()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            running = false;
        }
        ended.notify_all();
    }
};

AutosaveWriter::AutosaveWriter(Done done) : done_(std::move(done)), job_(std::make_shared<Job>()) {}

AutosaveWriter::~AutosaveWriter() { cancel(); }

void AutosaveWriter::setBeforeWrite(std::function<void()> hook)
{
    std::lock_guard<std::mutex> hold(hookLock);
    beforeWriteHook = std::move(hook);
}

int AutosaveWriter::threadsAlive() { return alive.load(); }

bool AutosaveWriter::busy() const
{
    if (job_->busy.load() && !job_->preparing.load())
        return true;
    for (const std::shared_ptr<Job>& j : left_) {
        std::lock_guard<std::mutex> hold(j->lock);
        if (j->running)
            return true;
    }
    return false;
}

AutosaveWriter::Outcome AutosaveWriter::writeFile(const std::string& path, const ShownMap& grid,
                                                  const int32_t* classIdx, int numShown, const std::vector<int>& ids,
                                                  const std::atomic<bool>* cancel, std::string& why)
{
    const std::string refusal = ptxtext::not_replaceable(path);
    if (!refusal.empty()) {
        why = path + " " + refusal;
        return Outcome::refused;
    }
    std::string error;
    if (writeLabelFile(path, grid, classIdx, numShown, ids, error, cancel, ptxtext::named_by::program))
        return Outcome::written;
    why = path + ": " + error;
    return cancel && cancel->load() ? Outcome::cancelled : Outcome::failed;
}

bool AutosaveWriter::start(const std::string& path, const ShownMap& grid, const int32_t* classIdx, int numShown,
                           std::vector<int> ids, const DirtySpans* pending)
{
    forgetEnded();
    if (busy())
        return false;
    join();
    Job& job = *job_;
    const std::size_t n = numShown > 0 ? static_cast<std::size_t>(numShown) : 0;
    const bool current = job.copiedFrom == classIdx && job.copy.size() == n && !stale_.all() &&
                         !(pending && pending->all());
    if (current) {
        // Only what was written since: a few positions a stroke.
        for (const DirtySpans* spans : {static_cast<const DirtySpans*>(&stale_), pending})
            if (spans)
                for (const DirtySpans::Span& s : spans->spans(static_cast<int32_t>(n), 64))
                    std::memcpy(job.copy.data() + s.begin, classIdx + s.begin,
                                static_cast<std::size_t>(s.end - s.begin) * sizeof(int32_t));
    } else {
        job.copy.resize(n);
        // Memory bound: a few threads copy a 30 M-point scan in a few ms;
        // more add nothing and only wait longer for cores on a busy machine.
        constexpr std::size_t block = std::size_t(1) << 18;
        ptxtext::run_tasks(static_cast<int>((n + block - 1) / block), 4, [&](int b, int) {
            const std::size_t from = static_cast<std::size_t>(b) * block;
            std::memcpy(job.copy.data() + from, classIdx + from, std::min(block, n - from) * sizeof(int32_t));
        });
        job.copiedFrom = classIdx;
    }
    stale_.clear();
    stale_.setLimit(static_cast<int64_t>(n / 8 + 1));
    // The grid of an open scan does not change: copied once (about 1.5 bits
    // per position).
    if (job.gridFrom != &grid || job.grid.positions() != grid.positions()) {
        job.grid = grid;
        job.gridFrom = &grid;
    }
    job.cancel.store(false);
    job.busy.store(true);
    {
        std::lock_guard<std::mutex> hold(job.lock);
        job.running = true;
    }
    ++alive;
    job.thread = std::thread([j = job_, path, ids = std::move(ids), numShown, done = done_] {
        if (const std::function<void()> hook = beforeWrite())
            hook();
        std::string why;
        const Outcome outcome = writeFile(path, j->grid, j->copy.data(), numShown, ids, &j->cancel, why);
        if (outcome == Outcome::written) {
            std::lock_guard<std::mutex> hold(j->lock);
            j->wrote = path;
        }
        // Free before the report: the next write it may start must not be
        // refused by this one.
        j->busy.store(false);
        {
            std::lock_guard<std::mutex> hold(j->reporting);
            if (done && !j->abandoned)
                done(outcome, why);
        }
        j->finish();
        --alive;
    });
    return true;
}

void AutosaveWriter::prepare(std::size_t n, const int32_t* classIdx)
{
    forgetEnded();
    if (job_->busy.load())
        return;
    join();
    job_->preparing.store(true);
    job_->busy.store(true);
    {
        std::lock_guard<std::mutex> hold(job_->lock);
        job_->running = true;
    }
    // From here on every write is told again: the copy below may read a
    // class before or after it changes.
    stale_.clear();
    stale_.setLimit(static_cast<int64_t>(n / 8 + 1));
    ++alive;
    job_->thread = std::thread([j = job_, n, classIdx] {
        if (j->copy.size() < n)
            j->copy.resize(n);
        if (classIdx) {
            j->copy.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                j->copy[i] = __atomic_load_n(classIdx + i, __ATOMIC_RELAXED);
            j->copiedFrom = classIdx;
        }
        j->busy.store(false);
        j->preparing.store(false);
        j->finish();
        --alive;
    });
}

std::vector<std::string> AutosaveWriter::takeWritten()
{
    collect();
    std::vector<std::string> w;
    w.swap(written_);
    return w;
}

void AutosaveWriter::join()
{
    if (job_->thread.joinable())
        job_->thread.join();
    collect();
}

void AutosaveWriter::collect()
{
    std::string path;
    {
        std::lock_guard<std::mutex> hold(job_->lock);
        path.swap(job_->wrote);
    }
    if (!path.empty() && std::find(written_.begin(), written_.end(), path) == written_.end())
        written_.push_back(path);
}

void AutosaveWriter::forgetEnded()
{
    left_.erase(std::remove_if(left_.begin(), left_.end(),
                               [](const std::shared_ptr<Job>& j) {
                                   std::lock_guard<std::mutex> hold(j->lock);
                                   return !j->running;
                               }),
                left_.end());
}

void AutosaveWriter::wait() { join(); }

void AutosaveWriter::cancel()
{
    job_->cancel.store(true);
    if (job_->thread.joinable()) {
        bool ended;
        {
            std::unique_lock<std::mutex> hold(job_->lock);
            ended = job_->ended.wait_for(hold, giveUpAfter, [this] { return !job_->running; });
        }
        if (ended) {
            join();
        } else {
            {
                std::lock_guard<std::mutex> hold(job_->reporting);
                job_->abandoned = true;
            }
            job_->thread.detach();
            left_.push_back(job_);
            job_ = std::make_shared<Job>();
        }
    }
    forgetEnded();
}
