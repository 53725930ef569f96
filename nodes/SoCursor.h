// The brush outline: a black circle around the pointer, drawn in window
// space while its radius is fed by a field connection (the brush tool's).
#pragma once

#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/fields/SoSFVec2s.h>
#include <Inventor/nodes/SoNode.h>
#include <Inventor/nodes/SoSubNode.h>

class SoCursor : public SoNode {
    typedef SoNode inherited;
    SO_NODE_HEADER(SoCursor);

public:
    static void initClass();
    SoCursor();

    SoSFVec2s pos;  // last pointer position, viewport pixels, origin lower left
    SoSFFloat rad;  // brush radius in pixels

    // The circle's radius in eye units for a viewport of the given size.
    static float eyeRadius(float rad, int width, int height);

    void GLRender(SoGLRenderAction* action) override;
    void handleEvent(SoHandleEventAction* action) override;

protected:
    ~SoCursor() override;
};
