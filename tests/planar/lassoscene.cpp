/*
 * Builds small Inventor scenes and plays synthetic mouse events into them, so that selection nodes
 * can be driven without a window. World positions go through toPixel to viewport pixels; the Lasso
 * calls end in send, which moves a clock forward, stamps the event and applies it to the root.
 * initClasses has to run before a test creates its first node.
 */
#include "tests/planar/lassoscene.h"

#include "nodes/SoArrow.h"
#include "nodes/SoIndexedNew.h"
#include "planar/SoBaseSelection.h"
#include "planar/growselect.h"
#include "planar/planeselect.h"

#include <Inventor/SoDB.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPointSet.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cmath>

namespace planartest {

void initClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // SoDB sets up the type system that the initClass calls below register with, so it goes first.
    SoDB::init();
    SoArrow::initClass();
    planeSelect::initClass();
    SoBaseSelection::initClass();
    SoIndexedNew::initClass();
    growSelect::initClass();
}

SbVec2s toPixel(float x, float y)
{
    // 200 pixels over 10 units make 20 pixels per unit with the origin at pixel 100, so x = 1.5
    // lands on pixel 130.
    const float scale = kViewport / kViewHeight;
    return SbVec2s(static_cast<short>(std::lround(kViewport / 2.0f + x * scale)),
                   static_cast<short>(std::lround(kViewport / 2.0f + y * scale)));
}

SoSeparator* pointScene(const std::vector<SbVec3f>& points)
{
    SoSeparator* sep = new SoSeparator;
    SoCoordinate3* coords = new SoCoordinate3;
    coords->point.setValues(0, static_cast<int>(points.size()), points.data());
    sep->addChild(coords);
    sep->addChild(new SoPointSet);
    return sep;
}

SoSeparator* cameraRoot()
{
    SoSeparator* root = new SoSeparator;
    SoOrthographicCamera* cam = new SoOrthographicCamera;
    // Seen from z = 20, the clip distances below keep z from 19 down to -20 in view.
    cam->position.setValue(0, 0, 20);
    cam->height = kViewHeight;
    cam->nearDistance = 1;
    cam->farDistance = 40;
    root->addChild(cam);
    return root;
}

std::vector<SbVec3f> floorGrid(float x0, float x1, float y0, float y1, int n, float zPlane)
{
    std::vector<SbVec3f> pts;
    // Both bounds are sampled, so n must be at least 2; y varies fastest. From -1 to 1 with n = 3
    // the values are -1, 0 and 1.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            pts.emplace_back(x0 + (x1 - x0) * i / (n - 1), y0 + (y1 - y0) * j / (n - 1), zPlane);
    return pts;
}

void Lasso::send(SoEvent& e, SbVec2s at, double after)
{
    // The time between events tells a click from a double click, so the clock is kept across
    // calls.
    now_ += SbTime(after);
    e.setPosition(at);
    e.setTime(now_);
    SoHandleEventAction action(vp_);
    action.setEvent(&e);
    action.apply(root_);
}

void Lasso::click(SbVec2s at)
{
    SoMouseButtonEvent b;
    b.setButton(SoMouseButtonEvent::BUTTON1);
    b.setState(SoButtonEvent::DOWN);
    // Half a second of pause keeps this press from pairing with an earlier click.
    send(b, at, 0.5);
    b.setState(SoButtonEvent::UP);
    send(b, at, 0.01);
}

void Lasso::moveTo(SbVec2s at)
{
    SoLocation2Event m;
    send(m, at, 0.05);
}

void Lasso::around(const std::vector<SbVec2s>& pixels)
{
    for (const SbVec2s& p : pixels) {
        moveTo(p);
        click(p);
    }
    // The second press shortly after the last click closes the lasso.
    SoMouseButtonEvent b;
    b.setButton(SoMouseButtonEvent::BUTTON1);
    b.setState(SoButtonEvent::DOWN);
    // The polygon must not be empty, since its last pixel is read here.
    send(b, pixels.back(), 0.05);
    b.setState(SoButtonEvent::UP);
    send(b, pixels.back(), 0.01);
}

void Lasso::box(float x0, float y0, float x1, float y1)
{
    around({toPixel(x0, y0), toPixel(x1, y0), toPixel(x1, y1), toPixel(x0, y1)});
}

}  // namespace planartest
