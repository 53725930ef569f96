// Where the points of a point set fall in the window under one camera, with
// the points binned into small square cells of pixels, so that a tool visits
// only the points near the pointer or inside a lasso instead of all of them.
//
// The index is rebuilt lazily: update() compares the view and the points with
// those of the last build and projects again only when they differ. The view
// is compared by value (matrices and viewport), never by notification: the
// viewer rewrites its camera at every redraw. The near and far planes take
// no part in the window positions, so moving them rebuilds nothing; depth is
// kept per point for callers that test it.
#pragma once

#include "screen/ViewKey.h"

#include <Inventor/SbMatrix.h>
#include <Inventor/SbVec2d.h>
#include <Inventor/SbVec2s.h>
#include <Inventor/SbVec3f.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ScreenIndex {
public:
    // Side of a cell, in pixels.
    static constexpr int cellSize = 8;
    static constexpr int cellShift = 3;
    static_assert(cellSize == 1 << cellShift, "cells are a power of two pixels wide");
    // How far beyond the viewport the cells reach; points projected farther
    // out share one overflow run.
    static constexpr int margin = 512;

    // What the window positions depend on; ViewKey::of(state) gives that of
    // a shape being traversed.
    using View = ViewKey;

    // The points: position i stands for coordinate coordIndex[i] (positions
    // naming no coordinate are left out), or for coordinate i when there is
    // no coordIndex. Two Points with the same arrays, counts and key promise
    // the same values.
    struct Points {
        const SbVec3f* coords = nullptr;
        int numCoords = 0;
        const int32_t* coordIndex = nullptr;
        int numIndices = 0;
        uint64_t key = 0;
    };

    // The window pixel of a point as the lasso's hit tests take it: the
    // perspective division of multVecMatrix, scaled into the viewport,
    // truncated toward zero into the 16-bit range (NaN gives -32768).
    static SbVec2s pixelOf(const SbMatrix& mvp, const SbVec3f& p, const SbVec2s& origin,
                           const SbVec2s& size);
    // The same position before it is cut to whole pixels.
    static SbVec2d windowOf(const SbMatrix& mvp, const SbVec3f& p, const SbVec2s& origin,
                            const SbVec2s& size);
    // Whether a point has a window position at all: finite coordinates, in
    // front of the eye's plane (w > 0). Behind it the division mirrors it.
    static bool projectable(const SbMatrix& mvp, const SbVec3f& p);

    // The projection the index is built with, for callers that need every
    // point's window position once rather than binned: positions a block
    // at a time, each value the same to the bit as the index's.
    class Projection {
    public:
        static constexpr int kBlock = 64;
        struct Block {
            int count = 0;  // positions first .. first + count - 1
            bool ok[kBlock];  // projectable: names a finite coordinate in front of the eye
            SbVec2s pixel[kBlock];
            // Where inside its pixel the point lies, in sixteenths of a pixel
            // from the pixel's lower left corner: x in the low four bits, y in
            // the high four. Meaningful right of and above the window's origin.
            uint8_t sub[kBlock];
            float depth[kBlock];  // along the view direction (eye space -z)
        };
        Projection(const Points& points, const View& view);
        // Fills out for positions [first, min(first + kBlock, end)).
        void block(int first, int end, Block& out) const;

        // What the index itself takes of a block: pixels as two arrays,
        // depths only when asked for, no place inside the pixel. The same
        // values as block() gives.
        struct Located {
            int count = 0;
            alignas(16) uint8_t ok[kBlock];
            alignas(16) int32_t x[kBlock], y[kBlock];
            alignas(16) float depth[kBlock];
        };
        template <bool withDepth> void locate(int first, int end, Located& out) const;

        // The steps both share: coordinates gathered, w, window positions.
        struct Raw;

    private:
        void raw(int first, int end, Raw& r) const;
        void depths(const Raw& r, float* depth) const;

        Points points_;
        float m_[4][4], e_[4][4];  // mvp and modelView in plain floats
        double originX_, originY_, sizeX_, sizeY_;
        bool identity_;
    };

    // Whether two Points promise the same values.
    static bool samePoints(const Points& a, const Points& b);

    // Brings the index up to date; true when it was rebuilt.
    bool update(const Points& points, const View& view);
    // Runs work(task) once for every task of [0, tasks) and returns when all
    // have run; false when it stopped before (a cancelled build).
    using TaskRunner = std::function<bool(int tasks, const std::function<void(int task)>& work)>;
    // Builds the index whatever it held, with run spreading the work over
    // about `threads` threads: the same index as update() builds, on any
    // threads and any number of them. False when run stopped early; the
    // index is then empty and matches nothing.
    bool build(const Points& points, const View& view, const TaskRunner& run, int threads);
    bool matches(const Points& points, const View& view) const;
    // What the last build was for.
    const Points& points() const { return points_; }
    const View& view() const { return view_; }
    void clear();

    // One projectable position: where it lands and how far in front of the
    // eye, along the view direction (eye space -z).
    struct Entry {
        int32_t position;
        SbVec2s pixel;
        float depth;
    };
    // The entries, ordered by cell (cells row by row, the overflow run last)
    // and by position within a cell.
    int size() const { return static_cast<int>(size_); }
    // Null while only positions are kept (setPositionsOnly).
    const Entry* entries() const { return entries_.get(); }
    Entry operator[](int k) const
    {
        return positionsOnly_ ? entryOf(positions_[static_cast<std::size_t>(k)])
                              : entries_[static_cast<std::size_t>(k)];
    }

    // From the next build, keep only each entry's position (4 bytes instead
    // of 12) and project it again when it is looked at: the same pixel and
    // depth to the bit, at a projection per look.
    void setPositionsOnly(bool on) { positionsOnly_ = on; }
    bool positionsOnly() const { return positionsOnly_; }

    // Calls f(first, last) for runs of entries [first, last) that together
    // hold every entry whose pixel lies in [x0, x1] x [y0, y1], and others
    // near it: callers test each entry's pixel. At most one run per row of
    // cells, plus the overflow run when the box reaches beyond the cells.
    template <class F> void forEachRun(int x0, int y0, int x1, int y1, F&& f) const;

    // At most this many threads build the index (0: one per core).
    void setMaxThreads(int n) { maxThreads_ = n; }
    // How many threads update() would build the index of points with.
    int threadsFor(const Points& points) const;
    // Builds as before: every pass through the shared projection's blocks,
    // places inside the pixel and depths included (the method the index's
    // own projection replaces; for benchmarks and tests).
    void setReferenceBuild(bool on) { reference_ = on; }

    // Memory held, in bytes.
    std::size_t bytes() const;
    // Wall time of the last rebuild, in seconds.
    double buildSeconds() const { return buildSeconds_; }
    // How many rebuilds so far (tests and benchmarks watch it).
    long builds() const { return builds_; }

private:
    struct Projector;
    int cellOf(const SbVec2s& pixel) const;

    Points points_;
    View view_;
    bool valid_ = false;
    int gridX0_ = 0, gridY0_ = 0, gridW_ = 0, gridH_ = 0;
    // Left uninitialised until placed, and kept across rebuilds that fit:
    // zeroing or faulting in a big scan's entries again would cost more
    // than projecting them.
    std::unique_ptr<Entry[]> entries_;
    std::unique_ptr<int32_t[]> positions_;  // instead of entries_ while positionsOnly_
    std::unique_ptr<Projection> projection_;  // what entryOf projects with
    bool positionsOnly_ = false;
    Entry entryOf(int32_t position) const;
    int maxThreads_ = 0;
    bool reference_ = false;
    std::size_t size_ = 0, capacity_ = 0;
    std::vector<uint32_t> cellStart_;  // gridW_ * gridH_ + 2 entries
    double buildSeconds_ = 0.0;
    long builds_ = 0;
};

template <class F> void ScreenIndex::forEachRun(int x0, int y0, int x1, int y1, F&& f) const
{
    if (!valid_ || size_ == 0 || x1 < x0 || y1 < y0)
        return;
    const long long gx1 = static_cast<long long>(gridX0_) + static_cast<long long>(gridW_) * cellSize - 1;
    const long long gy1 = static_cast<long long>(gridY0_) + static_cast<long long>(gridH_) * cellSize - 1;
    const long long cx0 = (std::max<long long>(x0, gridX0_) - gridX0_) / cellSize;
    const long long cx1 = (std::min<long long>(x1, gx1) - gridX0_) / cellSize;
    const long long cy0 = (std::max<long long>(y0, gridY0_) - gridY0_) / cellSize;
    const long long cy1 = (std::min<long long>(y1, gy1) - gridY0_) / cellSize;
    if (x1 >= gridX0_ && x0 <= gx1 && y1 >= gridY0_ && y0 <= gy1) {
        for (long long cy = cy0; cy <= cy1; ++cy) {
            const uint32_t first = cellStart_[static_cast<std::size_t>(cy * gridW_ + cx0)];
            const uint32_t last = cellStart_[static_cast<std::size_t>(cy * gridW_ + cx1 + 1)];
            if (first < last)
                f(static_cast<int>(first), static_cast<int>(last));
        }
    }
    if (x0 < gridX0_ || y0 < gridY0_ || x1 > gx1 || y1 > gy1) {
        const std::size_t overflow = static_cast<std::size_t>(gridW_) * gridH_;
        if (cellStart_[overflow] < cellStart_[overflow + 1])
            f(static_cast<int>(cellStart_[overflow]), static_cast<int>(cellStart_[overflow + 1]));
    }
}
