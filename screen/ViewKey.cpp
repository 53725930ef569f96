/*
 * Copies the matrices and viewport of a traversal state into a key, then compares keys bit for
 * bit, in full or without clip depth.
 */
#include "screen/ViewKey.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoProjectionMatrixElement.h>
#include <Inventor/elements/SoViewingMatrixElement.h>
#include <Inventor/elements/SoViewportRegionElement.h>

#include <cstring>
#include <initializer_list>

namespace {

bool sameBits(const SbMatrix& a, const SbMatrix& b)
{
    // A NaN thus equals the same NaN, while 0.0 and -0.0 differ, the reverse of a float
    // comparison.
    return std::memcmp(a[0], b[0], sizeof(float) * 16) == 0;
}

// The columns that window positions depend on: x, y and w.
bool samePlanarColumns(const SbMatrix& a, const SbMatrix& b)
{
    // With row vectors, column c gives output coordinate c, so the skipped column 2 feeds only
    // clip z.
    for (int r = 0; r < 4; ++r)
        for (int c : {0, 1, 3})
            if (std::memcmp(&a[r][c], &b[r][c], sizeof(float)) != 0)
                return false;
    return true;
}

}  // namespace

ViewKey ViewKey::of(SoState* state)
{
    ViewKey k;
    const SbMatrix& model = SoModelMatrixElement::get(state);
    const SbMatrix& viewing = SoViewingMatrixElement::get(state);
    k.projection = SoProjectionMatrixElement::get(state);
    k.modelView = model * viewing;
    // Row vectors meet the leftmost factor first, so model must lead.
    k.mvp = model * viewing * k.projection;
    const SbViewportRegion& vp = SoViewportRegionElement::get(state);
    k.origin = vp.getViewportOriginPixels();
    k.size = vp.getViewportSizePixels();
    return k;
}

bool ViewKey::operator==(const ViewKey& o) const
{
    return origin == o.origin && size == o.size && sameBits(modelView, o.modelView) &&
           sameBits(projection, o.projection) && sameBits(mvp, o.mvp);
}

bool ViewKey::sameExceptNearFar(const ViewKey& o) const
{
    // Eye distance needs the whole modelView; projection is left out because its depth column
    // varies with near and far.
    return origin == o.origin && size == o.size && sameBits(modelView, o.modelView) &&
           samePlanarColumns(mvp, o.mvp);
}
