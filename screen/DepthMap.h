// For every pixel of the viewport, the eye depth of the nearest shown point
// that covers it when the points are drawn at a given size: the depth buffer
// a depth-tested draw of the shown points would leave, in eye units. Tools
// that label only what can be seen test a point against the nearest depth at
// its own pixel.
//
// The points are placed by the screen index's projection (the same values to
// the bit), so a point's pixel and depth here are its entry's in the index.
// Like the index, the map is rebuilt lazily: update() compares the points,
// the view, the shown mask's key and the point size with those of the last
// build. One 32-bit word per pixel, nothing per point.
#pragma once

#include "screen/ScreenIndex.h"

#include <Inventor/SbBasic.h>
#include <Inventor/SbVec2s.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class DepthMap {
public:
    // Which positions are drawn: all but those i < count with !flags[i].
    // Two Shown with the same flags, count and key promise the same mask.
    struct Shown {
        const SbBool* flags = nullptr;
        int count = 0;
        uint64_t key = 0;
    };

    // The side, in whole pixels, of the square a point of this size covers:
    // the size rounded as the GL rounds it without antialiasing, at least 1
    // and at most kMaxPointSize.
    static constexpr int kMaxPointSize = 64;
    static int drawnSize(float pointSize);

    // Which pixels a point covers along one axis: a point whose window
    // position lies `sixteenths` / 16 right of its pixel's lower edge covers
    // the pixels pixel + first .. pixel + last, those whose centres c + 0.5
    // satisfy x - size / 2 < c + 0.5 <= x + size / 2. Always its own pixel.
    struct Span {
        int first, last;
    };
    static Span footprint(int size, int sixteenths);

    // Brings the map up to date; true when it was rebuilt. A point is drawn
    // when the index places it (finite, in front of the eye), its pixel lies
    // inside the viewport (the GL drops a point whose centre is outside) and
    // the mask shows it.
    bool update(const ScreenIndex::Points& points, const ScreenIndex::View& view, const Shown& shown,
                float pointSize);
    bool matches(const ScreenIndex::Points& points, const ScreenIndex::View& view, const Shown& shown,
                 float pointSize) const;
    void clear();

    // The eye depth of the nearest drawn point covering window pixel p; +inf
    // where none does and outside the viewport.
    float nearest(const SbVec2s& p) const;
    // Whether a point at window pixel p and eye depth `depth` can be seen:
    // its pixel lies inside the viewport and depth <= nearest(p) + tolerance.
    bool visible(const SbVec2s& p, float depth, float tolerance) const;
    // The same for position `position` of the points the map was built from,
    // placed as the index places it; false for one the index leaves out.
    bool visible(int position, float tolerance) const;

    int pointSize() const { return size_; }  // the drawn size, in pixels
    const ScreenIndex::View& view() const { return view_; }

    // At most this many threads build the map (0: one per core).
    void setMaxThreads(int n) { maxThreads_ = n; }
    std::size_t bytes() const { return keys_.capacity() * sizeof(uint32_t); }
    double buildSeconds() const { return buildSeconds_; }
    long builds() const { return builds_; }

private:
    void build();
    bool inside(const SbVec2s& p) const
    {
        return p[0] >= view_.origin[0] && p[1] >= view_.origin[1] && p[0] - view_.origin[0] < view_.size[0] &&
               p[1] - view_.origin[1] < view_.size[1];
    }

    ScreenIndex::Points points_;
    ScreenIndex::View view_;
    Shown shown_;
    std::unique_ptr<ScreenIndex::Projection> projection_;  // of points_ under view_
    int size_ = 1;
    bool valid_ = false;
    // Per viewport pixel, row by row: the depth as an unsigned key in the
    // same order, so that threads can keep the nearest with an atomic minimum.
    std::vector<uint32_t> keys_;
    int maxThreads_ = 0;
    double buildSeconds_ = 0;
    long builds_ = 0;
};
