// While a big export runs, a line on standard error every second saying how
// far it is, when standard error is a terminal (a log gets no such lines).
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace ptxexport {

class ProgressLine {
public:
    // what: the line's start ("exporting out.ply"); clock: seconds from any
    // start; shown: whether lines are printed at all.
    ProgressLine(std::string what, bool shown, std::function<double()> clock, std::FILE* to = stderr);
    // On a terminal, with the steady clock.
    explicit ProgressLine(std::string what);

    // "<what>: <done> of <total> points (P%)", or with no unit "<what>: P%".
    // Any thread may call it.
    void operator()(long long done, long long total, const char* unit = "points");

private:
    std::string what_;
    bool shown_;
    std::function<double()> clock_;
    std::FILE* to_;
    std::mutex lock_;
    double last_ = 0;
};

}  // namespace ptxexport
