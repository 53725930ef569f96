// Seconds since a start on the steady clock, for the times the program
// reports about its own work (an index build, a visible set, an upload).
#pragma once

#include <chrono>

namespace ptxtext {

class stopwatch {
public:
    stopwatch() : start_(clock::now()) {}
    void restart() { start_ = clock::now(); }
    double seconds() const { return std::chrono::duration<double>(clock::now() - start_).count(); }

private:
    using clock = std::chrono::steady_clock;
    clock::time_point start_;
};

}  // namespace ptxtext
