/*
 * Gives tests captured output, scratch folders, file access, shell runs and a file size limit. A
 * Capture points a descriptor at a temporary file, joins a shared list of running captures, and on
 * finish puts the descriptor back and returns the file's text. A Google Test listener consults
 * that list so that failures reported meanwhile still get printed. Captures of one descriptor have
 * to end innermost first, since each restores what it found.
 */
#include "tests/support/testsupport.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// Buffered text goes wherever the descriptor points when it is flushed, so this has to run before
// each switch.
static void flushAll()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

namespace {

// Captures under way, innermost last.
std::vector<Capture*>& active()
{
    static std::vector<Capture*> captures;
    return captures;
}

// Google Test prints a failure to standard output the moment it happens: in
// a capture of it, the message would go into the captured text and be lost
// with it. This prints it to where standard output went before.
class FailureEcho : public testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const testing::TestPartResult& r) override
    {
        if (!r.failed())
            return;
        // With no capture of standard output this is 1 itself: Google Test's own message is
        // visible then, and an echo would repeat it.
        const int out = Capture::realDescriptor(1);
        if (out == 1)
            return;
        std::string text = std::string(r.file_name() ? r.file_name() : "unknown file") + ":" +
                           std::to_string(r.line_number()) + ": Failure (printed while output was captured)\n" +
                           r.message() + "\n";
        // write bypasses the stdio buffers, which would end in the capture, and may take only part
        // of the text, so the loop sends the rest.
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = write(out, text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
    }
};

}  // namespace

int Capture::realDescriptor(int fd)
{
    // The list starts with the outermost capture: if that one saved the real output as 5 and an
    // inner one saved the outer's file as 6, this returns 5.
    for (const Capture* c : active())
        if (c->fd_ == fd && !c->done_)
            return c->saved_;
    return fd;
}

Capture::Capture(int fd) : fd_(fd)
{
    // One listener serves all captures; a second would echo each failure twice. Google Test takes
    // ownership of it.
    static bool echoing = false;
    if (!echoing) {
        echoing = true;
        testing::UnitTest::GetInstance()->listeners().Append(new FailureEcho);
    }
    char tmpl[] = "/tmp/ptxlabel-capture-XXXXXX";
    int tmp = mkstemp(tmpl);
    if (tmp < 0)
        throw std::runtime_error("cannot create capture file");
    path_ = tmpl;
    flushAll();
    saved_ = dup(fd_);
    dup2(tmp, fd_);
    close(tmp);
    active().push_back(this);
}

std::string Capture::finish()
{
    // Lets the destructor run after an explicit finish without restoring twice; a second call
    // returns empty text.
    if (done_)
        return {};
    done_ = true;
    flushAll();
    dup2(saved_, fd_);
    close(saved_);
    active().erase(std::remove(active().begin(), active().end(), this), active().end());
    std::string text = readFile(path_);
    unlink(path_.c_str());
    return text;
}

Capture::~Capture() { finish(); }

TempDir::TempDir()
{
    char tmpl[] = "/tmp/ptxlabel-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("cannot create temporary folder");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string sourceDir() { return PTXLABEL_SOURCE_DIR; }
std::string samplePath(const std::string& name) { return sourceDir() + "/samples/" + name; }
std::string realScanPath(const std::string& name) { return realScanIn(PTXLABEL_REAL_SCANS, name); }

std::string realScanIn(const std::string& folder, const std::string& name)
{
    const std::string path = folder + "/" + name;
    // A missing scan is a non-fatal failure: the test goes on and gets the path anyway.
    if (!fs::is_directory(folder))
        ADD_FAILURE() << "real-scan folder not found: " << folder;
    else if (!fs::exists(path))
        ADD_FAILURE() << "real scan not found: " << path;
    return path;
}
std::string realScanFolder() { return PTXLABEL_REAL_SCANS; }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a missing folder gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Outcome runShell(const TempDir& dir, const std::string& commandLine)
{
    const std::string out = dir.file("stdout"), err = dir.file("stderr");
    const std::string cmd = commandLine + " >" + out + " 2>" + err;
    const int raw = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

void underFileSizeLimit(long bytes, const std::function<void()>& f)
{
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit drops, because an unprivileged process could not raise a lowered hard
    // limit again afterwards.
    small.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &small);
    f();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

}  // namespace testsupport
