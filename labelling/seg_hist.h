// The undo history of labelling strokes: one segment per stroke, each holding
// the (point, new class, old class) records of the points it labelled. A
// record names the class the point was asked to take, so a stroke can be
// applied again through the labelling's rules as they stand then. Undone
// strokes wait in `undone` until they are redone or a new stroke comes.
#pragma once

#include "labelling/seg_records.h"

#include <cassert>
#include <cstdint>
#include <deque>

struct seg {
    seg_records pts;         // in labelling order; a point may repeat
    void* sel = nullptr;     // tool that opened the stroke; compared, never followed
    // Names the labels as they stand once this stroke is applied: the stamp
    // of the stroke below it until the stroke changes a label.
    std::uint64_t stamp = 0;
    bool changed = false;    // the stroke changed at least one label
    std::uint64_t under = 0; // the stamp below it when it was opened
    bool partial = false;    // a record was kept without its class written (the plane)
    long long points = -1;   // its distinct points, once counted (-1: not yet)
};

class seg_hist {
public:
    static constexpr std::size_t maxSegs = 10;  // strokes kept unless told otherwise

    std::deque<seg> segs;    // oldest first
    std::deque<seg> undone;  // strokes taken back, the next to redo last

    // Opens a stroke for tool sel, dropping the oldest one when depth() are
    // kept.
    void new_seg(void* sel);
    // How many strokes new_seg keeps (at least one); applies from the next
    // new_seg.
    void setDepth(std::size_t n) { depth_ = n > 0 ? n : 1; }
    std::size_t depth() const { return depth_; }
    // Bytes the records of every kept stroke hold, undone ones too.
    std::size_t bytes() const;
    // Drops the oldest strokes until the records hold at most cap bytes,
    // never the newest (it may still be growing); when that one alone is
    // over, the undone strokes go too, the last to be redone first. Returns
    // how many strokes went.
    std::size_t trimToBytes(std::size_t cap);
    // Drops the oldest stroke; what it did is no longer undone. pastDepth:
    // because more strokes than depth() are kept (not over a cap).
    void dropOldest(bool pastDepth = true);
    // Strokes that labelled points and went past the depth.
    std::size_t letGo() const { return letGo_; }
    // Appends to the newest segment; there must be one.
    void add_pt(int idx, int type, int old_type)
    {
        assert(!segs.empty());
        segs.back().pts.add(idx, type, old_type);
    }
    // The newest segment; one for tool sel is opened when there is none.
    seg& newest(void* sel)
    {
        if (segs.empty())
            new_seg(sel);
        return segs.back();
    }
    // Removes and returns the newest segment (an empty one when there is none).
    seg undo();
    // Appends a copy of s (or s itself) as the newest segment, without the
    // limit.
    void push_seg(const seg& s);
    void push_seg(seg&& s);

    // The labels as they stand, as a stamp: two moments with the same stamp
    // hold the same labels (as far as strokes and undo go).
    std::uint64_t stamp() const { return segs.empty() ? base_ : segs.back().stamp; }
    // The newest stroke changed a label; cheap enough to call per point.
    void touch()
    {
        if (!segs.empty())
            touch(segs.back());
    }
    // The same, given the newest segment.
    void touch(seg& newest)
    {
        if (!newest.changed) {
            newest.changed = true;
            newest.stamp = ++last_;
        }
    }
    // The newest stroke's labels changed again: a later step of it, or judged anew
    // against a plane.
    void restamp()
    {
        if (!segs.empty()) {
            segs.back().changed = true;
            segs.back().stamp = ++last_;
        }
    }

private:
    std::size_t depth_ = maxSegs;
    std::uint64_t base_ = 0;  // labels under the oldest kept stroke
    std::uint64_t last_ = 0;  // last stamp handed out
    std::size_t letGo_ = 0;
};
