// The scan's point set filled for a test as the main window fills it.
#pragma once

#include "nodes/SoIndexedNew.h"

#include <cstdint>
#include <functional>

namespace testsupport {

// As the main window fills it: coordIndex[i] = i, the class of each point,
// its visibility.
inline void fillPointSet(SoIndexedNew* points, int n, const std::function<int(int)>& classOf,
                         const std::function<bool(int)>& visible)
{
    points->coordIndex.setNum(n);
    points->materialIndex.setNum(n);
    points->visIndex.setNum(n);
    int32_t* ci = points->coordIndex.startEditing();
    int32_t* mi = points->materialIndex.startEditing();
    SbBool* vis = points->visIndex.startEditing();
    for (int i = 0; i < n; ++i) {
        ci[i] = i;
        mi[i] = classOf(i);
        vis[i] = visible(i) ? TRUE : FALSE;
    }
    points->coordIndex.finishEditing();
    points->materialIndex.finishEditing();
    points->visIndex.finishEditing();
}

}  // namespace testsupport
