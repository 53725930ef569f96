// A small point scene seen by an orthographic camera straight down -Z, and a
// driver that draws a stock polygon lasso with real mouse events: a click at
// every vertex, then a double click to close it.
#pragma once

#include <Inventor/SbVec2s.h>
#include <Inventor/SbVec3f.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SbTime.h>

#include <vector>

class SoCoordinate3;
class SoEvent;
class SoNode;
class SoSeparator;

namespace planartest {

// SoDB and every node class the planar tests use, once per process.
void initClasses();

constexpr short kViewport = 200;       // square viewport, pixels
constexpr float kViewHeight = 10.0f;   // world units across the view

// Pixel of a world point; x and y map linearly, z does not matter.
SbVec2s toPixel(float x, float y);

// Points as a stock SoPointSet under one separator.
SoSeparator* pointScene(const std::vector<SbVec3f>& points);

class Lasso {
public:
    explicit Lasso(SoNode* root) : root_(root), vp_(kViewport, kViewport) {}

    // A closed polygon through the given pixels.
    void around(const std::vector<SbVec2s>& pixels);
    // An axis-aligned rectangle given in world x and y.
    void box(float x0, float y0, float x1, float y1);
    // One press and release at a pixel.
    void click(SbVec2s at);
    // Anything that is not a lasso: a pointer motion and a key press.
    void moveTo(SbVec2s at);

    const SbViewportRegion& viewport() const { return vp_; }

private:
    void send(SoEvent& e, SbVec2s at, double after);

    SoNode* root_;
    SbViewportRegion vp_;
    SbTime now_{100.0};
};

// Root with the camera first; the caller adds the rest.
SoSeparator* cameraRoot();

// Points of a regular grid on the plane z = zPlane.
std::vector<SbVec3f> floorGrid(float x0, float x1, float y0, float y1, int n, float zPlane);

}  // namespace planartest
