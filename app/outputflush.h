// Standard output to a file or pipe is block buffered, so the program's
// lines would wait in the buffer (and be lost if it is killed). This flushes
// it whenever the GUI thread goes idle (the end of every user action) and,
// from a small thread, every half second, so no line waits longer than that.
// Lines are still written in blocks, not one write per line.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class OutputFlusher {
public:
    OutputFlusher();   // starts flushing; needs the Qt application object
    ~OutputFlusher();  // flushes once more and stops
    OutputFlusher(const OutputFlusher&) = delete;
    OutputFlusher& operator=(const OutputFlusher&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};
