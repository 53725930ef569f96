// Small helpers shared by the benchmarks: a scratch folder, a clock, the
// spread of timings, the command line's options and scans, file sizes, and
// peak memory of a piece of work run in a child process.
#pragma once

#include "samples/roomgen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchutil {

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Best wall time of `runs` calls of f, in seconds.
// The load averages of the last 1, 5 and 15 minutes, as the kernel gives them.
inline std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " / " + five + " / " + fifteen;
}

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

// Min, median and max of a set of timings, in the unit they were taken in;
// zero for none.
struct Stats {
    double min = 0, median = 0, max = 0;
};

inline Stats statsOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? Stats{} : Stats{v.front(), v[v.size() / 2], v.back()};
}

// The wall times of `runs` calls of f, in seconds.
inline Stats timeRuns(int runs, const std::function<void()>& f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double t0 = now();
        f();
        t.push_back(now() - t0);
    }
    return statsOf(std::move(t));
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

// Reads "--NAME N" for each option given (a whole number, at least 1, into
// its place); the other arguments, in order.
inline std::vector<std::string> read_options(int argc, char** argv,
                                             std::initializer_list<std::pair<const char*, int*>> options)
{
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        bool taken = false;
        for (const auto& [name, value] : options)
            if (!taken && !std::strcmp(argv[i], name) && i + 1 < argc) {
                *value = std::max(1, std::atoi(argv[++i]));
                taken = true;
            }
        if (!taken)
            rest.emplace_back(argv[i]);
    }
    return rest;
}

// A scan and its labels.
struct scan_files {
    std::string scan, labels;
};

// One scan as the frame benchmarks name it: a file with ".lbl" in its name
// is the labels, any other the scan (the last of each wins). Without a scan,
// a generated rows x cols room with its labels.
inline scan_files scan_by_name(const std::vector<std::string>& files, const scratch& dir, int rows, int cols)
{
    scan_files f;
    for (const std::string& a : files)
        (a.find(".lbl") != std::string::npos ? f.labels : f.scan) = a;
    if (f.scan.empty()) {
        f.scan = generated_room(dir, rows, cols);
        f.labels = f.scan + ".lbl";
    }
    return f;
}

// The scan and its labels as the first and the second file named. Without
// a scan, a generated rows x cols room with its labels.
inline scan_files scan_then_labels(const std::vector<std::string>& files, const scratch& dir, int rows, int cols)
{
    scan_files f;
    f.scan = files.size() > 0 ? files[0] : generated_room(dir, rows, cols);
    f.labels = files.size() > 1 ? files[1] : files.empty() ? f.scan + ".lbl" : "";
    return f;
}

// Several scans, each followed by its labels where a ".lbl" file comes
// after it. Without a scan, a generated rows x cols room with its labels.
inline std::vector<scan_files> scans_with_labels(const std::vector<std::string>& files, const scratch& dir, int rows,
                                                 int cols)
{
    std::vector<scan_files> scans;
    for (const std::string& a : files) {
        if (a.find(".lbl") != std::string::npos && !scans.empty())
            scans.back().labels = a;
        else
            scans.push_back({a, ""});
    }
    if (scans.empty()) {
        const std::string scan = generated_room(dir, rows, cols);
        scans.push_back({scan, scan + ".lbl"});
    }
    return scans;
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
