// The point set's arrays for a scan, built on all cores in two passes over
// the grid: the first counts the shown points of every block of grid
// positions (and finds the class of every label id, asking the catalogue in
// the order a walk of the grid meets the ids, so its messages come out as
// they would), the second writes coordinates, class indices and the
// identity index of each block's points at its place. The arrays are sized
// once, from the count: nothing the size of the whole grid is cut down
// afterwards. The point set's visibility mask starts empty: every point
// shown, at no cost per point until something hides one.
#pragma once

#include <Inventor/SbBasic.h>
#include <Inventor/SbVec3f.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class classify;
class scan_labels;
class ptx_master;
class SoCoordinate3;
class SoDrawStyle;
class SoIndexedNew;
class SoMaterial;
class SoSeparator;

class ShownPoints {
public:
    // The first pass (threads 0: every core). Prints what the catalogue
    // prints for label ids it does not know.
    void count(ptx_master& scan, const classify& classes, int threads = 0);
    int total() const { return total_; }
    // Label ids of valid points that the catalogue has no class for (shown
    // as "none"), each with its number of points, in the order of the ids.
    const std::vector<std::pair<int, long long>>& unknownIds() const { return unknown_; }

    // The second pass, over the scan count() saw, into arrays of total()
    // entries each; shown gets one flag per grid position, position p being
    // bit p % 64 of shown[p / 64] (a ShownMap's words).
    void fill(SbVec3f* xyz, int32_t* coordIndex, int32_t* materialIndex, std::vector<uint64_t>& shown) const;

private:
    static constexpr long long block = 1 << 16;  // grid positions per block, a whole number of words of flags

    ptx_master* scan_ = nullptr;
    const scan_labels* labelled_ = nullptr;  // the scan, when its labels can be read directly
    int classOf_[256] = {};         // class index of every label byte; -1: not shown
    std::vector<long long> start_;  // first point index of every block
    int total_ = 0;
    int threads_ = 1;
    std::vector<std::pair<int, long long>> unknown_;
};

// The point set's index and class arrays in memory of our own,
// handed to its fields without a copy: pages that start zeroed and are
// first touched by the threads that fill them. Holds a reference on the
// point set; when it goes while others still hold the point set, the fields
// move to memory of their own first.
class PointArrays {
public:
    PointArrays(SoIndexedNew* points, int total);
    ~PointArrays();
    PointArrays(const PointArrays&) = delete;
    PointArrays& operator=(const PointArrays&) = delete;

    int32_t* coordIndex;
    int32_t* materialIndex;

private:
    SoIndexedNew* points_;
};

// The scan's scene graph: material (the class colours and one extra),
// per-vertex-indexed binding, point style of size 2, the coordinates of the
// shown points and the point set. Nodes are made and finished on the GUI
// thread; fill() only writes the open arrays, so it may run on another.
class ScanScene {
public:
    // Makes the nodes and opens their arrays for total points.
    ScanScene(const classify& classes, int total);
    ~ScanScene();  // drops the nodes unless finish() handed them over
    ScanScene(const ScanScene&) = delete;
    ScanScene& operator=(const ScanScene&) = delete;

    void fill(const ShownPoints& counted, std::vector<uint64_t>& shown);
    // Closes the arrays, prints "Showing N pts" and returns the separator
    // (not yet referenced) with its children in place. arrays then holds
    // the point set's memory; keep it as long as the point set.
    SoSeparator* finish(std::unique_ptr<PointArrays>& arrays);

    SoMaterial* material;
    SoDrawStyle* style;  // the points' size
    SoCoordinate3* coords;
    SoIndexedNew* points;

private:
    void finishEditing();

    SoSeparator* sep_;
    int total_;
    bool open_ = true;
    SbVec3f* xyz_;
    std::unique_ptr<PointArrays> arrays_;
};
