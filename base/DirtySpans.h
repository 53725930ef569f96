// Positions of a per-point array that changed, kept as spans, so that a
// labelling step re-sends what it changed and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class DirtySpans {
public:
    struct Span {
        int32_t begin;
        int32_t end;  // one past the last position
        bool operator==(const Span& o) const { return begin == o.begin && end == o.end; }
    };

    // Past `positions` marked (counted with repeats) everything counts as
    // marked: sending it all is then cheaper than sorting the marks.
    void setLimit(int64_t positions) { limit_ = positions; }
    int64_t limit() const { return limit_; }
    // Positions marked since the last clear, counted with repeats (not kept
    // once everything counts as marked).
    int64_t marked() const { return marked_; }

    void add(int32_t position) { add(position, position + 1); }
    // Writers go position by position, up (a stroke) or down (its undo):
    // extending the last span either way is the common case, kept inline.
    void add(int32_t begin, int32_t end)
    {
        if (all_ || begin >= end)
            return;
        marked_ += end - begin;
        if (!spans_.empty() && marked_ <= limit_) {
            Span& last = spans_.back();
            if (last.end == begin) {
                last.end = end;
                return;
            }
            if (last.begin == end) {
                last.begin = begin;
                return;
            }
        }
        addSpan(begin, end);
    }
    void addAll()
    {
        all_ = true;
        release();
    }
    void merge(const DirtySpans& other);
    void clear()
    {
        all_ = false;
        release();
    }

    bool all() const { return all_; }
    bool empty() const { return !all_ && spans_.empty(); }

    // Sorted, disjoint spans clipped to [0, size). Spans less than `gap`
    // positions apart are joined: one more call costs more than sending a
    // few unchanged entries. Everything when all() is set.
    std::vector<Span> spans(int32_t size, int32_t gap) const;

private:
    void addSpan(int32_t begin, int32_t end);
    void compact();
    void release()
    {
        std::vector<Span>().swap(spans_);
        marked_ = 0;
        compactAt_ = 1 << 20;
    }

    std::vector<Span> spans_;
    bool all_ = false;
    int64_t marked_ = 0, limit_ = INT64_MAX;
    std::size_t compactAt_ = 1 << 20;
};
