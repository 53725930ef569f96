// Shown points made by hand for the writer tests, with the list of what an
// export must hold worked out by a plain walk of the flags.
#pragma once

#include "export/shownpoints.h"
#include "scan/ptx.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace exporttest {

struct Expected {
    double x, y, z;
    float intensity;
    unsigned char rgb[3];
    int id;
    int row, col;
};

struct Fixture {
    int rows = 0, cols = 0;
    bool colour = false;
    std::vector<point> grid;
    std::vector<bool> shown;
    std::vector<int32_t> classIdx;
    std::vector<ptxexport::ExportClass> classes;
    mutable ShownMap map;

    // Shown points of the flags as they are now.
    ptxexport::ShownPoints view() const
    {
        map = ShownMap(rows, cols, shown);
        ptxexport::ShownPoints v;
        v.grid = grid.data();
        v.rows = rows;
        v.cols = cols;
        v.colour = colour;
        v.map = &map;
        v.classIdx = classIdx.data();
        v.count = static_cast<long long>(classIdx.size());
        v.classes = classes;
        return v;
    }

    std::vector<Expected> expected() const
    {
        std::vector<Expected> out;
        std::size_t k = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const std::size_t idx = std::size_t(r) * std::size_t(cols) + std::size_t(c);
                if (!shown[idx])
                    continue;
                const point& p = grid[idx];
                const int cls = classIdx[k++];
                out.push_back({p.x, p.y, p.z, p.kind_value,
                               {p.kind_bytes[0], p.kind_bytes[1], p.kind_bytes[2]},
                               classes[std::size_t(cls)].id, r, c});
            }
        return out;
    }
};

// The catalogue of these tests: ids inside and outside a LAS byte, a name
// longer than the LAS lookup keeps, and "none" last.
inline std::vector<ptxexport::ExportClass> testClasses()
{
    return {{1, "ground"}, {2, "wall"}, {7, "vegetation-high-and-dense"}, {300, "far"}, {-20, "none"}};
}

// rows x cols positions around (x0, y0, z0), about one in five without a
// return and one in seven of the rest not shown; random classes, an
// intensity in [0, 1] with the ends and a few outside, colours.
inline Fixture randomFixture(int rows, int cols, bool colour, unsigned seed, double x0 = 0, double y0 = 0,
                             double z0 = 0)
{
    Fixture f;
    f.rows = rows;
    f.cols = cols;
    f.colour = colour;
    f.classes = testClasses();
    std::mt19937 rnd(seed);
    std::uniform_real_distribution<double> coord(-20, 20);
    std::uniform_real_distribution<float> unit(0, 1);
    const std::size_t n = std::size_t(rows) * std::size_t(cols);
    f.grid.resize(n);
    f.shown.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        point& p = f.grid[i];
        if (rnd() % 5 == 0)
            continue;
        p.valid = true;
        p.x = x0 + coord(rnd);
        p.y = y0 + coord(rnd);
        p.z = z0 + coord(rnd) / 10;
        const unsigned pick = rnd() % 40;
        p.kind_value = pick == 0 ? 0.0f : pick == 1 ? 1.0f : pick == 2 ? 1.5f : pick == 3 ? -0.25f : unit(rnd);
        p.kind_bytes = {static_cast<unsigned char>(rnd()), static_cast<unsigned char>(rnd()),
                        static_cast<unsigned char>(rnd())};
        if (rnd() % 7 == 0)
            continue;
        f.shown[i] = true;
        f.classIdx.push_back(static_cast<int32_t>(rnd() % f.classes.size()));
    }
    return f;
}

}  // namespace exporttest
