// Buffered output that replaces its target whole or not at all: the data go
// to a temporary file in the target's folder, which is renamed over the
// target only when everything was written and synced, and the folder is
// synced after the rename. Numbers are formatted like printf's "%lf" and
// "%d" in the C locale, whatever the process locale.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace ptxtext {

// Who named a target. A person choosing a file in a dialog may mean a link
// (the file it names is replaced), a device or a fifo (written in place).
// A name the program made itself (the recovery file) may hold a link or a
// fifo planted by someone else: only a regular file of this user is
// replaced there, anything else is left alone.
enum class named_by { person, program };

class output {
public:
    output() = default;
    ~output();  // drops the temporary file unless commit() succeeded
    output(const output&) = delete;
    output& operator=(const output&) = delete;

    // Creates the temporary file for target, after removing the ones a
    // killed save to it left. false: it cannot be created (errno is set), or
    // what stands at a program's target may not be replaced (refusal() says
    // why, errno is EEXIST).
    bool open(const std::string& target, named_by who = named_by::person);
    const std::string& refusal() const { return refusal_; }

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
    // write failed (errno of the first failure in error()), or when cancel
    // is given and set before the rename (ECANCELED); the target is then
    // untouched and the temporary file removed.
    bool commit(const std::atomic<bool>* cancel = nullptr);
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
    std::string refusal_;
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
