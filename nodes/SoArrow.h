// Normal arrow with a wireframe distance band around its base, drawn from a
// private child scene of stock shapes. The plane selector keeps cylLength
// equal to its distance threshold so the band shows the accepted slab.
#pragma once

#include <Inventor/SbBox3f.h>
#include <Inventor/SbVec3f.h>
#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/fields/SoSFNode.h>
#include <Inventor/nodes/SoShape.h>
#include <Inventor/nodes/SoSubNode.h>

class SoChildList;

class SoArrow : public SoShape {
    SO_NODE_HEADER(SoArrow);

public:
    static void initClass();
    SoArrow();
    SoArrow(SbVec3f base, SbVec3f tip, float unit);

    SbVec3f tip;
    SbVec3f base;
    float unit;
    SoSFNode alternateRep;
    SoSFFloat cylLength;
    SbBox3f bbox;
    SbVec3f bboxCenter;
    SoChildList* children;
    SbVec3f lastTip;
    SbVec3f lastBase;
    SoSFFloat lastCylLength;

    void generateChildren();
    void updateChildren();
    void updateBBox();

    void GLRender(SoGLRenderAction* action) override;
    SoChildList* getChildren() const override;
    void computeBBox(SoAction* action, SbBox3f& box, SbVec3f& center) override;
    virtual void generateAlternateRep();
    virtual void clearAlternateRep();

protected:
    ~SoArrow() override;
    void generatePrimitives(SoAction* action) override;

private:
    void forgetLastUpdate();
    void ensureChildren();
    void traverseChildren(SoAction* action);
};
