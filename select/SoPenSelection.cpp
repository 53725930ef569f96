/*
 * Collects a lasso or rectangle in window pixels from mouse events, draws it over the scene and,
 * once finished, selects what lies inside. SoPenSelection is the node; gesture state and geometry
 * tests sit in its SoExtSelectionQ, pimpl. handleEvent feeds the gesture handlers, which end in
 * selectAndReset and performSelection. That applies one callback action to the scene: testShape
 * prepares the test for a shape, the primitive callbacks project and test, and postShapeCallback
 * gathers paths, which selectPaths selects after the traversal. Per-shape results live in shared
 * members, so the callbacks depend on running in that order.
 */
#include "select/SoPenSelection.h"

#include "base/parallel.h"
#include "nodes/SoIndexedNew.h"
#include "screen/DepthMap.h"
#include "screen/ScreenIndex.h"
#include "select/VisibleOnly.h"

#include <Inventor/C/glue/gl.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/caches/SoBoundingBoxCache.h>
#include <Inventor/elements/SoCullElement.h>
#include <Inventor/elements/SoGLCacheContextElement.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoPickStyleElement.h>
#include <Inventor/elements/SoProjectionMatrixElement.h>
#include <Inventor/elements/SoViewVolumeElement.h>
#include <Inventor/elements/SoViewingMatrixElement.h>
#include <Inventor/elements/SoViewportRegionElement.h>
#include <Inventor/errors/SoDebugError.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/misc/SoCallbackList.h>
#include <Inventor/misc/SoGLDriverDatabase.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoShape.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/sensors/SoTimerSensor.h>
#include <Inventor/system/gl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

SO_NODE_SOURCE(SoPenSelection);

void SoPenSelection::initClass()
{
    // A node class may be registered only once, so a repeated call returns here.
    if (getClassTypeId() != SoType::badType())
        return;
    // SoSelection is registered by the interaction library, not by SoDB.
    SoInteraction::init();
    SO_NODE_INIT_CLASS(SoPenSelection, SoSelection, "SoSelection");
}

// The argument is ignored; this form gives the freehand pen.
SoPenSelection::SoPenSelection(void*) : SoPenSelection(FREEHAND)
{
}

// Both gestures share the fields and callbacks. FREEHAND also presets the lasso fields, while
// another gesture leaves them at 0 for the caller to set.
SoPenSelection::SoPenSelection(Gesture gesture)
{
    SO_NODE_CONSTRUCTOR(SoPenSelection);
    if (gesture == FREEHAND)
        puts("using this sopenselection");
    pimpl = new SoExtSelectionQ(this);
    pimpl->freehand = gesture == FREEHAND;

    SO_NODE_ADD_FIELD(lassoType, (0));
    SO_NODE_ADD_FIELD(lassoPolicy, (0));
    SO_NODE_ADD_FIELD(lassoMode, (0));

    // The names have to be defined before SO_NODE_SET_SF_ENUM_TYPE ties the fields to their enums.
    SO_NODE_DEFINE_ENUM_VALUE(LassoType, NOLASSO);
    SO_NODE_DEFINE_ENUM_VALUE(LassoType, LASSO);
    SO_NODE_DEFINE_ENUM_VALUE(LassoType, RECTANGLE);
    SO_NODE_DEFINE_ENUM_VALUE(LassoPolicy, FULL_BBOX);
    SO_NODE_DEFINE_ENUM_VALUE(LassoPolicy, PART_BBOX);
    SO_NODE_DEFINE_ENUM_VALUE(LassoPolicy, FULL);
    SO_NODE_DEFINE_ENUM_VALUE(LassoPolicy, PART);
    SO_NODE_DEFINE_ENUM_VALUE(LassoMode, VISIBLE_SHAPES);
    SO_NODE_DEFINE_ENUM_VALUE(LassoMode, ALL_SHAPES);
    SO_NODE_SET_SF_ENUM_TYPE(lassoType, LassoType);
    SO_NODE_SET_SF_ENUM_TYPE(lassoPolicy, LassoPolicy);
    SO_NODE_SET_SF_ENUM_TYPE(lassoMode, LassoMode);

    // The callbacks are registered on SoShape and SoCamera, which covers derived types as well.
    // Their user data is the node, not pimpl, so each static callback casts to SoPenSelection
    // first and then takes its pimpl.
    SoCallbackAction* cb = pimpl->cbaction = new SoCallbackAction;
    cb->addPreCallback(SoShape::getClassTypeId(), SoExtSelectionQ::preShapeCallback, this);
    cb->addPostCallback(SoShape::getClassTypeId(), SoExtSelectionQ::postShapeCallback, this);
    cb->addTriangleCallback(SoShape::getClassTypeId(), SoExtSelectionQ::triangleCB, this);
    cb->addLineSegmentCallback(SoShape::getClassTypeId(), SoExtSelectionQ::lineSegmentCB, this);
    cb->addPointCallback(SoShape::getClassTypeId(), SoExtSelectionQ::pointCB, this);
    cb->addPostCallback(SoCamera::getClassTypeId(), SoExtSelectionQ::cameraCB, this);

    pimpl->lassocolor.setValue(1.0f, 1.0f, 1.0f);
    pimpl->lassowidth = 1.0f;
    pimpl->lassoanimated = 1;
    // Dashes of four pixels on and four off; timercallback rotates this value to make them move.
    pimpl->lassopattern = 0xF0F0;
    pimpl->lassofilter = nullptr;
    pimpl->trianglefilter = nullptr;
    pimpl->linefilter = nullptr;
    pimpl->pointfilter = nullptr;
    pimpl->visitedpaths = new SoPathList;

    if (gesture == FREEHAND) {
        lassoType = LASSO;
        lassoPolicy = PART;
        lassoMode = ALL_SHAPES;
    }
}

SoPenSelection::~SoPenSelection() { delete pimpl; }

void SoPenSelection::handleEvent(SoHandleEventAction* action)
{
    const SoEvent* event = action->getEvent();
    // Noted at each event because performSelection needs it later, when the SHIFT policy decides
    // whether the old selection is dropped.
    pimpl->wasshiftdown = event->wasShiftDown();
    SoExtSelectionQ::SelectionState& running = pimpl->runningselection;

    // With no lasso type set and no gesture under way, the node behaves as an ordinary
    // SoSelection.
    if (running.mode == SoExtSelectionQ::SelectionState::NONE && lassoType.getValue() == NOLASSO) {
        inherited::handleEvent(action);
        return;
    }

    // Calls SoSeparator rather than the direct base, so children still get the event but
    // SoSelection's own click selection does not compete with the lasso.
    SoSeparator::handleEvent(action);
    if (action->isHandled())
        return;

    // The End key drops the gesture without selecting anything. Emptying coords matters because
    // start appends to the list and counts on finding it empty.
    if (running.mode != SoExtSelectionQ::SelectionState::NONE &&
        event->isOfType(SoKeyboardEvent::getClassTypeId()) &&
        static_cast<const SoKeyboardEvent*>(event)->getKey() == SoKeyboardEvent::END) {
        if (running.timer->isScheduled())
            running.timer->unschedule();
        running.mode = SoExtSelectionQ::SelectionState::NONE;
        running.coords.truncate(0);
        touch();
        action->setHandled();
        return;
    }

    const int type = lassoType.getValue();
    if (type == NOLASSO)
        return;
    // The running mode, not lassoType, picks the handler, so a gesture finishes as the kind it
    // began as. Setting NOLASSO in the middle suspends it, and End can still cancel it.
    switch (running.mode) {
    case SoExtSelectionQ::SelectionState::RECTANGLE:
        pimpl->handleEventRectangle(action);
        break;
    case SoExtSelectionQ::SelectionState::LASSO:
        pimpl->handleEventLasso(action);
        break;
    case SoExtSelectionQ::SelectionState::NONE:
        if (type == LASSO)
            pimpl->handleEventLasso(action);
        else if (type == RECTANGLE)
            pimpl->handleEventRectangle(action);
        break;
    }
}

// Works in two passes. In the ordinary pass the children are drawn and, during a gesture, the path
// to this node is queued as delayed; the action then comes back for the delayed paths and only the
// outline is drawn, on top of the finished scene. The path is copied because the action keeps
// changing its own while traversing.
void SoPenSelection::GLRenderBelowPath(SoGLRenderAction* action)
{
    // The children were drawn in the ordinary pass already: drawing the
    // scan again under the lasso would double every frame of a stroke.
    const bool delayed = action->isRenderingDelayedPaths();
    if (!delayed)
        inherited::GLRenderBelowPath(action);
    SoState* state = action->getState();
    state->push();
    if (delayed)
        draw(action);
    else if (pimpl->runningselection.mode != SoExtSelectionQ::SelectionState::NONE)
        action->addDelayedPath(action->getCurPath()->copy());
    state->pop();
}

// Issues raw GL calls, which the library's own record of the GL state does not notice. Whatever is
// changed here must therefore be put back before returning, or later nodes draw with the wrong
// settings.
void SoPenSelection::draw(SoGLRenderAction* action)
{
    SoState* state = action->getState();
    const cc_glglue* glue = cc_glglue_instance(SoGLCacheContextElement::get(state));
    pimpl->has3dtextures = SoGLDriverDatabase::isSupported(glue, SbName("COIN_3d_textures"));

    const SbViewportRegion& vp = SoViewportRegionElement::get(state);
    const SbVec2s origin = vp.getViewportOriginPixels();
    const SbVec2s size = vp.getViewportSizePixels();

    // Replaces both matrices by a projection in which one unit is one pixel, so the outline's
    // window coordinates can be used as vertices directly. A viewport at 0 that is 640 wide maps x
    // from 0 to 639.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(origin[0], origin[0] + size[0] - 1, origin[1], origin[1] + size[1] - 1, -1, 1);

    GLfloat savedColor[4];
    glGetFloatv(GL_CURRENT_COLOR, savedColor);
    glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT | GL_FOG_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_TEXTURE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // Touching GL_TEXTURE_3D without driver support would raise a GL error, hence the check.
    if (pimpl->has3dtextures)
        glDisable(GL_TEXTURE_3D);
    glDisable(GL_FOG);
    // Keeps geometry nearer to the eye from hiding the outline.
    glDisable(GL_DEPTH_TEST);

    glColor3fv(pimpl->lassocolor.getValue());
    glLineWidth(pimpl->lassowidth);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, pimpl->lassopattern);

    const SbList<SbVec2s>& coords = pimpl->runningselection.coords;
    switch (pimpl->runningselection.mode) {
    case SoExtSelectionQ::SelectionState::RECTANGLE:
        // While dragging, the list holds just two opposite corners; the other two are made up here
        // from their coordinates.
        if (coords.getLength() >= 2) {
            const SbVec2s& a = coords[0];
            const SbVec2s& b = coords[1];
            glBegin(GL_LINE_LOOP);
            glVertex2s(a[0], a[1]);
            glVertex2s(b[0], a[1]);
            glVertex2s(b[0], b[1]);
            glVertex2s(a[0], b[1]);
            glEnd();
        }
        break;
    case SoExtSelectionQ::SelectionState::LASSO:
        // The pen's stroke is left open; a clicked polygon is shown closed.
        glBegin(pimpl->freehand ? GL_LINE_STRIP : GL_LINE_LOOP);
        for (int i = 0; i < coords.getLength(); i++)
            glVertex2s(coords[i][0], coords[i][1]);
        glEnd();
        break;
    case SoExtSelectionQ::SelectionState::NONE:
        break;
    }

    // The pushed attributes do not cover the matrix mode, so the matrices are popped by hand,
    // projection first, which leaves GL_MODELVIEW as the current mode.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glColor4fv(savedColor);
}

// The setters for the outline only store their value and trigger no redraw; the new look appears
// when the scene is next drawn.
void SoPenSelection::setLassoColor(const SbColor& color) { pimpl->lassocolor = color; }
const SbColor& SoPenSelection::getLassoColor() const { return pimpl->lassocolor; }
void SoPenSelection::setLassoWidth(float width) { pimpl->lassowidth = width; }
float SoPenSelection::getLassoWidth() const { return pimpl->lassowidth; }
void SoPenSelection::setOverlayLassoPattern(unsigned short pattern) { pimpl->lassopattern = pattern; }
unsigned short SoPenSelection::getOverlayLassoPattern() const { return pimpl->lassopattern; }
void SoPenSelection::animateOverlayLasso(int animate) { pimpl->lassoanimated = animate; }
int SoPenSelection::isOverlayLassoAnimated() const { return pimpl->lassoanimated; }

// The filter can replace or reject a path before it is selected, see doSelect. With
// filterOnlyIfSelectable set it is consulted only for paths that contain this node. Only the data
// pointer is stored, so what it points to has to stay valid while the filter is set.
void SoPenSelection::setLassoFilterCallback(SoPenLassoFilterCB* f, void* data, int filterOnlyIfSelectable)
{
    pimpl->lassofilter = f;
    pimpl->lassofilterdata = data;
    pimpl->filteronlyifselectable = filterOnlyIfSelectable;
}

// Called for triangles that pass the lasso test. A nonzero result takes the shape and ends the
// testing of it; with zero the next triangles are still offered. The line segment and point
// filters follow the same rule.
void SoPenSelection::setTriangleFilterCallback(SoPenTriangleFilterCB* f, void* data)
{
    pimpl->trianglefilter = f;
    pimpl->trianglefilterdata = data;
}

void SoPenSelection::setLineSegmentFilterCallback(SoPenLineSegmentFilterCB* f, void* data)
{
    pimpl->linefilter = f;
    pimpl->linefilterdata = data;
}

void SoPenSelection::setPointFilterCallback(SoPenPointFilterCB* f, void* data)
{
    pimpl->pointfilter = f;
    pimpl->pointfilterdata = data;
}

// Receives all points found in one shape as a single array. It is used only on the screen index
// route, which also requires the single point filter to be set; shapes walked primitive by
// primitive go to that one instead.
void SoPenSelection::setPointsFilterCallback(SoPenPointsFilterCB* f, void* data)
{
    pimpl->pointsfilter = f;
    pimpl->pointsfilterdata = data;
}

int SoPenSelection::wasShiftDown() const { return pimpl->wasshiftdown; }
const SoPathList& SoPenSelection::getSelectionPathList() const { return pimpl->selectionpaths; }

// The overlay calls and the coordinate getters below do nothing and answer 0 or null, so callers
// must be ready for a null pointer.
void SoPenSelection::useOverlay(int) {}
int SoPenSelection::isUsingOverlay() { return 0; }
SoSeparator* SoPenSelection::getOverlaySceneGraph() { return nullptr; }
void SoPenSelection::setOverlayLassoColorIndex(int) {}
int SoPenSelection::getOverlayLassoColorIndex() { return 0; }
const SbVec2s* SoPenSelection::getLassoCoordsDC(int&) { return nullptr; }
const SbVec3f* SoPenSelection::getLassoCoordsWC(int&) { return nullptr; }
void SoPenSelection::select(SoNode*, int, SbVec3f*, const SbViewportRegion&, int) {}
void SoPenSelection::select(SoNode*, int, SbVec2f*, const SbViewportRegion&, int) {}

// The timer ticks every 0.3 seconds to move the dashes. It is left unscheduled here, and start
// sets it going with each gesture.
SoExtSelectionQ::SoExtSelectionQ(SoPenSelection* owner) : lassocolor(1.0f, 1.0f, 1.0f), master(owner)
{
    runningselection.timer = new SoTimerSensor(timercallback, owner);
    runningselection.timer->setBaseTime(SbTime::zero());
    runningselection.timer->setInterval(SbTime(0.3));
    if (runningselection.timer->isScheduled())
        runningselection.timer->unschedule();
}

SoExtSelectionQ::~SoExtSelectionQ()
{
    delete cbaction;
    delete visitedpaths;
    // Taken out of the sensor queue before deletion, so that no tick can reach a deleted owner.
    if (runningselection.timer->isScheduled())
        runningselection.timer->unschedule();
    delete runningselection.timer;
}

// The position goes in twice: the first entry stays as the starting corner, the second is the
// loose end that follows the pointer. A press at (10, 20) gives (10, 20), (10, 20). Expects coords
// to be empty.
void SoExtSelectionQ::SelectionState::start(Mode m, const SbVec2s& position)
{
    mode = m;
    coords.append(position);
    coords.append(position);
    if (!timer->isScheduled())
        timer->schedule();
}

// Button 1 starts either gesture. For a polygon, further clicks add corners and a repeated click
// closes it; for the pen, the stroke grows with pointer moves. A press of button 2 ends both. The
// last entry of coords is the loose end throughout.
void SoExtSelectionQ::handleEventLasso(SoHandleEventAction* action)
{
    const SoEvent* event = action->getEvent();
    const SbVec2s p = event->getPosition();
    SbList<SbVec2s>& coords = runningselection.coords;

    if (SoMouseButtonEvent::isButtonPressEvent(event, SoMouseButtonEvent::BUTTON1)) {
        action->setHandled();
        if (runningselection.mode == SelectionState::NONE) {
            runningselection.start(SelectionState::LASSO, p);
        } else if (!freehand) {
            // A click adds a corner; a click again on the last corner, or
            // within 2 pixels of it (|dx| + |dy|: a shaky double click),
            // closes the polygon.
            const int n = coords.getLength();
            // Entry n - 1 is the loose end, so the last fixed corner is n - 2. With that corner at
            // (100, 50), a click at (101, 51) has distance 2 and closes the polygon, while (102,
            // 51) has distance 3 and adds a corner.
            if (n >= 2 && std::abs(coords[n - 2][0] - p[0]) + std::abs(coords[n - 2][1] - p[1]) <= 2) {
                selectAndReset(action);
                return;
            }
            // Fixes the loose end where the click fell and appends a new one for the pointer to
            // drag.
            coords[n - 1] = p;
            coords.append(p);
            master->touch();
        } else {
            master->touch();
        }
    }
    if (runningselection.mode == SelectionState::NONE)
        return;

    if (event->isOfType(SoLocation2Event::getClassTypeId())) {
        // The pen's stroke follows the pointer; a polygon's last corner does.
        coords[coords.getLength() - 1] = p;
        // The entry just written stays as part of the stroke and its copy becomes the new loose
        // end. After a press at (10, 20), a move to (12, 20) leaves (10, 20), (12, 20), (12, 20).
        if (freehand)
            coords.append(p);
        master->touch();
        action->setHandled();
    } else if (SoMouseButtonEvent::isButtonPressEvent(event, SoMouseButtonEvent::BUTTON2)) {
        // The outline ends where the button went down, even if no move event reported that
        // position.
        coords[coords.getLength() - 1] = p;
        selectAndReset(action);
        action->setHandled();
    }
}

// A press sets one corner, moves drag the opposite one and the release selects. Presses while a
// gesture runs do not start another.
void SoExtSelectionQ::handleEventRectangle(SoHandleEventAction* action)
{
    const SoEvent* event = action->getEvent();
    const SbVec2s window = action->getViewportRegion().getWindowSize();
    SbVec2s p = event->getPosition();
    // Clamps the pointer to the window, so a drag that leaves it still gives a usable rectangle:
    // in a window 640 wide, 700 becomes 640 and -5 becomes 0.
    for (int k = 0; k < 2; k++)
        p[k] = std::max<short>(std::min<short>(p[k], window[k]), 0);

    if (SoMouseButtonEvent::isButtonPressEvent(event, SoMouseButtonEvent::BUTTON1) &&
        runningselection.mode == SelectionState::NONE) {
        runningselection.start(SelectionState::RECTANGLE, p);
        action->setHandled();
    } else if (runningselection.mode != SelectionState::RECTANGLE) {
        return;
    }

    // Only a running rectangle gets here, so coords has the two entries made by start.
    runningselection.coords[1] = p;
    if (SoMouseButtonEvent::isButtonReleaseEvent(event, SoMouseButtonEvent::BUTTON1)) {
        selectAndReset(action);
        action->setHandled();
    } else if (event->isOfType(SoLocation2Event::getClassTypeId())) {
        action->setHandled();
        master->touch();
    }
}

// The selection comes first because it reads the mode and the outline, which are cleared
// afterwards for the next gesture.
void SoExtSelectionQ::selectAndReset(SoHandleEventAction* action)
{
    performSelection(action);
    if (runningselection.timer->isScheduled())
        runningselection.timer->unschedule();
    runningselection.mode = SelectionState::NONE;
    runningselection.coords.truncate(0);
}

void SoExtSelectionQ::performSelection(SoHandleEventAction* action)
{
    SbList<SbVec2s>& coords = runningselection.coords;
    if (debug()) {
        for (int i = 0; i < coords.getLength(); i++)
            SoDebugError::postInfo("SoExtSelectionQ::performSelection", "coord[%d]==<%d, %d>", i, coords[i][0],
                                   coords[i][1]);
    }
    // Turns the two dragged corners into a closed outline in order round the rectangle, so the
    // polygon tests work on it too. Corners (10, 20) and (30, 40) become (10, 20), (30, 20), (30,
    // 40), (10, 40).
    if (runningselection.mode == SelectionState::RECTANGLE) {
        const SbVec2s a = coords[0], b = coords[1];
        coords[1] = SbVec2s(b[0], a[1]);
        coords.append(b);
        coords.append(SbVec2s(a[0], b[1]));
    }

    // The start callbacks run before anything is deselected and the finish callbacks after the
    // last path is selected, so a listener can treat the changes in between as one.
    master->startCBList->invokeCallbacks(master);

    // The callback action keeps a state of its own and has to be given the viewport; testBBox
    // reads the stored copy.
    viewport = SoViewportRegionElement::get(action->getState());
    cbaction->setViewportRegion(viewport);

    const int policy = master->policy.getValue();
    // SINGLE replaces the old selection at each gesture, SHIFT only when Shift was up at the last
    // event. Other policies keep it.
    if (policy == SoSelection::SINGLE || (policy == SoSelection::SHIFT && !wasshiftdown))
        master->deselectAll();

    // Only the pen's stroke is trimmed; clicked corners are used as they are. It has to happen
    // before the raster is built, so that raster and polygon tests see the same outline.
    if (freehand) {
        trim_coords(coords);
        printf("ncords: %d\n", coords.getLength());
    }

    // VISIBLE_SHAPES is tested like ALL_SHAPES: every shape, seen or hidden.
    if (useraster)
        raster.build(coords);
    // Starts at the head of the path rather than at this node, so that a camera and transforms
    // above it take part in the projection.
    cbaction->apply(action->getCurPath()->getHead());
    selectPaths();

    master->finishCBList->invokeCallbacks(master);
    master->touch();
}

// Moves the dashes one step per tick. With animation switched off the timer may keep ticking, but
// the pattern stays and no redraw is asked for.
void SoExtSelectionQ::timercallback(void* data, SoSensor*)
{
    SoPenSelection* pen = static_cast<SoPenSelection*>(data);
    if (!pen || !pen->pimpl->lassoanimated)
        return;
    const unsigned short pattern = pen->pimpl->lassopattern;
    // Rotates the 16 bits left by one, the top bit coming back in at the bottom: 0xF0F0 becomes
    // 0xE1E1. A plain shift would empty the pattern after 16 ticks.
    pen->pimpl->lassopattern = static_cast<unsigned short>((pattern << 1) | (pattern >> 15));
    pen->touch();
}

// True only for a whole number above zero, with blanks, tabs or newlines allowed after it: "1 " is
// true, while "0", "-1", "1x" and "abc" are false. A number too large for long long is clamped to
// the largest value and counts as true.
bool lasso_debug_value(const char* text)
{
    if (!text)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\n')
        end++;
    if (*end != '\0')
        return false;
    return value > 0;
}

bool SoExtSelectionQ::debug()
{
    // The environment is read once, at the first call; changing the variable later has no effect
    // in the running program.
    static const bool on = lasso_debug_value(std::getenv("COIN_DEBUG_SOEXTSELECTION"));
    return on;
}

// Widens a box of zero width or height by one pixel, since cameraCB cannot narrow a view to
// nothing. Growth is upward except at the far edge: with a width of 640, 100 extends to 101 but
// 639 to 638. The lowest short value goes upward too, because one less would not fit.
void SoExtSelectionQ::validateViewportBBox(SbBox2s& box, const SbVec2s& size)
{
    short xmin, ymin, xmax, ymax;
    box.getBounds(xmin, ymin, xmax, ymax);
    if (xmin == xmax)
        box.extendBy(SbVec2s(short(xmin < size[0] - 1 || xmin == -32768 ? xmin + 1 : xmin - 1), ymin));
    if (ymin == ymax)
        box.extendBy(SbVec2s(xmin, short(ymin < size[1] - 1 || ymin == -32768 ? ymin + 1 : ymin - 1)));
}

// Runs after a camera has set its view volume and sets the cull volume to the part under the
// outline's bounding box.
SoCallbackAction::Response SoExtSelectionQ::cameraCB(void* data, SoCallbackAction* action, const SoNode*)
{
    SoExtSelectionQ* self = static_cast<SoPenSelection*>(data)->pimpl;
    const SbList<SbVec2s>& coords = self->runningselection.coords;
    if (coords.getLength() == 0)
        return SoCallbackAction::CONTINUE;
    SoState* state = action->getState();
    SbViewVolume volume = SoViewVolumeElement::get(state);
    const SbViewportRegion& vp = SoViewportRegionElement::get(state);
    const SbVec2s origin = vp.getViewportOriginPixels();
    const SbVec2s size = vp.getViewportSizePixels();

    SbBox2s box;
    for (int i = 0; i < coords.getLength(); i++)
        box.extendBy(coords[i]);
    validateViewportBBox(box, size);
    short xmin, ymin, xmax, ymax;
    box.getBounds(xmin, ymin, xmax, ymax);
    // Expresses the box as fractions of the viewport, as narrow expects: with origin 0 and width
    // 640, pixels 160 to 480 become 0.25 to 0.75.
    const float left = float(xmin - origin[0]) / float(size[0]);
    const float bottom = float(ymin - origin[1]) / float(size[1]);
    const float right = float(xmax - origin[0]) / float(size[0]);
    const float top = float(ymax - origin[1]) / float(size[1]);
    // A view volume or box without extent leaves the cull volume as the camera set it.
    if (volume.getDepth() > 0.0f && volume.getWidth() > 0.0f && volume.getHeight() > 0.0f && right - left > 0.0f &&
        top - bottom > 0.0f)
        SoCullElement::setViewVolume(state, volume.narrow(left, bottom, right, top));
    return SoCallbackAction::CONTINUE;
}

SoCallbackAction::Response SoExtSelectionQ::preShapeCallback(void* data, SoCallbackAction* action,
                                                             const SoNode* node)
{
    SoExtSelectionQ* self = static_cast<SoPenSelection*>(data)->pimpl;
    // Shapes marked unpickable are left out of lasso selection as well.
    if (SoPickStyleElement::get(action->getState()) == SoPickStyleElement::UNPICKABLE)
        return SoCallbackAction::PRUNE;
    return self->testShape(action, static_cast<const SoShape*>(node));
}

// Reads the verdict the primitive callbacks left and clears it, so it cannot carry over to the
// next shape. The bounding box policies take the default branch, as testBBox has already selected
// for them.
SoCallbackAction::Response SoExtSelectionQ::postShapeCallback(void* data, SoCallbackAction* action,
                                                              const SoNode*)
{
    SoExtSelectionQ* self = static_cast<SoPenSelection*>(data)->pimpl;
    bool inside = false;
    switch (self->master->lassoPolicy.getValue()) {
    case SoPenSelection::FULL:
        // allhit starts out as 1, so without sawprimitive a shape that produced no primitives
        // would count as fully inside.
        inside = self->allhit && self->sawprimitive;
        self->allhit = 0;
        break;
    case SoPenSelection::PART:
        inside = self->hit;
        self->hit = 0;
        break;
    default:
        break;
    }
    if (inside)
        self->addVisitedPath(action->getCurPath());
    return SoCallbackAction::CONTINUE;
}

SoCallbackAction::Response SoExtSelectionQ::testShape(SoCallbackAction* action, const SoShape* shape)
{
    const SbList<SbVec2s>& coords = runningselection.coords;
    SbBox2s box;
    for (int i = 0; i < coords.getLength(); i++)
        box.extendBy(coords[i]);
    SoState* state = action->getState();
    // The library multiplies row vectors from the left, hence model first and projection last: the
    // product takes object coordinates straight to clip space.
    const SbMatrix matrix =
        SoModelMatrixElement::get(state) * SoViewingMatrixElement::get(state) * SoProjectionMatrixElement::get(state);

    switch (master->lassoPolicy.getValue()) {
    case SoPenSelection::FULL_BBOX:
        return testBBox(action, matrix, shape, box, 1);
    case SoPenSelection::PART_BBOX:
        return testBBox(action, matrix, shape, box, 0);
    case SoPenSelection::FULL:
        return testPrimitives(action, matrix, shape, box, 1);
    case SoPenSelection::PART:
    default:
        return testPrimitives(action, matrix, shape, box, 0);
    }
}

// Judges a shape by the eight projected corners of its bounding box and selects it on the spot. It
// returns PRUNE in all cases, because the primitives have no say under these policies.
SoCallbackAction::Response SoExtSelectionQ::testBBox(SoCallbackAction* action, const SbMatrix& matrix,
                                                     const SoShape* shape, const SbBox2s& box, int full)
{
    SbBox3f bbox;
    const SoBoundingBoxCache* cache = shape->getBoundingBoxCache();
    // A valid cached box saves computing the bounds again, which can mean a pass over all the
    // shape's points.
    if (cache && cache->isValid(action->getState())) {
        bbox = cache->getProjectedBox();
    } else {
        SbVec3f center;
        const_cast<SoShape*>(shape)->computeBBox(action, bbox, center);
    }
    // An empty box has no corners: nothing of the shape can be inside.
    if (bbox.isEmpty())
        return SoCallbackAction::PRUNE;

    const SbVec3f& lo = bbox.getMin();
    const SbVec3f& hi = bbox.getMax();
    const SbVec2s origin = viewport.getViewportOriginPixels();
    const SbVec2s size = viewport.getViewportSizePixels();
    SbVec2s corner[8];
    SbBox2s projected;
    for (int k = 0; k < 8; k++) {
        // The bits of k choose the low or high side per axis, bit 0 for x, bit 1 for y and bit 2
        // for z: corner 5 is high x, low y, high z.
        const SbVec3f c((k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 4) ? hi[2] : lo[2]);
        corner[k] = project_pt(matrix, c, origin, size);
        projected.extendBy(corner[k]);
    }
    // Cheap rejection: if the projected bounds miss the outline's bounds, no corner or face can be
    // inside it.
    if (!projected.intersect(box))
        return SoCallbackAction::PRUNE;

    const SbList<SbVec2s>& coords = runningselection.coords;
    bool inside;
    if (runningselection.mode == SelectionState::RECTANGLE) {
        int in = 0;
        for (int k = 0; k < 8; k++)
            in += box.intersect(corner[k]) ? 1 : 0;
        inside = full ? in == 8 : in > 0;
    } else if (full) {
        inside = true;
        for (int k = 0; k < 8 && inside; k++)
            inside = point_in_poly(coords, corner[k]);
    } else {
        // Each row lists a face's corners in order round its edge, so neighbours differ in one bit
        // of k. Another order would give a crossed quad and a wrong intersection test.
        static const int faces[6][4] = {{0, 1, 3, 2}, {1, 5, 7, 3}, {2, 3, 7, 6},
                                        {4, 0, 2, 6}, {4, 5, 1, 0}, {6, 7, 5, 4}};
        inside = false;
        for (int f = 0; f < 6 && !inside; f++)
            inside = test_quad_intersect(coords, corner[faces[f][0]], corner[faces[f][1]], corner[faces[f][2]],
                                         corner[faces[f][3]]);
    }
    if (inside) {
        // The action's own path changes as it traverses: select a copy.
        SoPath* path = action->getCurPath()->copy();
        // A new path has no references; holding one here keeps it alive while selection code
        // references and releases it.
        path->ref();
        doSelect(path);
        path->unref();
    }
    return SoCallbackAction::PRUNE;
}

// Resets the per-shape state that the primitive callbacks and postShapeCallback work on. hit
// starts at 0 until something is inside, allhit at 1 until something is not.
SoCallbackAction::Response SoExtSelectionQ::testPrimitives(SoCallbackAction* action, const SbMatrix& matrix,
                                                           const SoShape* shape, const SbBox2s& box, int full)
{
    fulltest = full;
    projmatrix = matrix;
    lassobox = box;
    hit = 0;
    allhit = 1;
    abort = 0;
    sawprimitive = 0;
    const SbViewportRegion& vp = SoViewportRegionElement::get(action->getState());
    vporigin = vp.getViewportOriginPixels();
    vpsize = vp.getViewportSizePixels();
    // The index route handles points only and reports them through a filter, so it needs the
    // partial policy, a point filter and a SoIndexedNew. If it declines, CONTINUE has the action
    // generate the primitives and the callbacks do the work.
    if (!full && useindex && pointfilter && shape->isOfType(SoIndexedNew::getClassTypeId()) &&
        selectFromIndex(action, static_cast<SoIndexedNew*>(const_cast<SoShape*>(shape))))
        return SoCallbackAction::PRUNE;
    return SoCallbackAction::CONTINUE;
}

bool SoExtSelectionQ::insidePolygon(const SbVec2s& p) const
{
    // The raster is valid only for the outline performSelection last built it from; without it,
    // each point is tested against all edges.
    return useraster ? raster.contains(p) : point_in_poly(runningselection.coords, p);
}

bool SoExtSelectionQ::pointInside(const SbVec3f& point, const SbVec2s& p) const
{
    // Behind the eye the perspective division mirrors a point into the
    // window; it is not inside anything drawn there.
    if (!ScreenIndex::projectable(projmatrix, point))
        return false;
    // In rectangle mode a point has to pass the box test as well as the polygon test.
    const bool rect = runningselection.mode == SelectionState::RECTANGLE;
    return (!rect || lassobox.intersect(p)) && insidePolygon(p);
}

// Finds the inside points from the screen index instead of projecting each one, marks them as bits
// in parallel, then hands them to the filter on the calling thread. Returns false only when there
// is no index, before any state has changed, so that the caller can fall back to the walk.
bool SoExtSelectionQ::selectFromIndex(SoCallbackAction* action, SoIndexedNew* node)
{
    const ScreenIndex* index = node->screenIndex(action);
    if (!index)
        return false;
    // The index was brought up to date for this very state: its pixels are
    // project_pt's under projmatrix, and its entries are the positions in
    // front of the eye with finite coordinates.
    short x0, y0, x1, y1;
    lassobox.getBounds(x0, y0, x1, y1);
    const int n = node->coordIndex.getNum();
    // One bit per position, rounded up to whole 64-bit words: 130 positions take 3 words.
    insideBits_.assign((static_cast<std::size_t>(n) + 63) / 64, 0);
    // The runs are collected first so that each can become a separate task.
    std::vector<std::pair<int, int>> runs;
    index->forEachRun(x0, y0, x1, y1, [&](int first, int last) { runs.emplace_back(first, last); });
    const bool rect = runningselection.mode == SelectionState::RECTANGLE;
    const VisibleOnly* only = master->visibleOnly && master->visibleOnly->on ? master->visibleOnly : nullptr;
    const DepthMap* map = only ? node->depthMap(action) : nullptr;
    const float tolerance = only ? only->depth : 0.0f;
    uint64_t* bits = insideBits_.data();
    ptxtext::run_tasks(static_cast<int>(runs.size()), ptxtext::machine_threads(), [&](int r, int) {
        for (int k = runs[static_cast<std::size_t>(r)].first; k < runs[static_cast<std::size_t>(r)].second; ++k) {
            const ScreenIndex::Entry& e = (*index)[k];
            const SbVec2s& p = e.pixel;
            // A run may reach beyond the box, so each entry's own pixel is checked before the
            // dearer outline test.
            if (p[0] < x0 || p[0] > x1 || p[1] < y0 || p[1] > y1)
                continue;
            if ((rect && !lassobox.intersect(p)) || !insidePolygon(p))
                continue;
            // With no depth map, points are kept whether or not something covers them.
            if (map && !map->visible(p, e.depth, tolerance))
                continue;
            // Atomic because entries from different runs can share a word: positions 3 and 60 both
            // fall in word 0. Position 70 is bit 6 of word 1. Relaxed order is enough since the
            // tasks only set bits and none reads them.
            __atomic_fetch_or(&bits[e.position >> 6], uint64_t(1) << (e.position & 63), __ATOMIC_RELAXED);
        }
    });

    // The filter sees the points in position order, as the walk offers them.
    SoIndexedNew::Vertices vertices(node, action);
    sawprimitive = vertices.numPositions() > 0;
    // The batch filter is preferred and is not called for an empty result. Otherwise the points go
    // one at a time to the single point filter. A nonzero answer from either takes the shape.
    if (!abort && pointsfilter) {
        std::vector<int32_t> coords;
        vertices.coordinatesOf(insideBits_.data(), insideBits_.size(), coords);
        if (!coords.empty() && pointsfilter(pointsfilterdata, action, coords.data(), coords.size()))
            hit = allhit = abort = 1;
    } else if (!abort &&
               vertices.visit(insideBits_.data(), insideBits_.size(), pointfilter, pointfilterdata, action)) {
        hit = allhit = abort = 1;
    }
    // Records the path here and clears hit, so that postShapeCallback does not count the shape a
    // second time.
    if (hit) {
        addVisitedPath(action->getCurPath());
        hit = 0;
    }
    return true;
}

namespace {

// Steps shared by every primitive: whether the primitive can be skipped.
bool skipPrimitive(SoExtSelectionQ* self, bool hasFilter)
{
    // Set before any early return, so the FULL policy can tell that the shape had primitives at
    // all.
    self->sawprimitive = 1;
    if (self->abort)
        return true;
    // Without a filter, one miss settles a full test and one hit settles a partial one, so the
    // rest of the shape is skipped. With a filter the primitives keep coming, because it wants to
    // see each one inside.
    if (!hasFilter && (self->fulltest ? !self->allhit : self->hit)) {
        self->abort = 1;
        return true;
    }
    return false;
}

// Folds the result for one primitive into the shape's state. The filter is called only for
// primitives inside. If it answers zero, hit is left alone, so under PART a filter can take in all
// the points without the shape itself being selected.
template <typename CallFilter>
void acceptPrimitive(SoExtSelectionQ* self, bool inside, bool hasFilter, CallFilter callFilter)
{
    if (!inside) {
        self->allhit = 0;
        return;
    }
    if (!hasFilter)
        self->hit = 1;
    else if (callFilter())
        self->hit = self->allhit = self->abort = 1;
}

}  // namespace

void SoExtSelectionQ::pointCB(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v)
{
    SoExtSelectionQ* self = static_cast<SoPenSelection*>(data)->pimpl;
    const bool hasFilter = self->pointfilter != nullptr;
    if (skipPrimitive(self, hasFilter))
        return;
    // Uses the matrix and viewport stored by testPrimitives for the current shape.
    const SbVec2s p = project_pt(self->projmatrix, v->getPoint(), self->vporigin, self->vpsize);
    const bool inside = self->pointInside(v->getPoint(), p);
    acceptPrimitive(self, inside, hasFilter,
                    [&] { return self->pointfilter(self->pointfilterdata, action, v); });
}

void SoExtSelectionQ::lineSegmentCB(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v1,
                                    const SoPrimitiveVertex* v2)
{
    SoExtSelectionQ* self = static_cast<SoPenSelection*>(data)->pimpl;
    const bool hasFilter = self->linefilter != nullptr;
    if (skipPrimitive(self, hasFilter))
        return;
    const SbList<SbVec2s>& poly = self->runningselection.coords;
    const SbVec2s p1 = project_pt(self->projmatrix, v1->getPoint(), self->vporigin, self->vpsize);
    const SbVec2s p2 = project_pt(self->projmatrix, v2->getPoint(), self->vporigin, self->vpsize);
    bool inside;
    if (self->fulltest) {
        // Outside rectangle mode, testing p1 alone is enough: a segment that starts inside and
        // never crosses the outline is inside along its whole length.
        inside = true;
        if (self->runningselection.mode == SelectionState::RECTANGLE)
            inside = self->lassobox.intersect(p1) && self->lassobox.intersect(p2) && self->insidePolygon(p1) &&
                     self->insidePolygon(p2);
        inside = inside && !poly_line_intersect(poly, p1, p2, 0) && self->insidePolygon(p1);
    } else {
        inside = poly_line_intersect(poly, p1, p2, 1);
    }
    acceptPrimitive(self, inside, hasFilter,
                    [&] { return self->linefilter(self->linefilterdata, action, v1, v2); });
}

void SoExtSelectionQ::triangleCB(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v1,
                                 const SoPrimitiveVertex* v2, const SoPrimitiveVertex* v3)
{
    SoExtSelectionQ* self = static_cast<SoPenSelection*>(data)->pimpl;
    const bool hasFilter = self->trianglefilter != nullptr;
    if (skipPrimitive(self, hasFilter))
        return;
    const SbList<SbVec2s>& poly = self->runningselection.coords;
    const SbVec2s p1 = project_pt(self->projmatrix, v1->getPoint(), self->vporigin, self->vpsize);
    const SbVec2s p2 = project_pt(self->projmatrix, v2->getPoint(), self->vporigin, self->vpsize);
    const SbVec2s p3 = project_pt(self->projmatrix, v3->getPoint(), self->vporigin, self->vpsize);
    bool inside;
    if (self->fulltest) {
        // Corners inside do not suffice, since a notch in a concave outline can cut through an
        // edge between them; the three edges must be free of crossings too.
        inside = true;
        if (self->runningselection.mode == SelectionState::RECTANGLE)
            inside = self->lassobox.intersect(p1) && self->lassobox.intersect(p2) && self->lassobox.intersect(p3) &&
                     self->insidePolygon(p1) && self->insidePolygon(p2) && self->insidePolygon(p3);
        inside = inside && !poly_line_intersect(poly, p1, p2, 0) && !poly_line_intersect(poly, p2, p3, 0) &&
                 !poly_line_intersect(poly, p3, p1, 0) && self->insidePolygon(p1) && self->insidePolygon(p2) &&
                 self->insidePolygon(p3);
    } else {
        // For a partial test the triangle is treated as a small polygon and compared with the
        // outline as a whole.
        SbList<SbVec2s> triangle(3);
        triangle.append(p1);
        triangle.append(p2);
        triangle.append(p3);
        inside = poly_poly_intersect(poly, triangle);
    }
    acceptPrimitive(self, inside, hasFilter,
                    [&] { return self->trianglefilter(self->trianglefilterdata, action, v1, v2, v3); });
}

// Skips a path already in the list, so a shape is selected once per gesture. A copy is stored
// because the action reuses its current path as it moves on; the list holds the reference that
// keeps the copy alive.
void SoExtSelectionQ::addVisitedPath(const SoPath* path)
{
    if (visitedpaths->findPath(*path) < 0)
        visitedpaths->append(path->copy());
}

void SoExtSelectionQ::selectPaths()
{
    for (int i = 0; i < visitedpaths->getLength(); i++)
        doSelect((*visitedpaths)[i]);
    // Emptying the list releases the copies and leaves it ready for the next gesture.
    visitedpaths->truncate(0);
}

// Selects one path, after the lasso filter has had its chance to keep it, swap it for another or
// reject it with null. A path that does not contain this node bypasses the filter when
// filteronlyifselectable is set and is passed on unchanged.
void SoExtSelectionQ::doSelect(const SoPath* path)
{
    SoPath* chosen = const_cast<SoPath*>(path);
    if (lassofilter && (!filteronlyifselectable || path->containsNode(master)))
        chosen = lassofilter(lassofilterdata, path);
    if (!chosen)
        return;
    // A path made by the filter may come without references; this one keeps it through the
    // selection, and the release below frees it if nobody else holds on to it.
    if (chosen != path)
        chosen->ref();
    // TRUE stands for Shift being held: under the SHIFT policy each path is then toggled, where a
    // plain click would replace the paths selected just before in the same gesture. Clearing the
    // old selection was performSelection's task.
    master->invokeSelectionPolicy(chosen, TRUE);
    if (chosen != path)
        chosen->unref();
}
