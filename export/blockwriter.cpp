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

bool writeBlocks(ptxtext::output& out, const std::vector<GridBlock>& blocks,
                 const std::function<void(const GridBlock&, BlockBuffer&)>& encode, const Progress& progress)
{
    const int threads = ptxtext::machine_threads();
    std::vector<BlockBuffer> buffers(std::size_t(threads) + 1);
    const long long total = blocks.empty() ? 0 : blocks.back().endShown;
    std::mutex lock;
    std::condition_variable turn;
    std::size_t next = 0;  // the block whose bytes go out next
    std::atomic<bool> failed{out.error() != 0};
    // Blocks are handed out in index order and a worker takes its next only
    // after putting its last, so the block a worker waits for is held by a
    // running one: the wait ends.
    ptxtext::run_tasks(int(blocks.size()), threads, [&](int b, int worker) {
        BlockBuffer& buf = buffers[std::size_t(worker)];
        buf.clear();
        // A block that throws still takes its turn, or the next would wait for ever.
        std::exception_ptr thrown;
        try {
            if (!failed.load(std::memory_order_relaxed))
                encode(blocks[std::size_t(b)], buf);
        } catch (...) {
            thrown = std::current_exception();
            failed = true;
        }
        std::unique_lock<std::mutex> hold(lock);
        turn.wait(hold, [&] { return next == std::size_t(b); });
        if (!failed.load(std::memory_order_relaxed)) {
            out.put(buf.data(), buf.size());
            if (out.error() != 0)
                failed = true;
            else if (progress)
                progress(blocks[std::size_t(b)].endShown, total);
        }
        ++next;
        turn.notify_all();
        if (thrown)
            std::rethrow_exception(thrown);
    });
    return !failed && out.error() == 0;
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
