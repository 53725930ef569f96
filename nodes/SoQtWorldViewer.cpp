/*
 * Steers the camera from input events: keys shift it, pointer motion turns it and a button press
 * jumps it to a picked point. processSoEvent dispatches to the private methods, and isViewing
 * decides whether mouse events are used here or go to the base viewer. Each turn puts the pointer
 * back at center, which therefore follows the widget's size, and skipNext drops the event this
 * causes.
 */
#include "nodes/SoQtWorldViewer.h"

#include <Inventor/Qt/SoQtCursor.h>
#include <Inventor/SbRotation.h>
#include <Inventor/SoPickedPoint.h>
#include <Inventor/SoSceneManager.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCamera.h>

#include <QCursor>
#include <QPoint>
#include <QWidget>

#include <cmath>
#include <cstdio>

SoQtWorldViewer::SoQtWorldViewer(QWidget* parent, const char* name, SbBool embed,
                                 SoQtViewer::Type type)
    : SoQtViewer(parent, name, embed, type, TRUE)
{
    const SbVec2s size = getGLSize();
    center.setValue(size[0] / 2, size[1] / 2);
    setViewing(TRUE);
    setComponentCursor(SoQtCursor::getBlankCursor());
}

SoQtWorldViewer::~SoQtWorldViewer() = default;

void SoQtWorldViewer::sizeChanged(const SbVec2s& size)
{
    skipNext = false;
    center.setValue(size[0] / 2, size[1] / 2);
    SoQtViewer::sizeChanged(size);
}

void SoQtWorldViewer::moveInCameraFrame(const SbVec3f& offset)
{
    SoCamera* camera = getCamera();
    if (!camera)
        return;
    // Rotating the offset by the orientation makes (0, 0, -1) one unit along the view direction,
    // wherever the camera faces.
    SbVec3f world;
    camera->orientation.getValue().multVec(offset, world);
    camera->position = camera->position.getValue() + world;
}

void SoQtWorldViewer::toggleMode()
{
    if (isViewing()) {
        std::puts("enabling cursor");
        setCursorEnabled(TRUE);
        setComponentCursor(SoQtCursor(SoQtCursor::DEFAULT));
        setViewing(FALSE);
    } else {
        setViewing(TRUE);
        setComponentCursor(SoQtCursor::getBlankCursor());
    }
}

void SoQtWorldViewer::jumpTowardsPick(const SbVec2s& where)
{
    SoCamera* camera = getCamera();
    SoNode* scene = getSceneManager()->getSceneGraph();
    if (!camera || !scene)
        return;
    SoRayPickAction pick(getViewportRegion());
    pick.setPoint(where);
    pick.setRadius(2);
    pick.apply(scene);
    const SoPickedPoint* picked = pick.getPickedPoint();
    if (!picked)
        return;
    const SbVec3f p = picked->getPoint();
    SbVec3f d = p - camera->position.getValue();
    // normalize returns the former length; zero means the camera sits on the point, with no
    // direction to approach from.
    if (d.normalize() == 0.0f)
        return;
    // Stops 2 units short of the point: from 10 units away it moves 8, from 1 unit away it backs
    // off by 1.
    camera->position = p - 2.0f * d;
}

void SoQtWorldViewer::turn(const SbVec2s& where)
{
    const double dx = center[0] - where[0];
    const double dy = center[1] - where[1];
    // Dividing by f leaves only the direction: a call turns by about 1/40 radian however far the
    // pointer moved. For dx = 30 and dy = 40, f is 2000, a1 is -0.0075 and a2 is 0.01. A position
    // equal to center would make f zero; processSoEvent keeps it out.
    const double f = 40.0 * std::sqrt(dx * dx + dy * dy);
    const double a1 = -0.5 * dx / f;
    const double a2 = 0.5 * dy / f;
    // Each is close to a half turn about x; multiplied, these cancel and leave a small turn about
    // y from a1 and about x from a2.
    const SbRotation a(float(std::cos(a1)), 0.0f, float(std::sin(a1)), 0.0f);
    const SbRotation b(float(std::cos(a2)), 0.0f, 0.0f, float(std::sin(a2)));
    if (SoCamera* camera = getCamera())
        camera->orientation = (b * a) * camera->orientation.getValue();

    // Moving the pointer raises a motion event, which would otherwise be taken for the user's.
    skipNext = true;
    QWidget* gl = getGLWidget();
    QCursor::setPos(gl->mapToGlobal(QPoint(center[0], center[1])));
}

SbBool SoQtWorldViewer::processSoEvent(const SoEvent* const event)
{
    if (skipNext) {
        skipNext = false;
        return FALSE;
    }
    std::puts("PROCESS");

    if (event->isOfType(SoKeyboardEvent::getClassTypeId())) {
        std::puts("proccess keyevent");
        const auto* key = static_cast<const SoKeyboardEvent*>(event);
        switch (key->getKey()) {
        case SoKeyboardEvent::A: moveInCameraFrame(SbVec3f(-1, 0, 0)); break;
        case SoKeyboardEvent::D: moveInCameraFrame(SbVec3f(1, 0, 0)); break;
        case SoKeyboardEvent::F: moveInCameraFrame(SbVec3f(0, -1, 0)); break;
        case SoKeyboardEvent::R: moveInCameraFrame(SbVec3f(0, 1, 0)); break;
        case SoKeyboardEvent::S: moveInCameraFrame(SbVec3f(0, 0, 1)); break;
        case SoKeyboardEvent::W: moveInCameraFrame(SbVec3f(0, 0, -1)); break;
        case SoKeyboardEvent::Q:
            // Acting on the release too would switch straight back.
            if (key->getState() == SoButtonEvent::DOWN)
                toggleMode();
            break;
        default: break;
        }
    }

    // Asked after the keys, so a Q that has just ended viewing still goes on to the base viewer.
    if (isViewing()) {
        if (SO_MOUSE_PRESS_EVENT(event, BUTTON2)) {
            std::puts("process button");
            jumpTowardsPick(event->getPosition());
            return TRUE;
        }
        if (event->isOfType(SoLocation2Event::getClassTypeId())) {
            std::puts("process location2");
            if (event->getPosition() == center)
                return SoQtViewer::processSoEvent(event);
            turn(event->getPosition());
        }
        return TRUE;
    }
    return SoQtViewer::processSoEvent(event);
}
