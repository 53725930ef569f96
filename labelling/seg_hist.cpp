#include "labelling/seg_hist.h"

#include <utility>

void seg_hist::new_seg(void* sel)
{
    if (segs.size() >= depth_) {
        // What it did can no longer be undone: its labels are the floor.
        base_ = segs.front().stamp;
        segs.pop_front();
    }
    const std::uint64_t below = stamp();
    segs.emplace_back();
    segs.back().sel = sel;
    segs.back().stamp = below;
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
    for (const seg& s : segs)
        n += s.pts.bytes();
    return n;
}
