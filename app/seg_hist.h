// The undo history of labelling strokes: one segment per stroke, each holding
// the (point, new class, old class) records of the points it labelled.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

struct pt_id {
    int32_t idx;       // shown-point index
    int32_t type;      // class index the point was asked to take
    int32_t old_type;  // class index it had just before
};

struct seg {
    std::vector<pt_id> pts;  // in labelling order; a point may repeat
    void* sel = nullptr;     // tool that opened the stroke; compared, never followed
};

class seg_hist {
public:
    static constexpr std::size_t maxSegs = 10;

    std::deque<seg> segs;  // oldest first

    // Opens a stroke for tool sel, dropping the oldest one when ten are kept.
    void new_seg(void* sel);
    // Appends to the newest segment; there must be one.
    void add_pt(int idx, int type, int old_type);
    // Removes and returns the newest segment (an empty one when there is none).
    seg undo();
    // Appends a copy of s as the newest segment, without the limit.
    void push_seg(seg& s);
};
