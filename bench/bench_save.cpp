// "Save labels" on a 2 M-point scan against reading the same label file back
// (the comparison load, which reads a label file and nothing else). Prints
// the best of five runs of each and their ratio.
#include "app/labelexport.h"
#include "classes/classify.h"
#include "scan/ptx.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double bestSeconds(int runs, const std::function<void()>& f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

}  // namespace

int main()
{
    constexpr int rows = 1000, cols = 2000;  // 2 M grid positions
    classify classes;
    classes.addClass("floor", 10, 200, 30, 1);
    classes.addClass("wall", 250, 0, 5, 2);
    classes.addClass("ceiling", 20, 40, 250, 3);
    classes.addClass("none", 160, 32, 240, -20);

    labelled_ptx scan;
    scan.rows = rows;
    scan.cols = cols;
    scan.pts.resize(static_cast<std::size_t>(rows) * cols);
    std::vector<int32_t> shown;
    shown.reserve(scan.pts.size());
    std::srand(7);
    for (std::size_t j = 0; j < scan.pts.size(); ++j) {
        point& p = scan.pts[j];
        if (std::rand() % 20 == 0)
            continue;  // one position in twenty without a return
        p.x = 1.0 + j % cols;
        p.y = 1.0 + j / cols;
        p.z = 1.5;
        p.valid = true;
        shown.push_back(static_cast<int32_t>(std::rand() % 4));
    }

    char tmpl[] = "/tmp/ptxlabel-bench-save-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    const std::string path = dir + "/labels.lbl";

    // The window keeps this beside its point set from the moment it loads.
    const ShownMap grid = validPositions(scan);
    std::string error;
    bool ok = true;
    const double save = bestSeconds(5, [&] {
        ok = ok && exportLabels(path, grid, shown.data(), static_cast<int>(shown.size()), classes,
                                std::nullopt, error);
    });
    if (!ok) {
        std::fprintf(stderr, "save failed: %s\n", error.c_str());
        return 1;
    }
    const double bytes = static_cast<double>(std::filesystem::file_size(path));

    std::fflush(stdout);
    const double read = bestSeconds(5, [&] {
        // compare() prints one line per call; it goes with the report.
        scan.compare(path);
    });
    std::printf("\n");
    std::filesystem::remove_all(dir);

    const double lines = static_cast<double>(scan.pts.size()) + 1;
    std::printf("grid positions: %zu, shown points: %zu, label file: %.1f MB\n", scan.pts.size(),
                shown.size(), bytes / 1e6);
    std::printf("save labels:     %8.1f ms  %7.1f M lines/s  %7.1f MB/s\n", save * 1e3, lines / save / 1e6,
                bytes / save / 1e6);
    std::printf("read label file: %8.1f ms  %7.1f M lines/s  %7.1f MB/s\n", read * 1e3, lines / read / 1e6,
                bytes / read / 1e6);
    std::printf("save time / read time: %.2f (target: at most 1)\n", save / read);
    return 0;
}
