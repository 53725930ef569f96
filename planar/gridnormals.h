// A surface normal for every grid position of a scan: the direction of least
// spread of the shown points in the position's 3 x 3 window, from the same
// scatter fit the plane selector and the row features use. On dense scans
// the window's rows and columns are spread apart so that it spans more than
// the range noise. Packed into four
// bytes per position; a normal's sign carries no meaning.
#pragma once

#include <Inventor/SbVec3f.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class ShownMap;

class GridNormals {
public:
    // Where the window holds too few points, or points along a line, there is
    // no normal.
    static constexpr uint32_t none = 0x80000000u;

    // Which grid positions make up a window: the centre and its neighbours
    // rowStep rows and colStep columns away (1: the adjacent ones).
    // wrapRows: the last row neighbours the first (a scan of a full turn).
    struct Window {
        int rowStep = 1;
        int colStep = 1;
        bool wrapRows = false;
    };

    // Fits every window, on at most threads threads (0: one per core); the
    // same whatever their number. xyz: the shown points' coordinates, as
    // many as map has points.
    void compute(const ShownMap& map, const SbVec3f* xyz, const Window& window, int threads = 0);
    // The same with the tasks (a few rows each) handed to run, which calls
    // work(task) for every task in [0, tasks) on threads of its choosing and
    // says whether all ran; false (the normals then incomplete) when not.
    using Runner = std::function<bool(int tasks, const std::function<void(int task)>& work)>;
    bool compute(const ShownMap& map, const SbVec3f* xyz, const Window& window, const Runner& run);

    std::size_t positions() const { return packed_.size(); }
    bool has(std::size_t pos) const { return packed_[pos] != none; }
    // Unit length, with z >= 0.
    SbVec3f at(std::size_t pos) const { return unpack(packed_[pos]); }
    const uint32_t* data() const { return packed_.data(); }
    std::size_t bytes() const { return packed_.capacity() * sizeof(uint32_t); }

    // Two 16-bit coordinates on the octahedron's upper half; at most about
    // 0.005 degrees from the packed direction.
    static uint32_t pack(SbVec3f n);
    static SbVec3f unpack(uint32_t v);

    // The normal of the window of (row, col), or none.
    static uint32_t fitWindow(const ShownMap& map, const SbVec3f* xyz, const Window& window,
                              int row, int col, std::vector<SbVec3f>& scratch);

private:
    std::vector<uint32_t> packed_;
};
