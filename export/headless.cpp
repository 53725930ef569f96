/*
 * Runs an export from the command line: checks the arguments, refuses an output that would replace
 * an input, loads classes, scan and labels, then writes the chosen format. Loading happens in a
 * block that sends standard output to standard error, which keeps the readers' messages apart from
 * the result line printed at the end. runExport reads argv by fixed positions, counting on
 * "--export" being argv[1], which exportRequested tests.
 */
#include "export/headless.h"

#include "classes/classify.h"
#include "export/exportformat.h"
#include "export/progressline.h"
#include "export/shownpoints.h"
#include "scan/parread.h"
#include "scan/ptx.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ptxexport {

namespace {

int usage(const char* program)
{
    std::printf("Usage: %s --export ply|las|txt a.ptx classes [a.lbl] out\n", program);
    return 1;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "ptxlabel: %s\n", message.c_str());
    return 1;
}

// What the readers print goes to standard error while this lives.
class ChatterToStderr {
public:
    ChatterToStderr()
    {
        // Text already buffered belongs to the real standard output and must leave before the
        // descriptor changes.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        // If dup failed there would be no way back, so standard output is then left alone.
        if (saved_ >= 0)
            dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~ChatterToStderr()
    {
        // Flushed while the descriptor still leads to standard error; later, the buffered chatter
        // would land in the real output.
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor twice.
    ChatterToStderr(const ChatterToStderr&) = delete;
    ChatterToStderr& operator=(const ChatterToStderr&) = delete;

private:
    int saved_ = -1;
};

// Only s is lowered, so end must be given in lower case.
bool endsWith(const std::string& s, const char* end)
{
    const std::size_t n = std::strlen(end);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != end[i])
            return false;
    return true;
}

// Device and inode identify the file, so links and other spellings of a path match too. False when
// either file does not exist, as with a new output.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

bool exportRequested(int argc, char** argv) { return argc > 1 && std::strcmp(argv[1], "--export") == 0; }

int runExport(int argc, char** argv)
{
    // The count includes the program and "--export": 6 without a label file, 7 with one.
    if (argc != 6 && argc != 7)
        return usage(argv[0]);
    const std::optional<Format> format = formatNamed(argv[2]);
    if (!format)
        return usage(argv[0]);
    const std::string scanPath = argv[3], classesPath = argv[4];
    const char* labelPath = argc == 7 ? argv[5] : nullptr;
    const std::string outPath = argv[argc - 1];
    // A forgotten OUT makes the label file the output: the program's own
    // inputs are never replaced.
    for (const std::string& in : {scanPath, classesPath, scanPath + ".lbl", std::string(labelPath ? labelPath : "")})
        if (!in.empty() && sameFile(in, outPath))
            return fail("will not export to " + outPath + ": it is one of the files the export reads");
    // Catches names sameFile cannot, since a file not yet there matches nothing.
    if (endsWith(outPath, ".ptx") || endsWith(outPath, ".lbl"))
        return fail("will not export to " + outPath + ": that is the name of a scan or label file");

    // The order matters for destruction: shown is built from scan and classes and so goes first.
    classify classes;
    std::unique_ptr<ptx_master> scan;
    std::unique_ptr<ScanPoints> shown;
    {
        ChatterToStderr chatter;
        // Read as it goes, as the window reads it: a token longer than 64 KB
        // is malformed, so no file (not even /dev/zero) makes it read more.
        std::string error;
        try {
            if (!classes.readClassesFile(classesPath, error))
                return fail(error);
        } catch (const std::bad_alloc&) {
            return fail(not_enough_memory(classesPath));
        }
        // Adds the class that getIdxById falls back to, with the -20 that classIdOf also uses for
        // no class.
        if (classes.getIdxByName("none") == -1)
            classes.addClass("none", 160, 32, 240, -20);
        // A label file that cannot be opened would read as all "none".
        if (labelPath) {
            std::FILE* f = std::fopen(labelPath, "rb");
            if (!f)
                return fail("cannot read label file " + std::string(labelPath) + ": " + std::strerror(errno));
            std::fclose(f);
        }
        // The readers report the share of the text they have parsed.
        ptxtext::read_progress read;
        ProgressLine reading("reading " + scanPath);
        read.after_chunk = [&] { reading(read.done.load(), read.total.load(), nullptr); };
        ptxtext::progress_scope scope(read);
        try {
            scan.reset(ptx_master::openptx(scanPath.c_str(), labelPath));
            if (!scan || !scan->loaded)
                return fail("cannot export scan " + scanPath + ": the file could not be read");
            shown = std::make_unique<ScanPoints>(*scan, classes);
        } catch (const scan_memory_error& e) {
            return fail(not_enough_memory(scanPath, e.rows, e.cols));
        } catch (const std::bad_alloc&) {
            // The memory may run out before scan is set, hence the zeros.
            return fail(not_enough_memory(scanPath, scan ? scan->rows : 0, scan ? scan->cols : 0));
        }
    }
    WriteReport report;
    ProgressLine progress("exporting " + outPath);
    // std::ref makes the writer call this very object instead of a copy of it.
    if (!writeExport(*format, outPath, shown->points(), report, std::ref(progress)))
        return fail("could not export to " + outPath + ": " + report.error + "; nothing was written");
    std::printf("exported %lld %s to %s as %s\n", report.points, report.points == 1 ? "point" : "points",
                outPath.c_str(), formatName(*format));
    std::fflush(stdout);
    return 0;
}

}  // namespace ptxexport
