// The point set of the open scan: an indexed point set whose visIndex mask
// hides single points from drawing while they stay pickable, counted and
// inside the bounding box.
#pragma once

#include <Inventor/fields/SoMFBool.h>
#include <Inventor/nodes/SoIndexedShape.h>
#include <Inventor/nodes/SoSubNode.h>

class SoState;
class SoNormalBundle;
class SoNormalCache;

class SoIndexedNew : public SoIndexedShape {
    typedef SoIndexedShape inherited;
    SO_NODE_HEADER(SoIndexedNew);

public:
    static void initClass();
    SoIndexedNew();

    // Entry i governs position i of coordIndex; any non-zero value shows the
    // point. Positions past the end of the list are shown.
    SoMFBool visIndex;

    enum Binding { OVERALL, PER_VERTEX, PER_VERTEX_INDEXED };

    Binding findMaterialBinding(SoState* state) const;
    Binding findNormalBinding(SoState* state) const;
    Binding findTextureBinding(SoState* state) const;

    void GLRender(SoGLRenderAction* action) override;
    void getBoundingBox(SoGetBoundingBoxAction* action) override;
    void getPrimitiveCount(SoGetPrimitiveCountAction* action) override;

    SbBool generateDefaultNormals(SoState* state, SoNormalBundle* bundle) override;
    SbBool generateDefaultNormals(SoState* state, SoNormalCache* cache) override;

protected:
    ~SoIndexedNew() override;
    void generatePrimitives(SoAction* action) override;

private:
    struct Traversal;
};
