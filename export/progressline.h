// While a big export runs, a line on standard error every second saying how
// far it is, when standard error is a terminal (a log gets no such lines).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace ptxexport {

class ProgressLine {
public:
    // clock: seconds from any start; shown: whether lines are printed at all.
    ProgressLine(std::string path, bool shown, std::function<double()> clock, std::FILE* to = stderr);
    // On a terminal, with the steady clock.
    explicit ProgressLine(std::string path);

    void operator()(long long done, long long total);

private:
    std::string path_;
    bool shown_;
    std::function<double()> clock_;
    std::FILE* to_;
    double last_ = 0;
};

}  // namespace ptxexport
