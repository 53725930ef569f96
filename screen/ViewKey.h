// The camera as a shape being traversed sees it: its model matrix times the
// camera's viewing and projection matrices, and the viewport. The one answer
// to "has the camera changed" for the screen index, the visible set and the
// drawer's kept frame and moving subset. Compared by value, bit for bit,
// never by notification: the viewer rewrites its camera at every redraw.
#pragma once

#include <Inventor/SbMatrix.h>
#include <Inventor/SbVec2s.h>

class SoState;

struct ViewKey {
    // For row vectors, as SbMatrix::multVecMatrix takes them.
    SbMatrix modelView = SbMatrix::identity();   // object to eye coordinates
    SbMatrix projection = SbMatrix::identity();  // eye to clip coordinates
    SbMatrix mvp = SbMatrix::identity();         // modelView x projection
    SbVec2s origin{0, 0};                        // viewport, in window pixels
    SbVec2s size{0, 0};

    static ViewKey of(SoState* state);

    // Every point lands in the same place at the same depth.
    bool operator==(const ViewKey& o) const;
    bool operator!=(const ViewKey& o) const { return !(*this == o); }
    // Every point lands at the same window position and eye distance; only
    // the near and far planes (the depth column of the projection) may
    // differ.
    bool sameExceptNearFar(const ViewKey& o) const;
};
