/*
 * Prints progress lines at most once a second; calls in between are dropped, so a final 100% may
 * never appear. A mutex guards the clock reading, the time of the last line and the printing.
 */
#include "export/progressline.h"

#include <chrono>
#include <unistd.h>

namespace ptxexport {

ProgressLine::ProgressLine(std::string what, bool shown, std::function<double()> clock, std::FILE* to)
    : what_(std::move(what)), shown_(shown), clock_(std::move(clock)), to_(to)
{
    // Counting from construction keeps an export shorter than a second silent.
    if (shown_)
        last_ = clock_();
}

ProgressLine::ProgressLine(std::string what)
    : ProgressLine(std::move(what), isatty(STDERR_FILENO) == 1, [] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      })
{
}

void ProgressLine::operator()(long long done, long long total, const char* unit)
{
    if (!shown_ || total <= 0)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    const double now = clock_();
    if (now - last_ < 1.0)
        return;
    last_ = now;
    // Truncated: 2 of 3 gives 66.
    const int percent = static_cast<int>(done * 100 / total);
    if (unit)
        std::fprintf(to_, "%s: %lld of %lld %s (%d%%)\n", what_.c_str(), done, total, unit, percent);
    else
        std::fprintf(to_, "%s: %d%%\n", what_.c_str(), percent);
    std::fflush(to_);
}

}  // namespace ptxexport
