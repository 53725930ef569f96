/*
 * Builds one new scene node per call and wires it from the ToolContext. The lassos get the
 * context's filters and stroke callbacks with their data pointer, while the brush, keyboard and
 * grow tools get the host itself. No node is referenced here, so the caller has to ref it or give
 * it a parent.
 */
#include "app/toolnodes.h"

#include "nodes/SoCursor.h"
#include "planar/growselect.h"
#include "select/SoKeySelect.h"
#include "select/SoPenSelection.h"
#include "select/SoPolySelection.h"
#include "select/brushselect.h"

#include <Inventor/draggers/SoTransformBoxDragger.h>
#include <Inventor/nodes/SoGroup.h>

namespace toolnodes {

namespace {

SoGroup* lasso(const ToolContext& c, int type)
{
    auto* sel = new SoPolySelection;
    sel->lassoType = type;
    sel->lassoPolicy = SoPolySelection::PART;
    sel->lassoMode = SoPolySelection::ALL_SHAPES;
    sel->setPointFilterCallback(c.filter, c.data);
    sel->setPointsFilterCallback(c.pointsFilter, c.data);
    sel->addStartCallback(c.start, c.data);
    sel->addFinishCallback(c.finish, c.data);
    sel->visibleOnly = c.visibleOnly;
    return sel;
}

}  // namespace

SoGroup* brush(const ToolContext& c)
{
    auto* b = new brushSelect(c.host);
    b->setRad(c.brushRadius);
    b->visibleOnly = c.visibleOnly;
    // The cursor's radius field follows this brush's from now on, and connectFrom drops the link
    // to the brush before. Any later change of rad reaches the drawn circle without further code.
    c.cursor->rad.connectFrom(&b->rad);
    return b;
}

SoGroup* polygon(const ToolContext& c)
{
    return lasso(c, SoPolySelection::LASSO);
}

SoGroup* rectangle(const ToolContext& c)
{
    return lasso(c, SoPolySelection::RECTANGLE);
}

SoGroup* pen(const ToolContext& c)
{
    auto* p = new SoPenSelection(nullptr);
    p->setPointFilterCallback(c.filter, c.data);
    p->setPointsFilterCallback(c.pointsFilter, c.data);
    p->addStartCallback(c.start, c.data);
    p->addFinishCallback(c.finish, c.data);
    p->visibleOnly = c.visibleOnly;
    return p;
}

SoGroup* keys(const ToolContext& c)
{
    return new SoKeySelect(c.host);
}

SoGroup* grow(const ToolContext& c)
{
    auto* g = new growSelect(c.host, c.growGrid, c.growSettings);
    g->visibleOnly = c.visibleOnly;
    g->busy = c.busy;
    return g;
}

SoGroup* box(const ToolContext&)
{
    auto* group = new SoGroup;
    group->addChild(new SoTransformBoxDragger);
    return group;
}

}  // namespace toolnodes
