/*
 * Collects marked ranges as an unsorted list of spans and orders them only when the list has grown
 * long or a caller asks for the result. Marks reach addSpan() from the inline add() when they do
 * not extend the last span. Past the limit the list is given up for the all-marked state, which
 * ignores further marks until clear().
 */
#include "base/DirtySpans.h"

#include <algorithm>

namespace {

std::vector<DirtySpans::Span> sortedMerged(std::vector<DirtySpans::Span> in, int32_t gap)
{
    std::sort(in.begin(), in.end(),
              [](const DirtySpans::Span& a, const DirtySpans::Span& b) { return a.begin < b.begin; });
    std::vector<DirtySpans::Span> out;
    for (const DirtySpans::Span& s : in) {
        // Sorting by begin means only the last output span can meet s. With gap 2, [0, 4) and [6,
        // 8) become [0, 8).
        if (!out.empty() && s.begin <= out.back().end + gap)
            out.back().end = std::max(out.back().end, s.end);
        else
            out.push_back(s);
    }
    return out;
}

}  // namespace

void DirtySpans::addSpan(int32_t begin, int32_t end)
{
    if (all_ || begin >= end)
        return;
    if (marked_ > limit_) {
        addAll();
        return;
    }
    if (!spans_.empty() && spans_.back().end == begin) {
        spans_.back().end = end;
        return;
    }
    spans_.push_back({begin, end});
    if (spans_.size() >= compactAt_)
        compact();
}

void DirtySpans::merge(const DirtySpans& other)
{
    if (other.all_) {
        addAll();
        return;
    }
    for (const Span& s : other.spans_)
        add(s.begin, s.end);
}

// Sorted and merged whenever the list has doubled since the last time, so
// that marking costs amortised O(log n) a mark however the marks come.
void DirtySpans::compact()
{
    spans_ = sortedMerged(std::move(spans_), 0);
    // Doubling keeps a list that does not shrink from being sorted again at each mark: 600000
    // spans left set the next pass at 1200000.
    compactAt_ = std::max<std::size_t>(compactAt_, 2 * spans_.size());
}

std::vector<DirtySpans::Span> DirtySpans::spans(int32_t size, int32_t gap) const
{
    if (size <= 0)
        return {};
    if (all_)
        return {{0, size}};
    std::vector<Span> clipped;
    clipped.reserve(spans_.size());
    for (Span s : spans_) {
        s.begin = std::max(s.begin, 0);
        s.end = std::min(s.end, size);
        if (s.begin < s.end)
            clipped.push_back(s);
    }
    return sortedMerged(std::move(clipped), gap);
}
