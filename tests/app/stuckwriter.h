// Holds every autosave writer before it looks at its file, as a file system
// that stopped answering would, until let go (or a minute has passed).
#pragma once

#include <condition_variable>
#include <mutex>

class StuckFileSystem {
public:
    StuckFileSystem();
    ~StuckFileSystem();  // lets go
    StuckFileSystem(const StuckFileSystem&) = delete;
    StuckFileSystem& operator=(const StuckFileSystem&) = delete;

    bool held();
    // Blocks until a writer is held; false after 30 s without one.
    bool waitUntilHeld();
    void letGo();

private:
    std::mutex lock_;
    std::condition_variable moved_;
    bool held_ = false, free_ = false;
};

// Blocks until no autosave writer thread is alive; false after 30 s.
bool waitForNoWriter();
