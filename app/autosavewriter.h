// Writes a copy of the labels to a file on a thread of its own, so that the
// person can go on labelling while a big scan's labels are written. The copy
// is kept between writes: the calling thread brings it up to date with the
// positions written since (told by classesWritten), and copies everything
// only when the copy was lost or is of other labels; the first copy is taken
// on the writing thread by prepare(). The file is written whole or not at
// all. The path is one the program names itself: a link, a fifo or
// another user's file standing there is left alone.
//
// Nothing the caller does waits long for a writer stuck in the file system:
// cancel() gives up after about a second and leaves the writer to end on its
// own. Everything such a writer reads is its own, and it reports nothing.
#pragma once

#include "app/labelexport.h"
#include "base/DirtySpans.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AutosaveWriter {
public:
    // How a write ended and why not (the path is named in it); called on
    // the writing thread, also for a cancelled write. refused: what stands
    // at the path may not be replaced; nothing was written.
    enum class Outcome { written, failed, cancelled, refused };
    using Done = std::function<void(Outcome outcome, const std::string& why)>;

    explicit AutosaveWriter(Done done = nullptr);
    ~AutosaveWriter();  // cancels a write still running
    AutosaveWriter(const AutosaveWriter&) = delete;
    AutosaveWriter& operator=(const AutosaveWriter&) = delete;

    // Copies classIdx (numShown class indices, of the shown points of grid)
    // and grid, and starts writing them to path, ids[c] being the id of
    // class index c. pending: positions written and not yet told by
    // classesWritten. The grid is copied once per map object (an open scan's
    // does not change). False, and nothing started, while an earlier write
    // is still running (also one that cancel() left behind).
    bool start(const std::string& path, const ShownMap& grid, const int32_t* classIdx, int numShown,
               std::vector<int> ids, const DirtySpans* pending = nullptr);
    // The classes at these positions were written: the next start() copies
    // them again. On the thread that calls start().
    void classesWritten(const DirtySpans& spans) { stale_.merge(spans); }
    // The write itself, on the calling thread (start() runs it on its own):
    // the labels as start() takes them, written whole or not at all.
    static Outcome writeFile(const std::string& path, const ShownMap& grid, const int32_t* classIdx, int numShown,
                             const std::vector<int>& ids, const std::atomic<bool>* cancel, std::string& why);
    // Gets the room for a copy of n class indices ready on the writing
    // thread, so that the first start() need not wait for fresh pages; with
    // classIdx, takes the copy there too while labelling goes on (what is
    // written meanwhile comes with classesWritten or start's pending and is
    // copied again).
    void prepare(std::size_t n, const int32_t* classIdx = nullptr);
    bool busy() const;
    // The files that writes replaced since the last call, once each.
    std::vector<std::string> takeWritten();
    // Blocks until a running write has ended.
    void wait();
    // Stops a running write, leaving no file of it (a file already at its
    // path stays as it was), and waits for it, at most about a second.
    void cancel();

    // Test seam: called on every writing thread before it looks at its
    // path, e.g. to hold it there as a stuck file system would.
    static void setBeforeWrite(std::function<void()> hook);
    // Writing threads still alive, those that cancel() left behind included.
    static int threadsAlive();

private:
    struct Job;
    void join();       // waits for the current job's thread, however long
    void collect();    // takes the path of a write that ended well
    void forgetEnded();

    Done done_;
    std::shared_ptr<Job> job_;                // kept between writes: a fresh copy costs page faults
    std::vector<std::shared_ptr<Job>> left_;  // writers cancel() gave up on, until they end
    std::vector<std::string> written_;
    DirtySpans stale_;  // written since the kept copy was brought up to date
};
