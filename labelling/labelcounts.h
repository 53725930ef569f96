// How many shown points each class holds. Every path that writes a label
// goes through write() (or counts afresh with reset() after a bulk load), so
// the status line and the label list read the counts without walking the
// points.
#pragma once

#include <cstdint>
#include <vector>

class LabelCounts {
public:
    // Counts the n class indices of classIdx into numClasses classes. Values
    // outside the classes are not counted.
    void reset(const int32_t* classIdx, int n, int numClasses);

    // Sets labels[idx] to cls and moves the point between the counters.
    void write(int32_t* labels, int idx, int32_t cls)
    {
        move(labels[idx], cls);
        labels[idx] = cls;
    }
    // A point went from class `from` to class `to`.
    void move(int32_t from, int32_t to)
    {
        if (from == to)
            return;
        if (valid(from))
            --counts_[static_cast<std::size_t>(from)];
        if (valid(to))
            ++counts_[static_cast<std::size_t>(to)];
    }

    // delta more points in class cls (less when negative); classes outside
    // the counted ones are not counted.
    void add(int32_t cls, long long delta)
    {
        if (valid(cls))
            counts_[static_cast<std::size_t>(cls)] += delta;
    }

    long long count(int cls) const { return valid(cls) ? counts_[static_cast<std::size_t>(cls)] : 0; }
    long long total() const;  // points counted in any class
    int numClasses() const { return static_cast<int>(counts_.size()); }

private:
    bool valid(int32_t cls) const
    {
        return cls >= 0 && static_cast<std::size_t>(cls) < counts_.size();
    }
    std::vector<long long> counts_;
};
