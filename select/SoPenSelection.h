// The freehand lasso tool: a selection node that draws a crawling dashed
// stroke from a left click until button 2, trims it at its first
// self-crossing and offers every primitive inside the kept loop to the
// filter callbacks. Its lasso fields and operations mirror SoExtSelection's.
#pragma once

#include "select/lassogeometry.h"

#include <Inventor/SbColor.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/fields/SoSFEnum.h>
#include <Inventor/lists/SoPathList.h>
#include <Inventor/nodes/SoSelection.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class SoExtSelectionQ;
class SoIndexedNew;
struct VisibleOnly;
class SoPrimitiveVertex;
class SoShape;
class SoSensor;
class SoTimerSensor;

typedef SoPath* SoPenLassoFilterCB(void* data, const SoPath* path);
typedef int SoPenTriangleFilterCB(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v1,
                                  const SoPrimitiveVertex* v2, const SoPrimitiveVertex* v3);
typedef int SoPenLineSegmentFilterCB(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v1,
                                     const SoPrimitiveVertex* v2);
typedef int SoPenPointFilterCB(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v);
// The scan's points inside at once, as the coordinate indices of the vertices
// the point filter would be handed one by one, in the same order.
typedef int SoPenPointsFilterCB(void* data, SoCallbackAction* action, const int32_t* coords, std::size_t count);

class SoPenSelection : public SoSelection {
    typedef SoSelection inherited;
    SO_NODE_HEADER(SoPenSelection);

public:
    static void initClass();
    explicit SoPenSelection(void* unused = nullptr);

    enum LassoType { NOLASSO = 0, LASSO = 1, RECTANGLE = 2 };
    enum LassoPolicy { FULL_BBOX = 0, PART_BBOX = 1, FULL = 2, PART = 3 };
    enum LassoMode { VISIBLE_SHAPES = 1, ALL_SHAPES = 0 };

    SoSFEnum lassoType;
    SoSFEnum lassoPolicy;
    SoSFEnum lassoMode;

    void handleEvent(SoHandleEventAction* action) override;
    void GLRenderBelowPath(SoGLRenderAction* action) override;
    void draw(SoGLRenderAction* action);

    void setLassoColor(const SbColor& color);
    const SbColor& getLassoColor() const;
    void setLassoWidth(float width);
    float getLassoWidth() const;
    void setOverlayLassoPattern(unsigned short pattern);
    unsigned short getOverlayLassoPattern() const;
    void animateOverlayLasso(int animate);
    int isOverlayLassoAnimated() const;

    void setLassoFilterCallback(SoPenLassoFilterCB* f, void* data, int filterOnlyIfSelectable);
    void setTriangleFilterCallback(SoPenTriangleFilterCB* f, void* data);
    void setLineSegmentFilterCallback(SoPenLineSegmentFilterCB* f, void* data);
    void setPointFilterCallback(SoPenPointFilterCB* f, void* data);
    // Set beside the point filter: the points the screen index finds inside
    // go to it in one call (a big selection written at once); the point
    // filter still sees every other shape's points.
    void setPointsFilterCallback(SoPenPointsFilterCB* f, void* data);

    int wasShiftDown() const;
    const SoPathList& getSelectionPathList() const;

    using SoSelection::select;
    // Overlay planes and programmatic selection are not offered.
    void useOverlay(int flag);
    int isUsingOverlay();
    SoSeparator* getOverlaySceneGraph();
    void setOverlayLassoColorIndex(int index);
    int getOverlayLassoColorIndex();
    const SbVec2s* getLassoCoordsDC(int& numCoords);
    const SbVec3f* getLassoCoordsWC(int& numCoords);
    void select(SoNode* root, int numcoords, SbVec3f* lasso, const SbViewportRegion& vp, int shiftpolicy);
    void select(SoNode* root, int numcoords, SbVec2f* lasso, const SbViewportRegion& vp, int shiftpolicy);

    SoExtSelectionQ* pimpl;

    // Read at every selection; not owned. With it on, of the scan's points
    // (tested through their screen index) only those that can be seen are
    // offered to the point filter.
    const VisibleOnly* visibleOnly = nullptr;

protected:
    // FREEHAND: the pen. CLICKS: the stock lasso node's polygon, a corner per
    // click, closed by a click again on the last corner or by button 2, not
    // trimmed; the stock node's field defaults; nothing printed.
    enum Gesture { FREEHAND, CLICKS };
    explicit SoPenSelection(Gesture gesture);
    ~SoPenSelection() override;

private:
    friend class SoExtSelectionQ;
};

// The pen's state and the machinery of one selection.
class SoExtSelectionQ {
public:
    explicit SoExtSelectionQ(SoPenSelection* master);
    ~SoExtSelectionQ();
    SoExtSelectionQ(const SoExtSelectionQ&) = delete;
    SoExtSelectionQ& operator=(const SoExtSelectionQ&) = delete;

    struct SelectionState {
        enum Mode { NONE = 0, RECTANGLE = 1, LASSO = 2 };
        Mode mode = NONE;
        SbList<SbVec2s> coords;
        SoTimerSensor* timer = nullptr;

        void start(Mode m, const SbVec2s& position);
    };

    void handleEventLasso(SoHandleEventAction* action);
    void handleEventRectangle(SoHandleEventAction* action);
    void selectAndReset(SoHandleEventAction* action);
    void performSelection(SoHandleEventAction* action);
    static void timercallback(void* data, SoSensor* sensor);
    static bool debug();
    static void validateViewportBBox(SbBox2s& box, const SbVec2s& size);

    static SoCallbackAction::Response preShapeCallback(void* data, SoCallbackAction* action, const SoNode* node);
    static SoCallbackAction::Response postShapeCallback(void* data, SoCallbackAction* action, const SoNode* node);
    static SoCallbackAction::Response cameraCB(void* data, SoCallbackAction* action, const SoNode* node);
    static void triangleCB(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v1,
                           const SoPrimitiveVertex* v2, const SoPrimitiveVertex* v3);
    static void lineSegmentCB(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v1,
                              const SoPrimitiveVertex* v2);
    static void pointCB(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v);

    SoCallbackAction::Response testShape(SoCallbackAction* action, const SoShape* shape);
    SoCallbackAction::Response testBBox(SoCallbackAction* action, const SbMatrix& projmatrix, const SoShape* shape,
                                        const SbBox2s& lassobox, int full);
    SoCallbackAction::Response testPrimitives(SoCallbackAction* action, const SbMatrix& projmatrix,
                                              const SoShape* shape, const SbBox2s& lassobox, int full);
    void addVisitedPath(const SoPath* path);
    void selectPaths();
    void doSelect(const SoPath* path);

    SbColor lassocolor;
    float lassowidth = 1.0f;
    int lassoanimated = 1;
    unsigned short lassopattern = 0xF0F0;
    SoCallbackAction* cbaction = nullptr;
    SbViewportRegion viewport;
    SelectionState runningselection;

    SbMatrix projmatrix;
    int fulltest = 0;
    SbBox2s lassobox;
    int hit = 0;
    SbVec2s vporigin;
    SbVec2s vpsize;
    int abort = 0;
    int allhit = 0;
    int sawprimitive = 0;

    SoPenLassoFilterCB* lassofilter = nullptr;
    void* lassofilterdata = nullptr;
    SoPenTriangleFilterCB* trianglefilter = nullptr;
    void* trianglefilterdata = nullptr;
    SoPenLineSegmentFilterCB* linefilter = nullptr;
    void* linefilterdata = nullptr;
    SoPenPointFilterCB* pointfilter = nullptr;
    void* pointfilterdata = nullptr;
    SoPenPointsFilterCB* pointsfilter = nullptr;
    void* pointsfilterdata = nullptr;
    int filteronlyifselectable = 0;
    int wasshiftdown = 0;
    int has3dtextures = 0;
    SoPathList* visitedpaths = nullptr;
    SoPathList selectionpaths;
    SoPenSelection* master;

    // Inside test of the point and rectangle paths through the raster of the
    // trimmed lasso, built once per selection. Off, every point walks the
    // whole polygon (the reference the raster must agree with).
    int useraster = 1;
    LassoRaster raster;
    // Point sets of the scan (SoIndexedNew) under PART with a point filter
    // are tested through their screen index: only points in the lasso's box
    // are visited. Off, every point goes through the callback action (the
    // walk the index must agree with).
    int useindex = 1;
    // The pen's freehand stroke, trimmed at its first crossing; else the
    // stock node's clicked polygon.
    int freehand = 1;

    // Whether a point primitive's window pixel p is inside the selection: in
    // front of the eye and within the polygon (and the rectangle's box).
    bool pointInside(const SbVec3f& point, const SbVec2s& p) const;

private:
    bool insidePolygon(const SbVec2s& p) const;
    // The index path for one shape; false when the shape has no index.
    bool selectFromIndex(SoCallbackAction* action, SoIndexedNew* node);
    std::vector<uint64_t> insideBits_;
};

// Reads the debug switch's value: on for a decimal integer greater than 0,
// off for anything else, an absent value included.
bool lasso_debug_value(const char* text);
