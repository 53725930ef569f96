// The brush: while button 1 is held, every point within rad pixels of the
// pointer is labelled, at every depth or, with "Visible only", where it can
// be seen. A press-drag-release is one stroke.
#pragma once

#include <Inventor/SbVec2s.h>
#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/nodes/SoSelection.h>
#include <Inventor/nodes/SoSubNode.h>

#include <cstdint>
#include <vector>

class SelectionHost;
struct VisibleOnly;
class SoChildList;
class SoEventCallback;
class SoRayPickAction;

class brushSelect : public SoSelection {
    SO_NODE_HEADER(brushSelect);

public:
    static void initClass();
    brushSelect(SelectionHost* window = nullptr);

    SoSFFloat rad;  // pick radius in pixels

    SelectionHost* window;
    SoRayPickAction* pickAction;  // pick-all, radius in pixels
    SoNode* sceneRoot;            // root of the last paint step, refreshed each step
    SoChildList* cbChildren;      // holds the brush's own event callback node only

    void setRad(int r);

    // Paint steps look the scan's points up in their screen index, with the
    // pick's own tests; off, every point goes through the whole ray pick (the
    // method the index must agree with).
    bool useIndex = true;
    // Read at every paint step; not owned. Applies to the scan's points found
    // through their screen index.
    const VisibleOnly* visibleOnly = nullptr;

    static void mouseButtonCB(void* brush, SoEventCallback* cb);
    static void location2CB(void* brush, SoEventCallback* cb);

    void handleEvent(SoHandleEventAction* action) override;
    void GLRender(SoGLRenderAction* action) override;

    using SoSelection::getChildren;
    // The event-only child list; the library keeps traversing the const
    // getChildren(), i.e. the scan below the brush.
    virtual SoChildList* getChildren();

protected:
    ~brushSelect() override;

private:
    void paintStep(SelectionHost* host, const SbVec2s& at);

    SoEventCallback* callbackNode;
    bool painting;
    SbVec2s last_{0, 0};  // the previous position of the stroke
    std::vector<int32_t> hits_, along_;
    std::vector<int32_t> previous_;  // what the last step's pick took
};
