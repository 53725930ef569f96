#include "select/brushselect.h"

#include "select/SelectionHost.h"

#include <Inventor/SoPickedPoint.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/lists/SoPickedPointList.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoEventCallback.h>
#include <cstdio>

SO_NODE_SOURCE(brushSelect);

void brushSelect::initClass()
{
    SO_NODE_INIT_CLASS(brushSelect, SoSelection, "SoSelection");
}

brushSelect::brushSelect(SelectionHost* window_)
    : window(window_), pickAction(nullptr), sceneRoot(nullptr), cbChildren(nullptr),
      callbackNode(nullptr), painting(false)
{
    SO_NODE_CONSTRUCTOR(brushSelect);
    SO_NODE_ADD_FIELD(rad, (0.0f));

    callbackNode = new SoEventCallback;
    callbackNode->addEventCallback(SoMouseButtonEvent::getClassTypeId(), mouseButtonCB, this);

    pickAction = new SoRayPickAction(window ? window->viewportRegion() : SbViewportRegion());
    pickAction->setPickAll(TRUE);
    pickAction->setRadius(10.0f);

    sceneRoot = window ? window->sceneRoot() : nullptr;

    cbChildren = new SoChildList(this);
    cbChildren->append(callbackNode);
}

brushSelect::~brushSelect()
{
    std::puts("DEST");
    delete pickAction;
    delete cbChildren;
}

void brushSelect::setRad(int r)
{
    rad.setValue(static_cast<float>(r));
    pickAction->setRadius(rad.getValue());
}

SoChildList* brushSelect::getChildren()
{
    return cbChildren;
}

void brushSelect::handleEvent(SoHandleEventAction* action)
{
    cbChildren->traverse(action);
}

void brushSelect::GLRender(SoGLRenderAction*)
{
    std::puts("YoD!");
}

void brushSelect::mouseButtonCB(void* data, SoEventCallback* cb)
{
    auto* brush = static_cast<brushSelect*>(data);
    const SoEvent* ev = cb->getEvent();
    if (SoMouseButtonEvent::isButtonPressEvent(ev, SoMouseButtonEvent::BUTTON1)) {
        if (brush->window)
            brush->window->beginStroke();
        location2CB(brush, cb);
        // A press without a release in between (focus lost mid-stroke) must
        // not paint twice per motion.
        if (!brush->painting)
            cb->addEventCallback(SoLocation2Event::getClassTypeId(), location2CB, brush);
        brush->painting = true;
    } else if (SoMouseButtonEvent::isButtonReleaseEvent(ev, SoMouseButtonEvent::BUTTON1)) {
        std::puts("left mouse released!");
        cb->removeEventCallback(SoLocation2Event::getClassTypeId(), location2CB, brush);
        brush->painting = false;
    }
}

void brushSelect::location2CB(void* data, SoEventCallback* cb)
{
    auto* brush = static_cast<brushSelect*>(data);
    SelectionHost* host = brush->window;
    if (!host)
        return;
    // The root and viewport are read at every step: the first brush is made
    // before the viewer has its scene, and the viewer may be resized later.
    brush->sceneRoot = host->sceneRoot();
    if (!brush->sceneRoot)
        return;
    brush->pickAction->setViewportRegion(host->viewportRegion());
    brush->pickAction->setPoint(cb->getEvent()->getPosition());
    brush->pickAction->apply(brush->sceneRoot);

    const SoPickedPointList& picked = brush->pickAction->getPickedPointList();
    const int n = picked.getLength();
    std::printf("npts: %d\n", n);
    for (int i = 0; i < n; ++i) {
        const SoDetail* d = picked[i]->getDetail();
        if (d && d->isOfType(SoPointDetail::getClassTypeId()))
            host->label_point(static_cast<const SoPointDetail*>(d)->getCoordinateIndex());
    }
    host->endStep();
}
