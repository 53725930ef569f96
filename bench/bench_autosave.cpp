// The autosave of a scan of 30 M grid positions (or 100 M: bench_autosave
// 100M): how long labelling stops while the labels are taken on the GUI
// thread, twenty strokes of 10 000 points after the last autosave, the kept
// copy brought up to date with what they wrote; against, in the same run,
// the labels copied whole as before (and one plain memcpy of them); and how
// long the background write then takes against "Save labels" writing the
// same file on the GUI thread. The file written is checked against it.
#include "app/autosavewriter.h"
#include "app/labelexport.h"
#include "bench/bench_scan_util.h"
#include "classes/classify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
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
    AutosaveWriter writer, whole;
    std::vector<int32_t> copyA = cls, copyB = cls;  // the old method's: another array each time

    // The first autosave of a session: the copy is taken on the writing
    // thread when labelling begins (prepare), not while labelling waits.
    writer.prepare(cls.size(), cls.data());
    writer.wait();
    double t0 = benchutil::now();
    writer.start(path, grid, cls.data(), grid.points(), ids);
    const double first = benchutil::now() - t0;
    writer.wait();

    const int runs = 7;
    std::vector<double> take, old, copy, write;
    for (int r = 0; r < runs; ++r) {
        // Twenty strokes since the last autosave.
        DirtySpans written;
        written.setLimit(static_cast<int64_t>(cls.size() / 8 + 1));
        for (int stroke = 0; stroke < 20; ++stroke) {
            const std::size_t at = (static_cast<std::size_t>(r * 20 + stroke) * 7919 * 1000) % (cls.size() - 10000);
            for (std::size_t k = at; k < at + 10000; ++k) {
                cls[k] = static_cast<int32_t>((cls[k] + 1) % 4);
                written.add(static_cast<int32_t>(k));
            }
        }
        writer.classesWritten(written);
        t0 = benchutil::now();
        std::memcpy(plain.data(), cls.data(), cls.size() * sizeof(int32_t));
        copy.push_back(benchutil::now() - t0);

        t0 = benchutil::now();
        const bool started = writer.start(path, grid, cls.data(), grid.points(), ids);
        take.push_back(benchutil::now() - t0);
        writer.wait();
        write.push_back(benchutil::now() - t0);

        std::vector<int32_t>& other = r % 2 ? copyA : copyB;
        t0 = benchutil::now();
        const bool startedWhole = whole.start(dir.file("whole.lbl"), grid, other.data(), grid.points(), ids);
        old.push_back(benchutil::now() - t0);
        whole.cancel();
        if (!started || !startedWhole) {
            std::printf("an autosave did not start: a write was still running\n");
            return 1;
        }
    }
    std::string error;
    const double save = benchutil::best_of(3, [&] {
        exportLabels(dir.file("saved.lbl"), grid, cls.data(), grid.points(), classes, std::nullopt, error);
    });
    std::ifstream a(path, std::ios::binary), b(dir.file("saved.lbl"), std::ios::binary);
    const bool same = std::string(std::istreambuf_iterator<char>(a), {}) == std::string(std::istreambuf_iterator<char>(b), {});

    auto minOf = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("grid positions: %zu, shown points: %d, threads: %u\n", grid.positions(), grid.points(),
                std::thread::hardware_concurrency());
    std::printf("labels taken (GUI thread):  min %6.1f ms  median %6.1f ms  (first of the session %.1f ms)\n",
                minOf(take) * 1e3, median(take) * 1e3, first * 1e3);
    std::printf("taken whole, as before:     min %6.1f ms  median %6.1f ms  (ratio of medians x%.0f)\n",
                minOf(old) * 1e3, median(old) * 1e3, median(old) / std::max(median(take), 1e-9));
    std::printf("plain memcpy of the same:   min %6.1f ms  median %6.1f ms\n", minOf(copy) * 1e3,
                median(copy) * 1e3);
    std::printf("background write:           min %6.1f ms  median %6.1f ms\n", minOf(write) * 1e3,
                median(write) * 1e3);
    std::printf("Save labels, same file:     best %6.1f ms  (the same bytes: %s)\n", save * 1e3, same ? "yes" : "NO");
    return same ? 0 : 1;
}
