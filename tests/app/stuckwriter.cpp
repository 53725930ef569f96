/*
 * Holds writer threads in the hook that AutosaveWriter runs before a write, using one mutex and
 * condition variable for both signals: a writer has arrived, and writers may go on.
 */
#include "tests/app/stuckwriter.h"

#include "app/autosavewriter.h"

#include <chrono>
#include <thread>

StuckFileSystem::StuckFileSystem()
{
    AutosaveWriter::setBeforeWrite([this] {
        std::unique_lock<std::mutex> hold(lock_);
        held_ = true;
        moved_.notify_all();
        // Waiting gives up lock_, so held() and letGo() can run; free_ is not reset, so writers
        // arriving later pass straight through.
        moved_.wait_for(hold, std::chrono::seconds(60), [this] { return free_; });
    });
}

StuckFileSystem::~StuckFileSystem()
{
    letGo();
    AutosaveWriter::setBeforeWrite(nullptr);
}

bool StuckFileSystem::held()
{
    std::lock_guard<std::mutex> hold(lock_);
    return held_;
}

bool StuckFileSystem::waitUntilHeld()
{
    std::unique_lock<std::mutex> hold(lock_);
    return moved_.wait_for(hold, std::chrono::seconds(30), [this] { return held_; });
}

void StuckFileSystem::letGo()
{
    std::lock_guard<std::mutex> hold(lock_);
    free_ = true;
    moved_.notify_all();
}

bool waitForNoWriter()
{
    for (int i = 0; i < 3000 && AutosaveWriter::threadsAlive() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return AutosaveWriter::threadsAlive() == 0;
}
