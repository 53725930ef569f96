// The real program given what would once abort it, freeze it or dump core:
// endless files, headers promising more than the machine holds (also under
// a cap on its address space), folders, a fifo nobody writes to whose load
// is cancelled, no display. Each ends with its line and its exit status.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using testsupport::TempDir;

struct Ran {
    int status = -1;     // exit status; -1 when it did not exit by itself
    int signal = 0;      // the signal that ended it
    std::string out, err;
};

struct Start {
    std::vector<std::string> args;
    rlim_t addressSpace = 0;          // a cap on the program's address space; 0: none
    std::vector<std::string> unset;   // environment variables it does not get
    std::function<void()> meanwhile;  // run while the program runs
};

Start with(std::vector<std::string> args, rlim_t cap = 0, std::function<void()> meanwhile = nullptr)
{
    Start s;
    s.args = std::move(args);
    s.addressSpace = cap;
    s.meanwhile = std::move(meanwhile);
    return s;
}

// Runs the program, ending it after a minute if it is still there.
Ran runProgram(const TempDir& dir, const Start& s)
{
    const std::string out = dir.file("stdout"), err = dir.file("stderr");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        bool keep = true;
        for (const std::string& u : s.unset)
            keep = keep && var.rfind(u + "=", 0) != 0;
        if (keep)
            env.push_back(var);
    }
    std::vector<char*> argv{const_cast<char*>(PTXLABEL_PROGRAM)}, envp;
    for (const std::string& a : s.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        if (s.addressSpace) {
            const rlimit cap{s.addressSpace, s.addressSpace};
            setrlimit(RLIMIT_AS, &cap);
        }
        dup2(outFd, 1);
        dup2(errFd, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ::close(outFd);
    ::close(errFd);
    Ran r;
    if (pid < 0)
        return r;
    if (s.meanwhile)
        s.meanwhile();
    int raw = 0;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
        ended = waitpid(pid, &raw, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
    } else if (WIFEXITED(raw)) {
        r.status = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        r.signal = WTERMSIG(raw);
    }
    r.out = testsupport::readFile(out);
    r.err = testsupport::readFile(err);
    return r;
}

// A sparse file that begins with a header promising rows x cols and is just
// long enough for them.
std::string sparseScan(const TempDir& d, const std::string& name, int rows, int cols)
{
    const std::string path = d.file(name);
    testsupport::writeFile(path, std::to_string(rows) + "\n" + std::to_string(cols) +
                                     "\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n");
    EXPECT_EQ(0, truncate(path.c_str(), off_t(rows) * cols * 8 + 4096));
    return path;
}

// Presses Escape in the window titled `title` once it shows.
void escapeIn(const std::string& title)
{
    const std::string cmd = "wid=$(timeout 30 xdotool search --sync --name '" + title +
                            "' | head -n 1) && xdotool windowfocus --sync \"$wid\" key Escape";
    EXPECT_EQ(0, std::system(cmd.c_str())) << "no window " << title;
}

TEST(ProgramOnHostileInput, EndsWithItsLineAndStatusNeverACrashOrAHang)
{
    TempDir dir;
    const std::string classes = testsupport::samplePath("classes.txt");
    const std::string scan = testsupport::samplePath("room.ptx");
    const std::string fifo = dir.file("fifo.ptx");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string huge = sparseScan(dir, "huge.ptx", 46340, 46340);
    const std::string big = sparseScan(dir, "big.ptx", 20000, 20000);
    constexpr rlim_t threeGb = rlim_t(3) << 30;
    const std::string out = dir.file("out.txt");
    struct Case {
        const char* name;
        Start start;
        int status;
        std::string says;    // part of standard error
        std::string prints;  // part of standard output
        bool capped = false;
    };
    const std::vector<Case> cases = {
        {"an endless file of zeros as the scan", with({"/dev/zero", classes}), 1,
         "/dev/zero: cannot read the PTX header: rows (line 1) is a token longer than 65536 bytes", ""},
        {"an endless file of zeros as the classes file", with({scan, "/dev/zero"}), 255, "",
         "classify: /dev/zero: record 1 (line 1): a token longer than 65536 bytes"},
        {"a folder as the scan", with({dir.path(), classes}), 1, dir.path() + " is a directory", ""},
        {"a folder as the classes file", with({scan, dir.path()}), 255, "",
         "classify: " + dir.path() + " is a directory"},
        {"a header promising more than the machine holds", with({huge, classes}), 1,
         "ptxlabel: not enough memory to open " + huge +
             " (46340 \u00d7 46340 positions need about 155 GB)\n",
         ""},
        {"the same exported without a display", with({"--export", "ply", huge, classes, dir.file("out.ply")}), 1,
         "ptxlabel: not enough memory to open " + huge +
             " (46340 \u00d7 46340 positions need about 155 GB)\n",
         ""},
        {"a header promising more than a capped address space holds", with({big, classes}, threeGb), 1,
         "ptxlabel: not enough memory to open " + big + " (20000 \u00d7 20000 positions need about 29 GB)\n", "",
         true},
        {"an endless file of zeros as the scan, capped", with({"/dev/zero", classes}, threeGb), 1,
         "rows (line 1) is a token longer than 65536 bytes", "", true},
        {"an endless file of zeros as the classes file, capped", with({scan, "/dev/zero"}, threeGb), 255, "",
         "a token longer than 65536 bytes", true},
        {"an endless file of zeros as the classes file of an export", with({"--export", "txt", scan, "/dev/zero", out}),
         1, "ptxlabel: classify: /dev/zero: record 1 (line 1): a token longer than 65536 bytes", ""},
        {"the same, capped", with({"--export", "txt", scan, "/dev/zero", out}, threeGb), 1,
         "a token longer than 65536 bytes", "", true},
        {"a folder as the classes file of an export", with({"--export", "txt", scan, dir.path(), out}), 1,
         "ptxlabel: cannot read classes file " + dir.path() + ": Is a directory\n", ""},
        {"a fifo nobody writes to, its load cancelled", with({fifo, classes}, 0, [] { escapeIn("Opening fifo.ptx"); }),
         1, "ptxlabel: opening scan " + fifo + " was cancelled\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef PTXLABEL_SANITIZED
        // The sanitizers' shadow memory alone is more than any cap.
        if (c.capped)
            continue;
#endif
        const Ran r = runProgram(dir, c.start);
        EXPECT_EQ(0, r.signal) << "ended by a signal: " << r.err;
        EXPECT_EQ(c.status, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
        EXPECT_NE(std::string::npos, r.out.find(c.prints)) << r.out;
    }
}

TEST(ProgramOnHostileInput, WithoutADisplayItSaysSoInOneLine)
{
    TempDir dir;
    Start s = with({testsupport::samplePath("room.ptx"), testsupport::samplePath("classes.txt")});
    s.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    const Ran r = runProgram(dir, s);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("ptxlabel: no display could be opened (DISPLAY is not set)\n", r.err);
    EXPECT_EQ("", r.out);
}

}  // namespace
