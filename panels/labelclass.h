// Class index of a label byte (a class id as label files hold it), asking
// the catalogue once per distinct id, so that an id the catalogue lacks is
// reported once rather than once per point.
#pragma once

#include "classes/classify.h"

#include <climits>

class LabelClass {
public:
    explicit LabelClass(const classify& classes) : classes_(classes)
    {
        for (int& v : idx_)
            v = unresolved;
    }
    int operator()(char label)
    {
        int& v = idx_[static_cast<unsigned char>(label)];
        if (v == unresolved)
            v = classes_.getIdxById(static_cast<signed char>(label));
        return v;
    }

private:
    static constexpr int unresolved = INT_MIN;
    const classify& classes_;
    int idx_[256];
};
