// The brush outline: a black circle around the pointer, drawn in window
// space while its radius is fed by a field connection (the brush tool's).
// And for a moment a ring around one point of the scene, seen through the
// scene's own camera ("Find unlabeled" shows with it the point it found):
// a fixed size over everything else, it follows the point as that camera
// moves.
#pragma once

#include <Inventor/SbVec2f.h>
#include <Inventor/fields/SoSFBool.h>
#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/fields/SoSFNode.h>
#include <Inventor/fields/SoSFVec2s.h>
#include <Inventor/fields/SoSFVec3f.h>
#include <Inventor/nodes/SoNode.h>
#include <Inventor/nodes/SoSubNode.h>
#include <Inventor/sensors/SoAlarmSensor.h>

class SbViewportRegion;
class SoCamera;

class SoCursor : public SoNode {
    typedef SoNode inherited;
    SO_NODE_HEADER(SoCursor);

public:
    static void initClass();
    SoCursor();

    SoSFVec2s pos;  // last pointer position, viewport pixels, origin lower left
    SoSFFloat rad;  // brush radius in pixels

    SoSFVec3f mark;          // the point the ring is around, world coordinates
    SoSFNode markCamera;     // the camera it is seen through
    SoSFBool markOn;         // the ring is drawn while TRUE
    SoSFFloat markRadius;    // pixels

    // The circle's radius in eye units for a viewport of the given size.
    static float eyeRadius(float rad, int width, int height);

    // Rings the point, seen through camera, for the given time; then the
    // ring turns itself off.
    void flashMark(const SbVec3f& at, SoCamera* camera, double seconds);
    bool markFlashing() const { return markOff_.isScheduled(); }

    // Where a world point falls in a viewport seen through a camera, pixels
    // from the viewport's lower left corner; false behind the eye.
    static bool windowPosition(const SbVec3f& world, const SoCamera* camera, const SbViewportRegion& vp,
                               SbVec2f& out);

    void GLRender(SoGLRenderAction* action) override;
    void handleEvent(SoHandleEventAction* action) override;

protected:
    ~SoCursor() override;

private:
    void drawMark(SoGLRenderAction* action);
    static void markTimeUp(void* data, SoSensor*);
    SoAlarmSensor markOff_;
};
