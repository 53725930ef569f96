// Buffered output that replaces its target whole or not at all: the data go
// to a temporary file in the target's folder, which is renamed over the
// target only when everything was written and synced. Numbers are formatted
// like printf's "%lf" and "%d" in the C locale, whatever the process locale.
#pragma once

#include <cstddef>
#include <string>

namespace ptxtext {

class output {
public:
    output() = default;
    ~output();  // drops the temporary file unless commit() succeeded
    output(const output&) = delete;
    output& operator=(const output&) = delete;

    // Creates the temporary file for target. false: it cannot be created
    // (errno is set).
    bool open(const std::string& target);

    void put(const char* s, std::size_t n);
    void put(char c)
    {
        if (cur_ == lim_)
            flush();
        *cur_++ = c;
    }
    void put_fixed6(double v);  // "%lf"
    void put_int(long long v);  // "%d"

    // Writes what is left, syncs and renames over the target. false when any
    // write failed (errno of the first failure in error()); the target is then
    // untouched and the temporary file removed.
    bool commit();
    int error() const { return err_; }

private:
    void flush();
    void write_out(const char* p, std::size_t n);
    void room(std::size_t n)
    {
        if (std::size_t(lim_ - cur_) < n)
            flush();
    }
    void discard();

    int fd_ = -1;
    std::string target_;
    std::string temp_;
    bool direct_ = false;  // target is a device or fifo: written in place
    char* buf_ = nullptr;
    char* cur_ = nullptr;
    char* lim_ = nullptr;
    int err_ = 0;
};

// The characters printf("%lf") gives for v, written to p; returns the end.
// p needs room for 330 characters.
char* format_fixed6(char* p, double v);

}  // namespace ptxtext
