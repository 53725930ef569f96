#include "export/blockwriter.h"

#include "base/parallel.h"
#include "scan/textout.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>

namespace ptxexport {

namespace {

std::string writeError(int err) { return err ? std::strerror(err) : "the file could not be written"; }

// Blocks in flight: encoded, or being encoded, and not yet put. Each has a
// slot of its own, so a worker never waits for the block before its own;
// whichever worker finds the next block to put ready puts it, and every
// ready one after it, while the others go on encoding.
class BlockQueue {
public:
    BlockQueue(ptxtext::output& out, const std::vector<GridBlock>& blocks, std::size_t slots, const Progress& progress)
        : out_(out), blocks_(blocks), slots_(slots), progress_(progress), failed_(out.error() != 0)
    {
    }

    // The slot of block b, once the block that last held it has been put.
    BlockBuffer& slotFor(std::size_t b)
    {
        std::unique_lock<std::mutex> hold(lock_);
        room_.wait(hold, [&] { return b < next_ + slots_.size(); });
        BlockBuffer& buf = slots_[b % slots_.size()].buf;
        buf.clear();
        return buf;
    }

    // Block b is encoded (or has failed): puts it and what follows it, unless
    // another worker is putting already.
    void ready(std::size_t b)
    {
        std::unique_lock<std::mutex> hold(lock_);
        slots_[b % slots_.size()].ready = true;
        if (putting_)
            return;
        putting_ = true;
        while (next_ < blocks_.size() && slots_[next_ % slots_.size()].ready) {
            Slot& slot = slots_[next_ % slots_.size()];
            hold.unlock();
            if (!failed()) {
                out_.put(slot.buf.data(), slot.buf.size());
                if (out_.error() != 0)
                    fail();
                else if (progress_)
                    progress_(blocks_[next_].endShown, blocks_.back().endShown);
            }
            hold.lock();
            slot.ready = false;
            ++next_;
            room_.notify_all();
        }
        putting_ = false;
    }

    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    void fail() { failed_ = true; }

private:
    struct Slot {
        BlockBuffer buf;
        bool ready = false;
    };

    ptxtext::output& out_;
    const std::vector<GridBlock>& blocks_;
    std::vector<Slot> slots_;
    const Progress& progress_;
    std::mutex lock_;
    std::condition_variable room_;
    std::size_t next_ = 0;  // the block whose bytes go out next
    bool putting_ = false;
    std::atomic<bool> failed_;
};

bool writeBlocks(ptxtext::output& out, const std::vector<GridBlock>& blocks,
                 const std::function<void(const GridBlock&, BlockBuffer&)>& encode, const Progress& progress)
{
    const int threads = ptxtext::machine_threads();
    // Blocks are handed out in index order, so the block the queue waits for
    // to free a slot is held by a running worker that does not wait itself
    // (it lies less than a queue's length past the next to put).
    BlockQueue queue(out, blocks, std::size_t(threads) + 4, progress);
    ptxtext::run_tasks(int(blocks.size()), threads, [&](int b, int) {
        BlockBuffer& buf = queue.slotFor(std::size_t(b));
        // A block that throws is still put (as nothing), or the blocks after
        // it would wait for ever.
        std::exception_ptr thrown;
        try {
            if (!queue.failed())
                encode(blocks[std::size_t(b)], buf);
        } catch (...) {
            thrown = std::current_exception();
            queue.fail();
        }
        queue.ready(std::size_t(b));
        if (thrown)
            std::rethrow_exception(thrown);
    });
    return !queue.failed() && out.error() == 0;
}

}  // namespace

bool writeShown(const std::string& path, const char* head, std::size_t headSize, const std::vector<GridBlock>& blocks,
                const std::function<void(const GridBlock&, BlockBuffer&)>& encode, const Progress& progress,
                WriteReport& report)
{
    report = WriteReport();
    ptxtext::output out;
    if (!out.open(path)) {
        report.error = writeError(errno);
        return false;
    }
    out.put(head, headSize);
    // commit() also drops the temporary file when an earlier write failed.
    if (!writeBlocks(out, blocks, encode, progress) || !out.commit()) {
        report.error = writeError(out.error());
        return false;
    }
    report.points = blocks.empty() ? 0 : blocks.back().endShown;
    return true;
}

std::string headerText(const std::string& name)
{
    std::string s = name;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return s;
}

}  // namespace ptxexport
