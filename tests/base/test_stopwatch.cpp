// The stopwatch counts from its start, and from its restart.
#include "base/stopwatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(Stopwatch, CountsAtLeastTheTimeSinceItsStart)
{
    const ptxtext::stopwatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double first = watch.seconds();
    // sleep_for blocks for at least the time given, so only a lower bound holds; a busy machine
    // may sleep much longer.
    EXPECT_GE(first, 0.020);
    EXPECT_GE(watch.seconds(), first) << "the clock never runs back";
}

TEST(Stopwatch, RestartCountsFromTheRestart)
{
    ptxtext::stopwatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Started before the restart and read after it, this watch gives an upper bound that holds
    // however the thread is scheduled.
    const ptxtext::stopwatch sinceRestart;
    watch.restart();
    const double restarted = watch.seconds();
    EXPECT_GE(restarted, 0.0);
    EXPECT_LE(restarted, sinceRestart.seconds()) << "the restart came after the second watch's start";
}

}  // namespace
