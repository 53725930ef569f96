// A bare scene for the selection tools: orthographic camera over a small
// point set, and a SelectionHost that records what the tools ask of it and
// labels the way the window does (writes materialIndex).
#pragma once

#include "nodes/SoIndexedNew.h"
#include "select/SelectionHost.h"
#include "select/SoKeySelect.h"
#include "select/brushselect.h"
#include "tests/support/sceneevents.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTranslation.h>

#include <vector>

namespace toolhost {

inline void initNodes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SoDB::init();
    SoInteraction::init();  // brings SoSelection, the brush's base
    SoIndexedNew::initClass();
    brushSelect::initClass();
    SoKeySelect::initClass();
}

// 100 x 100 pixels; the camera shows x and y from -1 to 1, so a point at
// (x, y) lies at pixel ((x + 1) * 50, (y + 1) * 50).
constexpr int viewSize = 100;

inline SbVec2s pixelOf(float x, float y)
{
    return SbVec2s(static_cast<short>((x + 1.0f) * 50.0f), static_cast<short>((y + 1.0f) * 50.0f));
}

// A cube of the given edge centred at c: a pickable shape that is no point.
inline SoSeparator* cubeAt(const SbVec3f& c, float edge)
{
    auto* sep = new SoSeparator;
    auto* move = new SoTranslation;
    move->translation.setValue(c);
    auto* cube = new SoCube;
    cube->width = edge;
    cube->height = edge;
    cube->depth = edge;
    sep->addChild(move);
    sep->addChild(cube);
    return sep;
}

class Host : public SelectionHost {
public:
    // classes: the class index of every point (also its number of points).
    Host(const std::vector<SbVec3f>& pts, const std::vector<int>& classes, int numColours = 4)
    {
        root = new SoSeparator;
        root->ref();
        camera = new SoOrthographicCamera;
        camera->position.setValue(0, 0, 10);
        camera->height = 2.0f;
        camera->nearDistance = 1.0f;
        camera->farDistance = 20.0f;
        root->addChild(camera);

        scan = new SoSeparator;
        scan->ref();
        material = new SoMaterial;
        material->diffuseColor.setNum(numColours);
        for (int i = 0; i < numColours; ++i)
            material->diffuseColor.set1Value(i, SbColor(0.1f * i, 0.2f, 1.0f - 0.1f * i));
        auto* binding = new SoMaterialBinding;
        binding->value = SoMaterialBinding::PER_VERTEX_INDEXED;
        coords = new SoCoordinate3;
        points = new SoIndexedNew;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            coords->point.set1Value(static_cast<int>(i), pts[i]);
            points->coordIndex.set1Value(static_cast<int>(i), static_cast<int>(i));
            points->materialIndex.set1Value(static_cast<int>(i), classes[i]);
            points->visIndex.set1Value(static_cast<int>(i), TRUE);
        }
        if (pts.empty()) {
            coords->point.setNum(0);
            points->coordIndex.setNum(0);
            points->materialIndex.setNum(0);
            points->visIndex.setNum(0);
        }
        scan->addChild(material);
        scan->addChild(binding);
        scan->addChild(coords);
        scan->addChild(points);
    }
    ~Host() override
    {
        scan->unref();
        root->unref();
    }

    // Puts the tool in the root with the scan below it.
    void install(SoGroup* tool)
    {
        tool->addChild(scan);
        root->addChild(tool);
    }

    void beginStroke() override { ++strokes; }
    bool label_point(int idx) override
    {
        labelled.push_back(idx);
        if (idx >= 0 && idx < points->materialIndex.getNum())
            points->materialIndex.set1Value(idx, currentClass);
        return false;
    }
    SbViewportRegion viewportRegion() const override { return SbViewportRegion(viewSize, viewSize); }
    SoNode* sceneRoot() const override { return rootVisible ? root : nullptr; }
    SoCoordinate3* coordNode() const override { return coords; }
    SoIndexedNew* pointSet() const override { return points; }
    SoMaterial* materialNode() const override { return material; }

    void send(const SoEvent& ev) { testsupport::sendEvent(root, viewportRegion(), ev); }
    void mouse(SoMouseButtonEvent::Button button, SoButtonEvent::State state, SbVec2s pos)
    {
        testsupport::sendButton(root, viewportRegion(), button, state, pos);
    }
    void motion(SbVec2s pos) { testsupport::sendMotion(root, viewportRegion(), pos); }
    void key(SoKeyboardEvent::Key k, bool shift, SoButtonEvent::State state = SoButtonEvent::DOWN)
    {
        SoKeyboardEvent ev;
        ev.setKey(k);
        ev.setState(state);
        ev.setShiftDown(shift);
        send(ev);
    }

    SoSeparator* root;
    SoOrthographicCamera* camera;
    SoSeparator* scan;
    SoMaterial* material;
    SoCoordinate3* coords;
    SoIndexedNew* points;
    bool rootVisible = true;
    int currentClass = 1;
    int strokes = 0;
    std::vector<int> labelled;
};

}  // namespace toolhost
