// Writes a copy of the labels to a file on a thread of its own, so that the
// person can go on labelling while a big scan's labels are written. The copy
// is taken in one pass on the calling thread; the file is written whole or
// not at all.
#pragma once

#include "app/labelexport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AutosaveWriter {
public:
    // How a write ended and why not (the path is named in it); called on
    // the writing thread, also for a cancelled write.
    enum class Outcome { written, failed, cancelled };
    using Done = std::function<void(Outcome outcome, const std::string& why)>;

    explicit AutosaveWriter(Done done = nullptr);
    ~AutosaveWriter();  // cancels a write still running
    AutosaveWriter(const AutosaveWriter&) = delete;
    AutosaveWriter& operator=(const AutosaveWriter&) = delete;

    // Copies classIdx (numShown class indices, of the shown points of grid)
    // and grid, and starts writing them to path, ids[c] being the id of
    // class index c. False, and nothing started, while an earlier write is
    // still running.
    bool start(const std::string& path, const ShownMap& grid, const int32_t* classIdx, int numShown,
               std::vector<int> ids);
    // Gets the room for a copy of n class indices ready on the writing
    // thread, so that the first start() need not wait for fresh pages.
    void prepare(std::size_t n);
    bool busy() const { return busy_.load() && !preparing_.load(); }
    // The files that writes replaced since the last call, once each.
    std::vector<std::string> takeWritten();
    // Blocks until a running write has ended.
    void wait();
    // Stops a running write, leaving no file of it (a file already at its
    // path stays as it was), and waits for it.
    void cancel();

private:
    void join();

    Done done_;
    std::vector<int32_t> copy_;  // kept between writes: a fresh array costs page faults
    ShownMap grid_;              // the write reads nothing its caller may free
    std::thread thread_;
    std::mutex joining_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> preparing_{false};  // what runs is prepare(): start() waits for it
    std::atomic<bool> cancel_{false};
    std::mutex writtenLock_;
    std::vector<std::string> written_;
};
