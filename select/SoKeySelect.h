// The keyboard tool: a marker on one current point, stepped through the shown
// points by the arrow and page keys; while Shift is held each step labels the
// point it reaches. A left click on a point makes it current.
#pragma once

#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSubNode.h>

class SelectionHost;
class SoCoordinate3;
class SoKeyboardEvent;
class SoMaterial;
class SoSphere;
class SoTranslation;

class SoKeySelect : public SoSeparator {
    SO_NODE_HEADER(SoKeySelect);

public:
    static void initClass();
    SoKeySelect(SelectionHost* window = nullptr);

    int current;  // shown-point index
    SoCoordinate3* coordNode;
    SoMaterial* markerMaterial;
    SoTranslation* markerTranslation;
    SoSphere* markerSphere;
    SelectionHost* window;
    // A click finds its point through the scan's screen index; off, through
    // the event's own pick of the whole scene (the reference).
    bool useIndex = true;

    void handleEvent(SoHandleEventAction* action) override;
    void keyEvent(const SoKeyboardEvent* ev);
    void mouseEvent(SoHandleEventAction* action);

protected:
    ~SoKeySelect() override;

private:
    int numPoints() const;
    void showCurrent();
};
