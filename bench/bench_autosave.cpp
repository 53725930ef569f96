// The autosave of a scan of 30 M grid positions (or 100 M: bench_autosave
// 100M): how long labelling stops while the
// labels are taken (the copy on the GUI thread), against one plain memcpy of
// the same class indices, and how long the background write then takes
// against "Save labels" writing the same file on the GUI thread.
#include "app/autosavewriter.h"
#include "app/labelexport.h"
#include "bench/bench_scan_util.h"
#include "classes/classify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    // 5000 x 6000 grid positions, or 10000 x 10000.
    const bool big = argc > 1 && std::strcmp(argv[1], "100M") == 0;
    const std::size_t rows = big ? 10000 : 5000, cols = big ? 10000 : 6000;
    std::printf("%zu x %zu grid positions\n", rows, cols);
    std::vector<bool> flags(rows * cols, true);
    for (std::size_t j = 0; j < flags.size(); j += 20)
        flags[j] = false;  // one position in twenty without a return
    const ShownMap grid(int(rows), int(cols), flags);
    std::vector<int32_t> cls(static_cast<std::size_t>(grid.points()));
    for (std::size_t k = 0; k < cls.size(); ++k)
        cls[k] = static_cast<int32_t>((k / 1000) % 4);
    classify classes;
    classes.addClass("floor", 10, 200, 30, 1);
    classes.addClass("wall", 250, 0, 5, 2);
    classes.addClass("ceiling", 20, 40, 250, 3);
    classes.addClass("none", 160, 32, 240, -20);
    const std::vector<int> ids = {1, 2, 3, -20};

    benchutil::scratch dir;
    const std::string path = dir.file("scan.ptx.autosave.lbl");
    std::vector<int32_t> plain(cls.size());
    AutosaveWriter writer;

    // The first autosave of a session: the room for the copy is made when
    // labelling begins (prepare), not while labelling waits.
    writer.prepare(cls.size());
    writer.wait();
    double t0 = benchutil::now();
    writer.start(path, grid, cls.data(), grid.points(), ids);
    const double first = benchutil::now() - t0;
    writer.wait();

    const int runs = 7;
    std::vector<double> take, copy, write;
    for (int r = 0; r < runs; ++r) {
        t0 = benchutil::now();
        std::memcpy(plain.data(), cls.data(), cls.size() * sizeof(int32_t));
        copy.push_back(benchutil::now() - t0);

        t0 = benchutil::now();
        writer.start(path, grid, cls.data(), grid.points(), ids);
        take.push_back(benchutil::now() - t0);
        writer.wait();
        write.push_back(benchutil::now() - t0);
    }
    std::string error;
    const double save = benchutil::best_of(3, [&] {
        exportLabels(dir.file("saved.lbl"), grid, cls.data(), grid.points(), classes, std::nullopt, error);
    });
    const bool same = benchutil::file_size(path) == benchutil::file_size(dir.file("saved.lbl"));

    auto minOf = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("grid positions: %zu, shown points: %d, threads: %u\n", grid.positions(), grid.points(),
                std::thread::hardware_concurrency());
    std::printf("labels taken (GUI thread):  min %6.1f ms  median %6.1f ms  (first of the session %.1f ms)\n",
                minOf(take) * 1e3, median(take) * 1e3, first * 1e3);
    std::printf("plain memcpy of the same:   min %6.1f ms  median %6.1f ms  (taken / memcpy: %.2f)\n",
                minOf(copy) * 1e3, median(copy) * 1e3, median(take) / median(copy));
    std::printf("background write:           min %6.1f ms  median %6.1f ms\n", minOf(write) * 1e3,
                median(write) * 1e3);
    std::printf("Save labels, same file:     best %6.1f ms  (same size: %s)\n", save * 1e3, same ? "yes" : "NO");
    return same ? 0 : 1;
}
