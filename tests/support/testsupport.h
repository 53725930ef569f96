// Helpers shared by every test executable.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Captures what the code under test writes to a file descriptor (stdout or
// stderr), at the descriptor level, so printf, puts, fprintf and iostreams
// are all seen. The capture ends at finish() or destruction. A test failure
// reported meanwhile is printed to the real standard output all the same.
class Capture {
public:
    explicit Capture(int fd);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::string finish();

    // Where fd wrote before the outermost capture of it still running (fd
    // itself when none is).
    static int realDescriptor(int fd);

private:
    int fd_;
    int saved_ = -1;
    std::string path_;
    bool done_ = false;
};

// A fresh folder under the system temporary directory, removed with its
// contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string sourceDir();                 // the project's root folder
std::string samplePath(const std::string& name);   // a file of samples/
// A file of the real scans kept in tests/data/real-scans (with their licences
// and a README table of what each holds). A missing folder or file fails the
// calling test, naming the path looked for.
std::string realScanPath(const std::string& name);
std::string realScanIn(const std::string& folder, const std::string& name);
std::string realScanFolder();

// Runs f while the process may write files of at most bytes bytes: larger
// writes fail part-way with EFBIG, as on a full disk, instead of raising
// SIGXFSZ.
void underFileSizeLimit(long bytes, const std::function<void()>& f);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> folderEntries(const std::string& folder);

// How a shell command ended: its exit status (-1 when it did not exit) and
// what it wrote to standard output and error.
struct Outcome {
    int status = -1;
    std::string out, err;
};
// Runs commandLine through the shell, its output kept in files of dir.
Outcome runShell(const TempDir& dir, const std::string& commandLine);

}  // namespace testsupport
