/*
 * Draws an arrow and a wireframe band by passing actions on to a private separator of stock nodes.
 * generateChildren builds that separator in a fixed order, and updateChildren writes tip, base,
 * unit and cylLength into it by position, skipping the writes when tip, base and cylLength are as
 * they were last time. The bounding box is kept apart from the children and is worked out by
 * updateBBox alone.
 */
#include "nodes/SoArrow.h"

#include <Inventor/SbRotation.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoCone.h>
#include <Inventor/nodes/SoCylinder.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoRotation.h>
#include <Inventor/nodes/SoRotationXYZ.h>
#include <Inventor/nodes/SoScale.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTranslation.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <limits>

SO_NODE_SOURCE(SoArrow);

namespace {

// Positions of the nodes in the child separator; updateChildren finds them
// by position.
enum ChildSlot {
    kBaseTranslation = 0,
    kScale = 1,
    kAim = 2,
    kQuarterTurn = 3,
    kToShaftCentre = 4,
    kShaft = 5,
    kToHeadCentre = 6,
    kHead = 7,
    kBackToBase = 8,
    kBandStyle = 9,
    kBand = 10,
    kChildCount = 11
};

bool sameVec(const SbVec3f& a, const SbVec3f& b)
{
    // Written as == so that a NaN component never compares equal.
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// The cast is unchecked, so ChildSlot and the order of addChild calls in generateChildren must
// change together; the assertion there compares only the count.
template <class T> T* slot(SoGroup* sep, ChildSlot s)
{
    return static_cast<T*>(sep->getChild(s));
}

}  // namespace

void SoArrow::initClass()
{
    SO_NODE_INIT_CLASS(SoArrow, SoShape, "SoShape");
}

SoArrow::SoArrow()
    : tip(1, 1, 1), base(0, 0, 0), unit(0.1f), children(new SoChildList(this))
{
    SO_NODE_CONSTRUCTOR(SoArrow);
    SO_NODE_ADD_FIELD(alternateRep, (nullptr));
    SO_NODE_ADD_FIELD(cylLength, (1.0f));
    forgetLastUpdate();
    updateBBox();
}

SoArrow::SoArrow(SbVec3f base_, SbVec3f tip_, float unit_)
    : tip(tip_), base(base_), unit(unit_), children(new SoChildList(this))
{
    SO_NODE_CONSTRUCTOR(SoArrow);
    SO_NODE_ADD_FIELD(alternateRep, (nullptr));
    SO_NODE_ADD_FIELD(cylLength, (unit_));
    // Must run before updateChildren, which compares against the values set here.
    forgetLastUpdate();
    generateChildren();
    updateChildren();
    updateBBox();
}

SoArrow::~SoArrow()
{
    // The list holds the references to the child scene, so deleting it releases those nodes.
    delete children;
}

void SoArrow::forgetLastUpdate()
{
    // NaN equals nothing, not even itself, so the next updateChildren is sure to write the
    // children.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    lastTip.setValue(nan, nan, nan);
    lastBase.setValue(nan, nan, nan);
    lastCylLength.setValue(nan);
}

void SoArrow::generateChildren()
{
    assert(children->getLength() == 0);
    SoSeparator* sep = new SoSeparator;
    sep->addChild(new SoTranslation);
    sep->addChild(new SoScale);
    sep->addChild(new SoRotation);
    sep->addChild(new SoRotationXYZ);
    sep->addChild(new SoTranslation);
    sep->addChild(new SoCylinder);
    sep->addChild(new SoTranslation);
    sep->addChild(new SoCone);
    sep->addChild(new SoTranslation);
    sep->addChild(new SoDrawStyle);
    sep->addChild(new SoCylinder);
    assert(sep->getNumChildren() == kChildCount);
    children->append(sep);
}

void SoArrow::updateChildren()
{
    assert(children->getLength() == 1);
    const float band = cylLength.getValue();
    const bool unchanged = sameVec(tip, lastTip) && sameVec(base, lastBase)
                           && band == lastCylLength.getValue();
    // Each write to a child's field notifies up the scene. Since GLRender calls this method,
    // writing unchanged values would ask for another redraw on every frame.
    if (!unchanged) {
        SoGroup* sep = static_cast<SoGroup*>((*children)[0]);
        puts("uc");
        const SbVec3f v = tip - base;
        const float len = v.length();
        slot<SoTranslation>(sep, kBaseTranslation)->translation = base;
        printf("length: %f\n", len);
        // SbRotation(from, to) also covers the half turn for a direction
        // opposite to +Z; a zero-length direction leaves the arrow along +Z.
        slot<SoRotation>(sep, kAim)->rotation =
            len > 0.0f ? SbRotation(SbVec3f(0, 0, 1), v / len) : SbRotation::identity();
        SoRotationXYZ* quarter = slot<SoRotationXYZ>(sep, kQuarterTurn);
        quarter->axis = SoRotationXYZ::X;
        // A quarter turn about X takes +Y, the axis of the stock cylinder and cone, to +Z, from
        // where kAim turns it towards the tip. The translations that follow therefore run along
        // the arrow.
        quarter->angle = 1.5707964f;
        // The shaft keeps the stock height of 2, so moving its centre up by 1 makes it run from 0
        // to 2. The next move puts the head's centre at 2: with unit 0.1 the cone is 0.8 high and
        // spans 1.6 to 2.4.
        slot<SoTranslation>(sep, kToShaftCentre)->translation.setValue(0, 1, 0);
        slot<SoCylinder>(sep, kShaft)->radius = 2 * unit;
        slot<SoTranslation>(sep, kToHeadCentre)->translation.setValue(0, 1, 0);
        SoCone* head = slot<SoCone>(sep, kHead);
        head->bottomRadius = 4 * unit;
        head->height = 8 * unit;
        // Undoes the two moves of 1, so that the band is centred on the base.
        slot<SoTranslation>(sep, kBackToBase)->translation.setValue(0, -2, 0);
        slot<SoDrawStyle>(sep, kBandStyle)->style = SoDrawStyle::LINES;
        SoCylinder* ring = slot<SoCylinder>(sep, kBand);
        ring->radius = 4 * unit;
        // Twice the value, because the cylinder is centred: a cylLength of 0.1 gives a band from
        // -0.1 to 0.1 along the arrow.
        ring->height = 2 * band;
    }
    // This field was never added to the node with SO_NODE_ADD_FIELD, so setting it notifies
    // nobody.
    lastCylLength.setValue(band);
    lastTip = tip;
    lastBase = base;
}

// Rendering does not call this, so code that moves tip or base must do so itself.
void SoArrow::updateBBox()
{
    // For base (0, 0, 0) and tip (1, 1, 1) the length is 1.732 and the pad 0.346, so each axis
    // runs from -0.346 to 1.346. The pad also gives a box with some thickness to an arrow that
    // lies along an axis.
    const float pad = 0.2f * (tip - base).length();
    SbVec3f lo, hi;
    for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(base[i], tip[i]) - pad;
        hi[i] = std::max(base[i], tip[i]) + pad;
    }
    bbox.setBounds(lo, hi);
    bboxCenter = bbox.getCenter();
}

void SoArrow::ensureChildren()
{
    // The type system's arrow starts without a child scene.
    if (children->getLength() == 0) {
        generateChildren();
        updateChildren();
    }
}

void SoArrow::traverseChildren(SoAction* action)
{
    // Delayed transparent passes come back along paths into the child scene.
    int n;
    const int* indices;
    if (action->getPathCode(n, indices) == SoAction::IN_PATH)
        children->traverseInPath(action, n, indices);
    else
        children->traverse(action);
}

void SoArrow::GLRender(SoGLRenderAction* action)
{
    // The stock shapes below decide for themselves whether and when they
    // draw (draw style, transparency passes). The shape-level test would
    // build a primitive cache around their whole traversal, which Coin's
    // sorted transparency modes cannot survive.
    ensureChildren();
    updateChildren();
    traverseChildren(action);
}

// The stock shapes below answer the action themselves; this node emits no primitives of its own.
void SoArrow::generatePrimitives(SoAction* action)
{
    ensureChildren();
    traverseChildren(action);
}

// Paths look up their next node through this list, so it must be exposed for a path to lead below
// this shape.
SoChildList* SoArrow::getChildren() const
{
    return children;
}

void SoArrow::computeBBox(SoAction*, SbBox3f& box, SbVec3f& center)
{
    box = bbox;
    center = bboxCenter;
    puts("bb");
}

void SoArrow::generateAlternateRep()
{
    // Shares the live separator, not a copy, so later updates show in it too. Without a child
    // scene the field becomes null.
    alternateRep = children->getLength() > 0 ? (*children)[0] : nullptr;
}

void SoArrow::clearAlternateRep()
{
    alternateRep = nullptr;
}
