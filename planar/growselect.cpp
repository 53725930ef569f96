#include "planar/growselect.h"

#include "nodes/SoIndexedNew.h"
#include "select/SelectionHost.h"

#include <Inventor/SoPickedPoint.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/lists/SoPickedPointList.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoEventCallback.h>

#include <utility>

SO_NODE_SOURCE(growSelect);

void growSelect::initClass()
{
    SO_NODE_INIT_CLASS(growSelect, SoSelection, "SoSelection");
}

growSelect::growSelect(SelectionHost* window_, GridSource grid_, const GrowSettings* settings_)
    : window(window_), grid(std::move(grid_)), settings(settings_), callbackNode(nullptr),
      cbChildren(nullptr)
{
    SO_NODE_CONSTRUCTOR(growSelect);
    callbackNode = new SoEventCallback;
    callbackNode->addEventCallback(SoMouseButtonEvent::getClassTypeId(), mouseButtonCB, this);
    cbChildren = new SoChildList(this);
    cbChildren->append(callbackNode);
}

growSelect::~growSelect()
{
    delete cbChildren;
}

SoChildList* growSelect::getChildren()
{
    return cbChildren;
}

void growSelect::handleEvent(SoHandleEventAction* action)
{
    cbChildren->traverse(action);
}

void growSelect::mouseButtonCB(void* data, SoEventCallback* cb)
{
    auto* tool = static_cast<growSelect*>(data);
    const SoEvent* ev = cb->getEvent();
    if (!SoMouseButtonEvent::isButtonPressEvent(ev, SoMouseButtonEvent::BUTTON1))
        return;
    const int seed = tool->pointUnder(ev->getPosition());
    if (seed >= 0)
        tool->growFrom(seed);
}

int growSelect::pointUnder(const SbVec2s& pixel) const
{
    SoNode* root = window ? window->sceneRoot() : nullptr;
    SoIndexedNew* points = window ? window->pointSet() : nullptr;
    if (!root || !points)
        return -1;
    SoRayPickAction pick(window->viewportRegion());
    pick.setPickAll(TRUE);
    pick.setRadius(pickRadius);
    pick.setPoint(pixel);
    pick.apply(root);
    // Nearest first: the first shown point that is not hidden.
    const SoPickedPointList& picked = pick.getPickedPointList();
    const int vis = points->visIndex.getNum();
    const int n = points->materialIndex.getNum();
    for (int i = 0; i < picked.getLength(); ++i) {
        const SoDetail* d = picked[i]->getDetail();
        if (!d || !d->isOfType(SoPointDetail::getClassTypeId()))
            continue;
        const int k = static_cast<const SoPointDetail*>(d)->getCoordinateIndex();
        if (k >= 0 && k < n && (k >= vis || points->visIndex[k]))
            return k;
    }
    return -1;
}

int growSelect::growFrom(int seed)
{
    if (!window || !grid)
        return 0;
    const GrowGrid* g = grid();
    SoIndexedNew* points = window->pointSet();
    SoCoordinate3* coords = window->coordNode();
    if (!g || !points || !coords || coords->point.getNum() < g->map.points())
        return 0;
    const GrowSettings defaults;
    const std::vector<int32_t> region =
        growRegion(*g, coords->point.getValues(0), points->visIndex.getValues(0),
                   points->visIndex.getNum(), seed, settings ? *settings : defaults);
    if (region.empty())
        return 0;
    window->beginStroke();
    for (int32_t k : region)
        window->label_point(k);
    window->endStep();
    return static_cast<int>(region.size());
}
