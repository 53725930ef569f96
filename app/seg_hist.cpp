/*
 * Works at both ends of a queue: add_pt() and undo() use the newest stroke at the back, new_seg()
 * drops one from the front at the limit.
 */
#include "app/seg_hist.h"

#include <cassert>
#include <utility>

void seg_hist::new_seg(void* sel)
{
    if (segs.size() >= maxSegs)
        segs.pop_front();
    segs.emplace_back();
    segs.back().sel = sel;
}

void seg_hist::add_pt(int idx, int type, int old_type)
{
    assert(!segs.empty());
    segs.back().pts.push_back(pt_id{idx, type, old_type});
}

seg seg_hist::undo()
{
    if (segs.empty())
        return seg{};
    seg s = std::move(segs.back());
    segs.pop_back();
    return s;
}

void seg_hist::push_seg(seg& s)
{
    segs.push_back(s);
}
