// Export of the shown points to PLY, LAS and text against the label file's
// writer ("Save labels") on the same points in the same run:
//   1. 30 M shown points held in memory as the window holds them (records,
//      the shown map, class indices), each format written to the scratch
//      folder (TMPDIR, or /tmp; run with TMPDIR=/dev/shm for the writers'
//      own cost without the disk); the growth of peak memory per export;
//   2. with a scan given (bench_export [--runs N] SCAN.ptx, labels in SCAN.ptx.lbl),
//      the headless program from start to exit against loading the same
//      scan in this process.
// Prints min and median of several runs, their ratios, cores and load.
#include "app/labelexport.h"
#include "bench/bench_scan_util.h"
#include "base/parallel.h"
#include "classes/classify.h"
#include "export/exportformat.h"
#include "export/shownpoints.h"
#include "scan/ptx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using Times = benchutil::Stats;
using benchutil::timeRuns;

// Growth of this process's peak resident set over what it holds now, while
// work runs (its threads included): freed heap memory goes back to the
// system and the kernel's high-water mark is reset first. -1 where the mark
// cannot be reset.
long long peakGrowth(const std::function<void()>& work)
{
    malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush())
            return -1;
    }
    const long long before = benchutil::status_kb("VmRSS");
    work();
    return (benchutil::status_kb("VmHWM") - before) * 1024;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

void inMemory(int runs)
{
    // 5000 x 6100 positions, one in sixty without a return: about 30 M shown.
    constexpr int rows = 5000, cols = 6100;
    classify classes;
    const char* names[] = {"floor", "wall", "ceiling", "table", "chair", "cabinet", "lamp"};
    for (int i = 0; i < 7; ++i)
        classes.addClass(names[i], 100, 100, 100, i + 1);
    classes.addClass("none", 160, 32, 240, -20);

    std::printf("generating %d x %d positions in memory...\n", rows, cols);
    ptx_master scan;
    scan.rows = rows;
    scan.cols = cols;
    scan.pts.reset_zeroed(std::size_t(rows) * cols);
    std::vector<bool> flags(scan.pts.size(), false);
    std::vector<int32_t> classIdx;
    classIdx.reserve(scan.pts.size());
    std::mt19937 rnd(5);
    for (std::size_t i = 0; i < scan.pts.size(); ++i) {
        if (rnd() % 60 == 0)
            continue;
        point& p = scan.pts[i];
        // A georeferenced room: a few metres across, far from the origin.
        p.x = 637012.0 + 0.001 * double(i % cols) + 1e-5 * (rnd() % 100);
        p.y = 849028.0 + 0.002 * double(i / cols);
        p.z = 431.0 + std::sin(double(i % 997)) * 2;
        p.valid = true;
        p.kind_value = float(rnd() % 1000) / 1000.0f;
        flags[i] = true;
        classIdx.push_back(int32_t(rnd() % 8));
    }
    const ShownMap grid(rows, cols, flags);
    const ptxexport::ShownPoints shown =
        ptxexport::describeShown(scan, grid, classIdx.data(), grid.points(), classes);
    std::printf("shown points: %d of %zu positions; scan records %.0f MB, class indices %.0f MB\n", grid.points(),
                scan.pts.size(), scan.pts.size() * sizeof(point) / 1e6, classIdx.size() * 4 / 1e6);

    benchutil::scratch dir;
    std::vector<int> ids(classes.ids.begin(), classes.ids.end());
    const std::string lbl = dir.file("labels.lbl");
    std::string error;
    auto saveLabels = [&] {
        if (!writeLabelFile(lbl, grid, classIdx.data(), grid.points(), ids, error)) {
            std::fprintf(stderr, "label file: %s\n", error.c_str());
            std::exit(1);
        }
    };
    const long long refMem = peakGrowth(saveLabels);
    const Times ref = timeRuns(runs, saveLabels);
    const long long refBytes = benchutil::file_size(lbl);
    std::remove(lbl.c_str());
    std::printf("\n%-26s %9s %9s %8s %9s %10s %9s\n", "writer", "min ms", "median ms", "ratio", "MB", "MB/s", "peak +MB");
    std::printf("%-26s %9.0f %9.0f %8s %9.0f %10.0f %9.1f\n", "label file (reference)", ref.min * 1e3,
                ref.median * 1e3, "1.00", refBytes / 1e6, refBytes / ref.min / 1e6, refMem / 1e6);

    using ptxexport::Format;
    for (Format f : {Format::Ply, Format::Las, Format::Text}) {
        const std::string path = dir.file(std::string("out") + ptxexport::extension(f));
        auto write = [&] {
            ptxexport::WriteReport report;
            benchutil::quietly([&] {
                // The LAS note about "none" goes to stderr once per run.
                std::fflush(stderr);
                const int saved = dup(2);
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
                close(null);
                const bool ok = ptxexport::writeExport(f, path, shown, report);
                dup2(saved, 2);
                close(saved);
                if (!ok) {
                    std::fprintf(stderr, "%s: %s\n", path.c_str(), report.error.c_str());
                    std::exit(1);
                }
            });
        };
        const long long mem = peakGrowth(write);
        const Times t = timeRuns(runs, write);
        const long long bytes = benchutil::file_size(path);
        std::remove(path.c_str());
        std::printf("%-26s %9.0f %9.0f %8.2f %9.0f %10.0f %9.1f\n", ptxexport::formatName(f), t.min * 1e3,
                    t.median * 1e3, t.min / ref.min, bytes / 1e6, bytes / t.min / 1e6, mem / 1e6);
        // The same into /dev/null: the encoding on all cores and the
        // handing over of the bytes, without a file system.
        ptxexport::WriteReport report;
        const Times null = timeRuns(runs, [&] { ptxexport::writeExport(f, "/dev/null", shown, report); });
        std::printf("%-26s %9.0f %9.0f %8.2f\n", (std::string("  ") + ptxexport::formatName(f) + " to /dev/null").c_str(),
                    null.min * 1e3, null.median * 1e3, null.min / ref.min);
    }
    std::printf("targets: PLY and LAS of 30 M shown points <= 2000 ms, peak growth <= 64 MB\n");
}

void headless(const std::string& scanPath, int runs)
{
    const std::string labels = scanPath + ".lbl";
    const std::string classesPath = std::string(PTXLABEL_SOURCE_DIR) + "/samples/classes.txt";
    benchutil::scratch dir;
    std::printf("\nheadless export of %s (labels %s), %lld positions\n", scanPath.c_str(), labels.c_str(),
                static_cast<long long>(ptx_master::get_npts(scanPath)));
    // Reference: loading the same scan and its labels in this process and
    // walking its shown points, which the export cannot do without.
    classify classes;
    benchutil::quietly([&] { classes.loadClasses(classesPath); });
    const Times load = timeRuns(runs, [&] {
        benchutil::quietly([&] {
            std::unique_ptr<ptx_master> scan(ptx_master::openptx(scanPath.c_str(), labels.c_str()));
            if (!scan || !scan->loaded)
                std::exit(1);
            ptxexport::ScanPoints shown(*scan, classes);
        });
    });
    std::printf("%-34s %9s %9s %8s\n", "", "min ms", "median ms", "ratio");
    std::printf("%-34s %9.0f %9.0f %8s\n", "load and walk in process (reference)", load.min * 1e3, load.median * 1e3,
                "1.00");
    for (const char* f : {"ply", "las"}) {
        const std::string out = dir.file(std::string("out.") + f);
        const std::string cmd = std::string(PTXLABEL_PROGRAM) + " --export " + f + " " + scanPath + " " + classesPath +
                                " " + labels + " " + out + " >/dev/null 2>&1";
        const Times t = timeRuns(runs, [&] {
            const int st = std::system(cmd.c_str());
            if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
                std::fprintf(stderr, "failed: %s\n", cmd.c_str());
                std::exit(1);
            }
        });
        std::printf("%-34s %9.0f %9.0f %8.2f\n", (std::string("ptxlabel --export ") + f + ", start to exit").c_str(),
                    t.min * 1e3, t.median * 1e3, t.min / load.min);
    }
    std::printf("target: a 10 M-position scan start to exit <= 3000 ms\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // bench_export [--runs N] [SCAN.ptx]
    int runs = 5;
    int arg = 1;
    if (argc > 2 && std::string(argv[1]) == "--runs") {
        runs = std::max(1, std::atoi(argv[2]));
        arg = 3;
    }
    std::printf("cores: %d, load average: %s, runs: %d\n", ptxtext::machine_threads(), loadAverage().c_str(), runs);
    inMemory(runs);
    if (argc > arg)
        headless(argv[arg], runs);
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
