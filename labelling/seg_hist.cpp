/*
 * Holds applied strokes in a queue, each stamped with the state of the labels it left. At the
 * depth limit new_seg() discards the front, and the discarded stamp becomes the base that stamp()
 * falls back to when no stroke is left. undo() only hands the newest segment to its caller and
 * leaves `undone` alone.
 */
#include "labelling/seg_hist.h"

#include <initializer_list>
#include <utility>

void seg_hist::new_seg(void* sel)
{
    if (segs.size() >= depth_)
        dropOldest();
    // Read before the append: afterwards stamp() would return the new segment's own 0.
    const std::uint64_t below = stamp();
    segs.emplace_back();
    segs.back().sel = sel;
    segs.back().stamp = below;
    segs.back().under = below;
}

void seg_hist::dropOldest(bool pastDepth)
{
    if (segs.empty())
        return;
    // What it did can no longer be undone: its labels are the floor.
    base_ = segs.front().stamp;
    letGo_ += pastDepth && !segs.front().pts.empty();
    segs.pop_front();
}

std::size_t seg_hist::trimToBytes(std::size_t cap)
{
    std::size_t total = bytes();
    std::size_t dropped = 0;
    while (total > cap && segs.size() > 1) {
        // Subtracted first, as the drop destroys the segment.
        total -= segs.front().pts.bytes();
        dropOldest(false);
        ++dropped;
    }
    while (total > cap && !undone.empty()) {
        total -= undone.front().pts.bytes();
        undone.pop_front();
        ++dropped;
    }
    return dropped;
}

seg seg_hist::undo()
{
    if (segs.empty())
        return seg{};
    seg s = std::move(segs.back());
    segs.pop_back();
    return s;
}

void seg_hist::push_seg(const seg& s)
{
    segs.push_back(s);
}

void seg_hist::push_seg(seg&& s)
{
    segs.push_back(std::move(s));
}

std::size_t seg_hist::bytes() const
{
    std::size_t n = 0;
    for (const std::deque<seg>* list : {&segs, &undone})
        for (const seg& s : *list)
            n += s.pts.bytes();
    return n;
}
