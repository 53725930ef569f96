#include "export/progressline.h"

#include <chrono>
#include <unistd.h>

namespace ptxexport {

ProgressLine::ProgressLine(std::string path, bool shown, std::function<double()> clock, std::FILE* to)
    : path_(std::move(path)), shown_(shown), clock_(std::move(clock)), to_(to)
{
    if (shown_)
        last_ = clock_();
}

ProgressLine::ProgressLine(std::string path)
    : ProgressLine(std::move(path), isatty(STDERR_FILENO) == 1, [] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      })
{
}

void ProgressLine::operator()(long long done, long long total)
{
    if (!shown_ || total <= 0)
        return;
    const double now = clock_();
    if (now - last_ < 1.0)
        return;
    last_ = now;
    std::fprintf(to_, "exporting %s: %lld of %lld points (%d%%)\n", path_.c_str(), done, total,
                 static_cast<int>(done * 100 / total));
    std::fflush(to_);
}

}  // namespace ptxexport
