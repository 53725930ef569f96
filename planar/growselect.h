// The "Grow" tool: a left click on a shown point labels the surface around
// it, found by region growing on the scan grid, as one stroke; with "Visible
// only", the part of it that can be seen.
#pragma once

#include "planar/regiongrow.h"

#include <Inventor/SbVec2s.h>
#include <Inventor/nodes/SoSelection.h>
#include <Inventor/nodes/SoSubNode.h>

#include <functional>

class SelectionHost;
struct VisibleOnly;
class SoChildList;
class SoEventCallback;

class growSelect : public SoSelection {
    SO_NODE_HEADER(growSelect);

public:
    static void initClass();
    // The scan's grid for the walk, built when first asked for; null while
    // there is no scan.
    using GridSource = std::function<const GrowGrid*()>;
    // settings: read at every click; not owned.
    growSelect(SelectionHost* window = nullptr, GridSource grid = {},
               const GrowSettings* settings = nullptr);

    SelectionHost* window;
    GridSource grid;
    const GrowSettings* settings;
    // Read at every click; not owned.
    const VisibleOnly* visibleOnly = nullptr;
    // Told true before a click's walk and false once its stroke stands: on a
    // big surface that is seconds of work, and the window shows it is busy.
    std::function<void(bool busy)> busy;

    // The shown point nearest the eye among the shown, not hidden points
    // within a few pixels of the window pixel (found in the point set's
    // screen index); -1 when there is none.
    int pointUnder(const SbVec2s& pixel) const;
    // Labels the region around shown point seed as one stroke. The number
    // of points offered to the labelling entry; 0 when seed is not usable.
    int growFrom(int seed);

    static void mouseButtonCB(void* tool, SoEventCallback* cb);

    void handleEvent(SoHandleEventAction* action) override;

    using SoSelection::getChildren;
    // The event-only child list; the library keeps traversing the const
    // getChildren(), i.e. the scan below the tool.
    virtual SoChildList* getChildren();

    // How far from the pointer, in pixels, a click still finds its point.
    static constexpr float pickRadius = 4.0f;

protected:
    ~growSelect() override;

private:
    SoEventCallback* callbackNode;
    SoChildList* cbChildren;
};
