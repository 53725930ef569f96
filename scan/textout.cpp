#include "scan/textout.h"

#include "scan/safefile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ptxtext {

namespace {

// The buffer starts small, so that short files (most label files written by
// tests and fuzzing) cost little, and doubles at every flush up to its full size.
constexpr std::size_t first_buffer_size = std::size_t(1) << 16;
constexpr std::size_t buffer_size = std::size_t(1) << 20;
constexpr std::size_t number_room = 330;  // "-" + 309 digits + "." + 6 digits, and some

}  // namespace

char* format_fixed6(char* p, double v)
{
    return std::to_chars(p, p + number_room, v, std::chars_format::fixed, 6).ptr;
}

output::~output()
{
    discard();
    delete[] buf_;
}

bool output::open(const std::string& target, named_by who)
{
    target_ = target;
    refusal_.clear();
    bool keep_mode = false;
    mode_t mode = 0;
    if (who == named_by::program) {
        refusal_ = not_replaceable(target);
        if (!refusal_.empty()) {
            errno = EEXIST;
            return false;
        }
    } else {
        // Write through a symbolic link to the file it names, and into
        // devices and fifos directly: renaming would replace them.
        struct stat st;
        if (stat(target.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                direct_ = true;
            } else {
                keep_mode = true;
                mode = st.st_mode & 07777;
                if (char* real = realpath(target.c_str(), nullptr)) {
                    target_ = real;
                    std::free(real);
                }
            }
        }
    }
    if (direct_) {
        // A fifo nobody reads would hold the open forever: ENXIO instead.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ >= 0)
            fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    } else {
        remove_stale_temporaries(target_);
        fd_ = create_temporary(temporary_stem(target_), temp_);
        if (fd_ >= 0 && keep_mode && fchmod(fd_, mode) != 0) {
            const int e = errno;
            discard();
            errno = e;
        }
    }
    if (fd_ < 0) {
        temp_.clear();
        return false;
    }
    buf_ = new char[first_buffer_size];
    cur_ = buf_;
    lim_ = buf_ + first_buffer_size;
    return true;
}

void output::write_out(const char* p, std::size_t n)
{
    const char* end = p + n;
    while (p < end && err_ == 0) {
        const ssize_t w = ::write(fd_, p, std::size_t(end - p));
        if (w > 0)
            p += w;
        else if (w < 0 && errno != EINTR)
            err_ = errno;
    }
}

void output::flush()
{
    const std::size_t size = std::size_t(lim_ - buf_);
    const bool filled = std::size_t(cur_ - buf_) * 2 > size;
    write_out(buf_, std::size_t(cur_ - buf_));
    if (filled && size < buffer_size) {
        delete[] buf_;
        buf_ = new char[size * 2];
        lim_ = buf_ + size * 2;
    }
    cur_ = buf_;
}

void output::put(const char* s, std::size_t n)
{
    // A block the size of the buffer or more goes out as it is: copying it
    // through the buffer would only cost time.
    if (n >= std::size_t(lim_ - buf_)) {
        flush();
        write_out(s, n);
        return;
    }
    while (n > 0) {
        if (cur_ == lim_)
            flush();
        const std::size_t k = std::min(n, std::size_t(lim_ - cur_));
        std::memcpy(cur_, s, k);
        cur_ += k;
        s += k;
        n -= k;
    }
}

void output::put_fixed6(double v)
{
    room(number_room);
    cur_ = format_fixed6(cur_, v);
}

void output::put_int(long long v)
{
    room(24);
    cur_ = std::to_chars(cur_, cur_ + 24, v).ptr;
}

bool output::commit(const std::atomic<bool>* cancel)
{
    if (fd_ < 0)
        return false;
    flush();
    if (err_ == 0 && !direct_ && fsync(fd_) != 0)
        err_ = errno;
    if (::close(fd_) != 0 && err_ == 0)
        err_ = errno;
    fd_ = -1;
    if (err_ == 0 && !direct_ && cancel && cancel->load())
        err_ = ECANCELED;
    if (err_ == 0 && !direct_ && std::rename(temp_.c_str(), target_.c_str()) != 0)
        err_ = errno;
    if (err_ != 0) {
        discard();
        errno = err_;
        return false;
    }
    temp_.clear();
    // The rename itself is only kept once the folder is on the disk; the
    // file is in place either way, so a folder that cannot be synced is no
    // failure of the write.
    if (!direct_)
        sync_folder_of(target_);
    return true;
}

void output::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace ptxtext
