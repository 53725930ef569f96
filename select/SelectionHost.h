// What the selection tools need of the main window. The window implements it;
// tests implement it with a bare scene. Keeps select/ free of widget code.
#pragma once

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/details/SoPointDetail.h>

#include <cstddef>
#include <cstdint>
#include <typeinfo>

class SoNode;
class SoCoordinate3;
class SoMaterial;
class SoIndexedNew;

// The shown point a primitive vertex of the point set stands for (its
// point detail's coordinate index), -1 when it carries no point detail.
// Called for every point of a lasso: the exact C++ type is tested first (no
// call), the library's derivation walk only for others.
inline int shownPointOf(const SoPrimitiveVertex* v)
{
    const SoDetail* d = v ? v->getDetail() : nullptr;
    if (!d || (typeid(*d) != typeid(SoPointDetail) && !d->isOfType(SoPointDetail::getClassTypeId())))
        return -1;
    return static_cast<const SoPointDetail*>(d)->getCoordinateIndex();
}

class SelectionHost {
public:
    virtual ~SelectionHost() = default;

    // Opens a new undo segment for the current tool (a stroke begins).
    virtual void beginStroke() = 0;
    // Gives shown point idx the current class; the host decides whether it may.
    virtual bool label_point(int idx) = 0;
    // label_point for each of the count points in turn; a host may write a
    // big selection at once.
    virtual void label_points(const int32_t* idx, std::size_t count)
    {
        for (std::size_t k = 0; k < count; ++k)
            label_point(idx[k]);
    }
    // The labels of one step (a paint step, a selection, a key press) are all
    // given: the host may now show them.
    virtual void endStep() {}

    // The viewer's viewport and the root of everything it renders, as of now.
    virtual SbViewportRegion viewportRegion() const = 0;
    virtual SoNode* sceneRoot() const = 0;

    // The open scan's scene: coordinates of the shown points, the point set
    // (class index per point in materialIndex) and the per-class colours.
    virtual SoCoordinate3* coordNode() const = 0;
    virtual SoIndexedNew* pointSet() const = 0;
    virtual SoMaterial* materialNode() const = 0;
};
