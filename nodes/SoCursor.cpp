/*
 * Draws two overlays on top of the scene: a circle that follows the pointer, and a ring that marks
 * a world position for a limited time. handleEvent stores the pointer position for GLRender to
 * use. flashMark turns the ring on and sets an alarm, whose callback turns it off again. The
 * circle is placed in eye space, the ring in window pixels through the camera stored with it.
 */
#include "nodes/SoCursor.h"

#include <Inventor/SbViewVolume.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/elements/SoGLLazyElement.h>
#include <Inventor/elements/SoViewportRegionElement.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoCamera.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

SO_NODE_SOURCE(SoCursor);

void SoCursor::initClass()
{
    SO_NODE_INIT_CLASS(SoCursor, SoNode, "SoNode");
}

SoCursor::SoCursor() : markOff_(markTimeUp, this)
{
    SO_NODE_CONSTRUCTOR(SoCursor);
    SO_NODE_ADD_FIELD(pos, (0, 0));
    SO_NODE_ADD_FIELD(rad, (0.0f));
    SO_NODE_ADD_FIELD(mark, (0, 0, 0));
    SO_NODE_ADD_FIELD(markCamera, (nullptr));
    SO_NODE_ADD_FIELD(markOn, (FALSE));
    SO_NODE_ADD_FIELD(markRadius, (14.0f));
}

SoCursor::~SoCursor()
{
    // The alarm holds a plain pointer to this node, so it must not fire after the node is gone.
    if (markOff_.isScheduled())
        markOff_.unschedule();
}

void SoCursor::flashMark(const SbVec3f& at, SoCamera* camera, double seconds)
{
    // Drops the alarm of an earlier flash, which would end this one too soon: a flash of 2 seconds
    // followed 1.5 seconds later by another goes out at 3.5, not at 2.
    if (markOff_.isScheduled())
        markOff_.unschedule();
    mark = at;
    markCamera = camera;
    markOn = TRUE;
    markOff_.setTimeFromNow(SbTime(seconds));
    markOff_.schedule();
}

void SoCursor::markTimeUp(void* data, SoSensor*)
{
    auto* cursor = static_cast<SoCursor*>(data);
    cursor->markOn = FALSE;
    // The ring does not keep the camera it was seen through.
    cursor->markCamera = nullptr;
}

bool SoCursor::windowPosition(const SbVec3f& world, const SoCamera* camera, const SbViewportRegion& vp,
                              SbVec2f& out)
{
    if (!camera)
        return false;
    // As the viewer's camera draws itself into the viewport: its height
    // fits the viewport, or its width where the viewport is taller than
    // wide.
    const float aspect = vp.getViewportAspectRatio();
    SbViewVolume volume = camera->getViewVolume(aspect);
    // A viewport of 400 by 800 has aspect 0.5, so the volume is scaled by 2.
    if (camera->viewportMapping.getValue() == SoCamera::ADJUST_CAMERA && aspect < 1.0f)
        volume.scale(1.0f / aspect);
    // A point level with the eye or behind it has no valid place on the screen; projecting it
    // could still give a plausible position, mirrored through the eye.
    if (volume.getProjectionType() == SbViewVolume::PERSPECTIVE &&
        (world - volume.getProjectionPoint()).dot(volume.getProjectionDirection()) <= 0)
        return false;
    SbVec3f screen;
    volume.projectToScreen(world, screen);
    const SbVec2s size = vp.getViewportSizePixels();
    // projectToScreen gives 0 to 1 across the viewport, so 0.5 on a width of 800 becomes 400,
    // counted from the viewport's lower left corner.
    out.setValue(screen[0] * size[0], screen[1] * size[1]);
    return std::isfinite(out[0]) && std::isfinite(out[1]);
}

float SoCursor::eyeRadius(float rad, int width, int height)
{
    const int m = std::min(width, height);
    // The smaller side sets the scale: rad 30 in a viewport of 800 by 600 gives 0.1 * 30 / 600 =
    // 0.005.
    return static_cast<float>(0.1 * rad / m);
}

void SoCursor::handleEvent(SoHandleEventAction* action)
{
    inherited::handleEvent(action);
    const SoEvent* event = action->getEvent();
    // The event is not marked as handled here, so later nodes can still use it. Setting pos also
    // ends its default state, which GLRender tests.
    if (event->getTypeId() == SoLocation2Event::getClassTypeId())
        pos.setValue(event->getPosition());
}

void SoCursor::GLRender(SoGLRenderAction* action)
{
    // Comes before the early return below, so that the ring shows even when the circle does not.
    if (markOn.getValue())
        drawMark(action);
    // Not before the pointer has been seen: the circle would sit in the
    // viewer's corner.
    if (!rad.isConnected() || pos.isDefault())
        return;

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Over everything: window depth 0.1 lies just beyond the near plane,
    // where the nearest points, the ones usually being labelled, already are.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glLoadIdentity();
    glColor3f(0.0f, 0.0f, 0.0f);

    GLdouble modelview[16];
    GLdouble projection[16];
    // Read after the identity is loaded, so gluUnProject answers in eye coordinates, the space in
    // which the translation below works.
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    const SbVec2s p = pos.getValue();
    GLdouble cx = 0.0, cy = 0.0, cz = 0.0;
    gluUnProject(p[0], p[1], 0.1, modelview, projection, viewport, &cx, &cy, &cz);

    const float r = eyeRadius(rad.getValue(), viewport[2], viewport[3]);
    glTranslated(cx, cy, cz);

    // One hundredth of a full turn per step.
    const float c = 0.9980267f;
    const float s = 0.06279051f;
    float x = r;
    float y = 0.0f;
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 100; ++i) {
        glVertex3f(x, y, 0.0f);
        // Turns (x, y) by 3.6 degrees without calling sin or cos in the loop: (r, 0) goes to
        // (0.998 r, 0.0628 r). nx is kept apart because the line for y still needs the old x.
        const float nx = x * c - y * s;
        y = y * c + x * s;
        x = nx;
    }
    glEnd();
    glPopMatrix();
    glPopAttrib();

    // The colour was set behind the lazy element's back.
    SoGLLazyElement::getInstance(action->getState())->reset(action->getState(), SoLazyElement::DIFFUSE_MASK);
}

void SoCursor::drawMark(SoGLRenderAction* action)
{
    SoState* state = action->getState();
    const SbViewportRegion& vp = SoViewportRegionElement::get(state);
    SbVec2f centre;
    if (!windowPosition(mark.getValue(), static_cast<const SoCamera*>(markCamera.getValue()), vp, centre))
        return;
    const SbVec2s size = vp.getViewportSizePixels();

    // These groups cover the switches, line width, colour and depth mask changed below. The
    // matrices are not among them and need their own push and pop.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is now one pixel with the origin at the lower left, so the centre from
    // windowPosition and markRadius can be used as they are.
    glOrtho(0, size[0], 0, size[1], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // A dark ring under a bright one: seen on light and dark points alike.
    const float r = markRadius.getValue();
    const struct {
        float width;
        GLubyte rgb[3];
    } rings[] = {{4.0f, {0, 0, 0}}, {2.0f, {255, 220, 0}}};
    // The order matters: the yellow line, 2 wide, is drawn over the black one, 4 wide, and leaves
    // about a pixel of black on either side.
    for (const auto& ring : rings) {
        glLineWidth(ring.width);
        glColor3ubv(ring.rgb);
        glBegin(GL_LINE_LOOP);
        for (int i = 0; i < 48; ++i) {
            // The 48 corners lie 7.5 degrees apart; the line loop joins the last to the first.
            const double a = 2.0 * M_PI * i / 48;
            glVertex2d(centre[0] + r * std::cos(a), centre[1] + r * std::sin(a));
        }
        glEnd();
    }
    glPopMatrix();
    // Each pop must run in the matrix mode of its push. The mode is not saved by the attributes
    // above, so it is set back to modelview by hand.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
    SoGLLazyElement::getInstance(state)->reset(state, SoLazyElement::DIFFUSE_MASK);
}
