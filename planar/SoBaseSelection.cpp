#include "planar/SoBaseSelection.h"

#include "planar/planeselect.h"

#include <Inventor/misc/SoChildList.h>

#include <cmath>

SO_NODE_SOURCE(SoBaseSelection);

void SoBaseSelection::initClass()
{
    SO_NODE_INIT_CLASS(SoBaseSelection, SoSeparator, "SoSeparator");
}

SoBaseSelection::SoBaseSelection(SoGroup* tool_)
    : tool(tool_), active(nullptr), selector(new planeSelect)
{
    SO_NODE_CONSTRUCTOR(SoBaseSelection);
    // Our own references keep the selector alive while it is swapped out
    // (and while its finish callback swaps it out), and the tool alive and
    // accounted for whether or not it ever reaches the child slot.
    selector->ref();
    if (tool)
        tool->ref();
    selector->doneCallback = SoBaseSelection::doneCB;
    selector->doneData = this;
    addChild(selector);
    selectors.push_back(selector);
    active = selector;
}

SoBaseSelection::~SoBaseSelection()
{
    if (tool)
        tool->unref();
    selector->unref();
}

SoGroup* SoBaseSelection::swap()
{
    SoGroup* next = active == selector ? tool : selector;
    // The display nodes join the children once, however often we swap.
    SoChildList* shown = selector->getChildren();
    if (active == selector && !decorated && shown->getLength() > 0) {
        for (int i = 0; i < shown->getLength(); ++i)
            addChild((*shown)[i]);
        decorated = true;
    }
    if (!next)  // a wrapper made by the type system has no tool to show
        return active;
    const int at = findChild(active);
    if (at >= 0)
        replaceChild(at, next);
    else
        insertChild(next, 0);
    active = next;
    return active;
}

void SoBaseSelection::doneCB(void* data)
{
    static_cast<SoBaseSelection*>(data)->swap();
}

float SoBaseSelection::getDist(SbVec3f p) const
{
    bool any = false;
    float best = 0.0f;
    for (const planeSelect* s : selectors) {
        if (!s->hasPlane())
            continue;
        const float d = s->getDist(p);
        best = any ? std::fmin(best, d) : d;
        any = true;
    }
    return best;
}

SbBool SoBaseSelection::validPt(SbVec3f p) const
{
    for (const planeSelect* s : selectors)
        if (s->validPt(p))
            return TRUE;
    return FALSE;
}

bool SoBaseSelection::hasPlane() const
{
    for (const planeSelect* s : selectors)
        if (s->hasPlane())
            return true;
    return false;
}
