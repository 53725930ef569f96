// Small helpers shared by the scan benchmarks: a scratch folder, a clock,
// file sizes, and peak memory of a piece of work run in a child process.
#pragma once

#include "samples/roomgen.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchutil {

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Best wall time of `runs` calls of f, in seconds.
inline double best_of(int runs, const std::function<void()>& f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double t0 = now();
        f();
        best = std::min(best, now() - t0);
    }
    return best;
}

inline long long file_size(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// A folder under TMPDIR (or /tmp), removed at exit of the scope.
class scratch {
public:
    scratch()
    {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ptxbench-XXXXXX";
        if (!mkdtemp(&tmpl[0])) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = tmpl;
    }
    ~scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// For a benchmark run without a scan: a generated rows x cols room scan in
// dir, with its full label file beside it (PATH.lbl).
inline std::string generated_room(const scratch& dir, int rows, int cols)
{
    const std::string path = dir.file("room.ptx");
    std::printf("generating a %d x %d room scan...\n", rows, cols);
    if (!roomgen::write_room_scan(path, rows, cols, roomgen::scan_kind::intensity) ||
        !roomgen::write_room_labels(path + ".lbl", rows, cols, roomgen::label_set::full)) {
        std::fprintf(stderr, "cannot write a scan into %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

// The kB value of a line of /proc/self/status ("VmRSS", "VmHWM").
inline long long status_kb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::atoll(line.c_str() + n + 1);
    return -1;
}

// Runs work in a fresh child process and returns the growth of its peak
// resident set over what it held before starting, in bytes.
inline long long peak_growth_bytes(const std::function<void()>& work)
{
    int fds[2];
    std::fflush(nullptr);
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const long long before = status_kb("VmRSS");
        work();
        const long long growth = (status_kb("VmHWM") - before) * 1024;
        if (write(fds[1], &growth, sizeof growth) != sizeof growth)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    long long growth = -1;
    if (read(fds[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return growth;
}

// Runs f with standard output sent to /dev/null (the readers print progress).
template <class F> void quietly(F f)
{
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
}

}  // namespace benchutil
