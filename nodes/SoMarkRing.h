// A ring around one point of the scene for a moment: "Find unlabeled"
// shows with it where the point it found is. Drawn in window space at a
// fixed size over everything else, it follows the point as the camera
// moves, and it is never picked.
#pragma once

#include <Inventor/SbVec2f.h>
#include <Inventor/fields/SoSFBool.h>
#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/fields/SoSFVec3f.h>
#include <Inventor/nodes/SoNode.h>
#include <Inventor/nodes/SoSubNode.h>
#include <Inventor/sensors/SoAlarmSensor.h>

class SbViewVolume;
class SbViewportRegion;

class SoMarkRing : public SoNode {
    typedef SoNode inherited;
    SO_NODE_HEADER(SoMarkRing);

public:
    static void initClass();
    SoMarkRing();

    SoSFVec3f point;  // in the coordinates of where the node stands
    SoSFBool on;      // drawn while TRUE
    SoSFFloat radius;  // pixels

    // Rings point for the given time, then turns itself off.
    void flash(const SbVec3f& at, double seconds);
    bool flashing() const { return off_.isScheduled(); }

    // Where the ring's centre falls in a viewport, in pixels from its lower
    // left corner; false when the point lies behind the eye.
    static bool windowPosition(const SbVec3f& world, const SbViewVolume& volume, const SbViewportRegion& vp,
                               SbVec2f& out);

    void GLRender(SoGLRenderAction* action) override;

protected:
    ~SoMarkRing() override;

private:
    static void turnOff(void* data, SoSensor*);
    SoAlarmSensor off_;
};
