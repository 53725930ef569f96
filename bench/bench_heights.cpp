// "Save heights" on a 2 M-position grid against the same lines written with
// fprintf("%f\n") to one stdio stream (no temporary file, no rename). Prints
// the best of five runs of each, their ratio, and whether the bytes agree.
#include "app/labelexport.h"
#include "bench/bench_scan_util.h"

#include <Inventor/SbPlane.h>
#include <Inventor/SbVec3f.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Fills one synthetic grid in memory, times exportHeights and then a plain stdio loop over it, and
// reads both files back to compare them. Both writers take heights from the same distanceOf
// lambda, which indexes shown points only, so flags and xyz must be filled in step.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main()
{
    constexpr int rows = 1000, cols = 2000;  // 2 M grid positions
    std::vector<bool> flags(static_cast<std::size_t>(rows) * cols, false);
    std::vector<SbVec3f> xyz;
    xyz.reserve(flags.size());
    // The fixed seed gives every run with the same C library the same grid.
    std::srand(7);
    for (std::size_t j = 0; j < flags.size(); ++j) {
        if (std::rand() % 20 == 0)
            continue;  // one position in twenty without a return
        flags[j] = true;
        // Position 4001 is row 2, column 1, so x is 0.01 and y 0.02.
        xyz.emplace_back(float(j % cols) * 0.01f, float(j / cols) * 0.01f,
                         -1.5f + float(std::rand() % 1000) * 0.003f);
    }
    const ShownMap grid(rows, cols, flags);
    const SbPlane floor(SbVec3f(0.01f, -0.02f, 1.0f), SbVec3f(0, 0, -1.5f));
    // k counts shown points, not grid positions; fabs drops the side of the plane, so no height
    // equals the -1 written for gaps.
    auto distanceOf = [&](int k) { return std::fabs(floor.getDistance(xyz[k])); };

    const benchutil::scratch dir;
    const std::string path = dir.file("heights.txt"), plain = dir.file("plain.txt");

    std::string error;
    bool ok = true;
    // Once a save fails, the short circuit skips later ones, so error keeps the first failure's
    // text.
    const double save = benchutil::best_of(5, [&] { ok = ok && exportHeights(path, grid, distanceOf, error); });
    if (!ok) {
        std::fprintf(stderr, "save failed: %s\n", error.c_str());
        return 1;
    }
    const double reference = benchutil::best_of(5, [&] {
        std::FILE* f = std::fopen(plain.c_str(), "w");
        if (!f)
            return;
        // Flags 1, 0, 1 write distanceOf(0), -1, distanceOf(1).
        int k = 0;
        for (bool shown : flags)
            std::fprintf(f, "%f\n", shown ? distanceOf(k++) : -1.0f);
        std::fclose(f);
    });
    const double bytes = static_cast<double>(benchutil::file_size(path));
    const bool same = slurp(path) == slurp(plain);

    const double lines = static_cast<double>(grid.positions());
    std::printf("grid positions: %zu, shown points: %d, height file: %.1f MB\n", grid.positions(),
                grid.points(), bytes / 1e6);
    // Times are in seconds: 2 M lines in 0.1 s print as 100 ms and 20 M lines/s.
    std::printf("save heights:      %8.1f ms  %7.1f M lines/s\n", save * 1e3, lines / save / 1e6);
    std::printf("fprintf reference: %8.1f ms  %7.1f M lines/s\n", reference * 1e3, lines / reference / 1e6);
    std::printf("save time / reference time: %.2f; same bytes: %s\n", save / reference, same ? "yes" : "NO");
    return same ? 0 : 1;
}
