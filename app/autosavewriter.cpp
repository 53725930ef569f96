#include "app/autosavewriter.h"

#include "base/parallel.h"

#include <algorithm>
#include <cstring>

AutosaveWriter::AutosaveWriter(Done done) : done_(std::move(done)) {}

AutosaveWriter::~AutosaveWriter() { cancel(); }

bool AutosaveWriter::start(const std::string& path, const ShownGrid& grid, const int32_t* classIdx, int numShown,
                           std::vector<int> ids)
{
    if (busy_.load() && !preparing_.load())
        return false;
    join();
    const std::size_t n = numShown > 0 ? static_cast<std::size_t>(numShown) : 0;
    copy_.resize(n);
    // Memory bound: a few threads copy a 30 M-point scan in a few ms; more
    // add nothing and only wait longer for cores on a busy machine.
    constexpr std::size_t block = std::size_t(1) << 18;
    ptxtext::run_tasks(static_cast<int>((n + block - 1) / block), 4, [&](int b, int) {
        const std::size_t from = static_cast<std::size_t>(b) * block;
        std::memcpy(copy_.data() + from, classIdx + from, std::min(block, n - from) * sizeof(int32_t));
    });
    grid_.shown = grid.shown;  // a bit per position: 4 MB at 30 M points
    grid_.count = grid.count;
    cancel_.store(false);
    busy_.store(true);
    thread_ = std::thread([this, path, ids = std::move(ids), numShown] {
        std::string error;
        const bool ok = writeLabelFile(path, grid_, copy_.data(), numShown, ids, error, &cancel_);
        if (ok) {
            std::lock_guard<std::mutex> hold(writtenLock_);
            if (std::find(written_.begin(), written_.end(), path) == written_.end())
                written_.push_back(path);
        }
        const Outcome outcome = ok ? Outcome::written : cancel_.load() ? Outcome::cancelled : Outcome::failed;
        // Free before the report: the next write it may start must not be
        // refused by this one.
        busy_.store(false);
        if (done_)
            done_(outcome, ok ? std::string() : path + ": " + error);
    });
    return true;
}

void AutosaveWriter::prepare(std::size_t n)
{
    if (busy_.load())
        return;
    join();
    preparing_.store(true);
    busy_.store(true);
    thread_ = std::thread([this, n] {
        if (copy_.size() < n)
            copy_.resize(n);
        busy_.store(false);
        preparing_.store(false);
    });
}

std::vector<std::string> AutosaveWriter::takeWritten()
{
    std::lock_guard<std::mutex> hold(writtenLock_);
    std::vector<std::string> w;
    w.swap(written_);
    return w;
}

void AutosaveWriter::join()
{
    std::lock_guard<std::mutex> hold(joining_);
    if (thread_.joinable())
        thread_.join();
}

void AutosaveWriter::wait() { join(); }

void AutosaveWriter::cancel()
{
    cancel_.store(true);
    join();
}
