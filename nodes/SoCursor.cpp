#include "nodes/SoCursor.h"

#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/elements/SoGLLazyElement.h>
#include <Inventor/events/SoLocation2Event.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

SO_NODE_SOURCE(SoCursor);

void SoCursor::initClass()
{
    SO_NODE_INIT_CLASS(SoCursor, SoNode, "SoNode");
}

SoCursor::SoCursor()
{
    SO_NODE_CONSTRUCTOR(SoCursor);
    SO_NODE_ADD_FIELD(pos, (0, 0));
    SO_NODE_ADD_FIELD(rad, (0.0f));
}

SoCursor::~SoCursor() = default;

float SoCursor::eyeRadius(float rad, int width, int height)
{
    const int m = std::min(width, height);
    return static_cast<float>(0.1 * rad / m);
}

void SoCursor::handleEvent(SoHandleEventAction* action)
{
    inherited::handleEvent(action);
    const SoEvent* event = action->getEvent();
    if (event->getTypeId() == SoLocation2Event::getClassTypeId())
        pos.setValue(event->getPosition());
}

void SoCursor::GLRender(SoGLRenderAction* action)
{
    // Not before the pointer has been seen: the circle would sit in the
    // viewer's corner.
    if (!rad.isConnected() || pos.isDefault())
        return;

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glPushMatrix();
    glLoadIdentity();
    glColor3f(0.0f, 0.0f, 0.0f);

    GLdouble modelview[16];
    GLdouble projection[16];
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
        const float nx = x * c - y * s;
        y = y * c + x * s;
        x = nx;
    }
    glEnd();
    glPopMatrix();

    // The colour was set behind the lazy element's back.
    SoGLLazyElement::getInstance(action->getState())->reset(action->getState(), SoLazyElement::DIFFUSE_MASK);
}
