/*
 * Keeps one current point index, moved by keys and left clicks, and shows it as a wireframe sphere
 * in the scene. handleEvent passes the event to the children first, then to keyEvent or
 * mouseEvent, and ends in showCurrent, which places and colours the marker from the new index.
 * Labels go out through the SelectionHost, so the node stores none itself. Without a host or shown
 * points, the node acts as a plain separator.
 */
#include "select/SoKeySelect.h"

#include "nodes/IndexedPick.h"
#include "nodes/SoIndexedNew.h"
#include "select/SelectionHost.h"

#include <Inventor/SoPickedPoint.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSphere.h>
#include <Inventor/nodes/SoTranslation.h>
#include <cstdio>
#include <sstream>

SO_NODE_SOURCE(SoKeySelect);

namespace {

// The nearest point under the pointer, as the event's own pick finds it, but
// generating only the scan points near the pointer.
class NearestPick : public IndexedPick {
public:
    using IndexedPick::IndexedPick;
    // A false result from candidates is passed straight on, before any point has been generated.
    bool pick(SoIndexedNew* node, SoRayPickAction* action) override
    {
        if (!candidates(node->screenIndex(action), node->coordIndex.getValues(0), action, near_))
            return false;
        node->rayPickPositions(action, near_.data(), static_cast<int>(near_.size()));
        return true;
    }

private:
    // Carries the candidates over to rayPickPositions within one pick call.
    std::vector<int32_t> near_;
};

}  // namespace

// Has to run after the library has registered SoSeparator and before the first SoKeySelect is
// created.
void SoKeySelect::initClass()
{
    SO_NODE_INIT_CLASS(SoKeySelect, SoSeparator, "SoSeparator");
}

// A null host is allowed: coordNode then stays null, numPoints gives 0 and handleEvent stops
// early. The coordinate node is asked for once, here, while the point set and material are fetched
// anew by showCurrent.
SoKeySelect::SoKeySelect(SelectionHost* window_)
    : current(0), coordNode(nullptr), markerMaterial(nullptr), markerTranslation(nullptr),
      markerSphere(nullptr), window(window_)
{
    SO_NODE_CONSTRUCTOR(SoKeySelect);

    coordNode = window ? window->coordNode() : nullptr;

    // The marker has its own separator, so its translation, material and line style do not leak to
    // later children. The sphere is added last because properties affect only the siblings after
    // them.
    auto* marker = new SoSeparator;
    markerTranslation = new SoTranslation;
    markerMaterial = new SoMaterial;
    auto* style = new SoDrawStyle;
    style->style = SoDrawStyle::LINES;
    markerSphere = new SoSphere;
    markerSphere->radius = 0.1f;
    marker->addChild(markerTranslation);
    marker->addChild(markerMaterial);
    marker->addChild(style);
    marker->addChild(markerSphere);
    addChild(marker);
}

SoKeySelect::~SoKeySelect() = default;

int SoKeySelect::numPoints() const
{
    return coordNode ? coordNode->point.getNum() : 0;
}

void SoKeySelect::handleEvent(SoHandleEventAction* action)
{
    SoSeparator::handleEvent(action);

    // With no shown point there is nothing to step through or mark.
    if (!window || numPoints() == 0)
        return;

    const SoEvent* ev = action->getEvent();
    if (ev->getTypeId() == SoKeyboardEvent::getClassTypeId())
        keyEvent(static_cast<const SoKeyboardEvent*>(ev));
    else if (ev->getTypeId() == SoMouseButtonEvent::getClassTypeId())
        mouseEvent(action);
    else
        return;
    // Runs even when the index did not move, so the marker also picks up a class colour changed
    // since the last event.
    showCurrent();
}

void SoKeySelect::keyEvent(const SoKeyboardEvent* ev)
{
    // Releases are dropped, otherwise one key stroke would step twice.
    if (ev->getState() != SoButtonEvent::DOWN)
        return;
    const int n = numPoints();
    const SoKeyboardEvent::Key key = ev->getKey();
    switch (key) {
    case SoKeyboardEvent::UP_ARROW:
        current = current + 1 >= n ? 0 : current + 1;
        break;
    case SoKeyboardEvent::DOWN_ARROW:
        current = current <= 0 ? n - 1 : current - 1;
        break;
    case SoKeyboardEvent::PAGE_UP:
        // A jump past the end lands on 0 instead of carrying the remainder: with 100 points, 70
        // goes to 95 and 80 goes to 0. PAGE_DOWN mirrors this, 25 going to 0 and 24 to the last
        // point.
        current = current + 25 < n ? current + 25 : 0;
        break;
    case SoKeyboardEvent::PAGE_DOWN:
        current = current > 24 ? current - 25 : n - 1;
        break;
    default:
        break;
    }
    // Comes after the switch so that the label falls on the point just reached. A press of Shift
    // itself opens the undo segment first, which the labels of the following steps then share.
    if (ev->wasShiftDown()) {
        if (key == SoKeyboardEvent::LEFT_SHIFT || key == SoKeyboardEvent::RIGHT_SHIFT)
            window->beginStroke();
        window->label_point(current);
        window->endStep();
    }
}

void SoKeySelect::mouseEvent(SoHandleEventAction* action)
{
    const auto* ev = static_cast<const SoMouseButtonEvent*>(action->getEvent());
    if (ev->getState() != SoButtonEvent::DOWN || ev->getButton() != SoMouseButtonEvent::BUTTON1)
        return;
    // The event's own pick: its radius when one was set (0 means none, and
    // the pick's default then holds), the nearest point only.
    SoRayPickAction pick(action->getViewportRegion());
    pick.setPoint(ev->getPosition());
    if (action->getPickRadius() > 0.0f)
        pick.setRadius(action->getPickRadius());
    SoNode* root = action->getPickRoot() ? action->getPickRoot() : action->getCurPath()->getHead();
    // The picked point belongs to the action that found it, so pick is declared outside the branch
    // and still lives while pp is read.
    const SoPickedPoint* pp = nullptr;
    if (useIndex) {
        NearestPick nearest(&pick);
        pick.apply(root);
        pp = pick.getPickedPoint();
    } else {
        pp = action->getPickedPoint();
    }
    // A miss, or a hit on something that is not a point, leaves the current point as it was.
    if (!pp || !pp->getDetail() || !pp->getDetail()->isOfType(SoPointDetail::getClassTypeId()))
        return;
    const int idx = static_cast<const SoPointDetail*>(pp->getDetail())->getCoordinateIndex();
    // A point of some other point shape may carry an index beyond the scan.
    if (idx >= 0 && idx < numPoints())
        current = idx;
}

// Relies on handleEvent having checked the host and that there is at least one point.
void SoKeySelect::showCurrent()
{
    SoIndexedNew* points = window->pointSet();
    SoMaterial* material = window->materialNode();
    // With no class index for the point, or no colour for its class, the marker keeps its previous
    // colour.
    if (points && material && current < points->materialIndex.getNum()) {
        const int c = points->materialIndex[current];
        if (c >= 0 && c < material->diffuseColor.getNum())
            markerMaterial->ambientColor.setValue(material->diffuseColor[c]);
    }
    const SbVec3f& p = coordNode->point[current];
    markerTranslation->translation.setValue(p);

    // A new stream prints six significant digits: 1234.5678 comes out as 1234.57.
    std::ostringstream line;
    line << "Point: " << static_cast<double>(p[0]) << " " << static_cast<double>(p[1]) << " "
         << static_cast<double>(p[2]) << " " << "\n";
    std::fputs(line.str().c_str(), stdout);
}
