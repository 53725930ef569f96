// A small scene for driving the pen through real actions: an orthographic
// camera over a 200 x 200 pixel viewport, the pen below it and a grid of
// points under the pen, each placed at the centre of a known pixel.
#pragma once

#include "nodes/SoIndexedNew.h"
#include "select/SoPenSelection.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPointSet.h>
#include <Inventor/nodes/SoSeparator.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace pentest {

inline void initOnce()
{
    static bool done = false;
    if (done)
        return;
    SoDB::init();
    SoPenSelection::initClass();
    SoIndexedNew::initClass();
    done = true;
}

// World position whose projection lands on the centre of pixel (px, py).
inline SbVec3f worldAt(int px, int py)
{
    return SbVec3f((px + 0.5f) / 100.0f - 1.0f, (py + 0.5f) / 100.0f - 1.0f, 0.0f);
}

struct Pixel {
    int x, y;
};

// A point set whose points sit on the given pixels.
struct PointCloud {
    SoSeparator* sep;
    SoCoordinate3* coords;
    SoPointSet* points;
    std::vector<Pixel> pixels;

    explicit PointCloud(const std::vector<Pixel>& px) : pixels(px)
    {
        sep = new SoSeparator;
        coords = new SoCoordinate3;
        points = new SoPointSet;
        coords->point.setNum(int(px.size()));
        for (size_t i = 0; i < px.size(); i++)
            coords->point.set1Value(int(i), worldAt(px[i].x, px[i].y));
        sep->addChild(coords);
        sep->addChild(points);
    }

    std::set<int> where(const std::function<bool(int, int)>& inside) const
    {
        std::set<int> out;
        for (size_t i = 0; i < pixels.size(); i++)
            if (inside(pixels[i].x, pixels[i].y))
                out.insert(int(i));
        return out;
    }
};

inline std::vector<Pixel> grid(int from, int to, int step)
{
    std::vector<Pixel> out;
    for (int y = from; y < to; y += step)
        for (int x = from; x < to; x += step)
            out.push_back({x, y});
    return out;
}

struct Scene {
    SbViewportRegion vp{200, 200};
    SoSeparator* root;
    SoOrthographicCamera* camera;
    SoPenSelection* pen;

    Scene()
    {
        root = new SoSeparator;
        root->ref();
        camera = new SoOrthographicCamera;
        camera->position.setValue(0, 0, 5);
        camera->height = 2.0f;
        camera->nearDistance = 1.0f;
        camera->farDistance = 10.0f;
        root->addChild(camera);
        pen = new SoPenSelection;
        root->addChild(pen);
    }
    // A selection node's selected paths start at the node itself: they must
    // go before the scene can.
    ~Scene()
    {
        pen->deselectAll();
        root->unref();
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    bool send(SoEvent& e)
    {
        SoHandleEventAction action(vp);
        action.setEvent(&e);
        action.apply(root);
        return action.isHandled();
    }
    bool button(SoMouseButtonEvent::Button b, SoButtonEvent::State s, int x, int y, bool shift = false)
    {
        SoMouseButtonEvent e;
        e.setButton(b);
        e.setState(s);
        e.setPosition(SbVec2s(short(x), short(y)));
        e.setShiftDown(shift);
        return send(e);
    }
    bool press(int x, int y, bool shift = false)
    {
        return button(SoMouseButtonEvent::BUTTON1, SoButtonEvent::DOWN, x, y, shift);
    }
    bool release(int x, int y) { return button(SoMouseButtonEvent::BUTTON1, SoButtonEvent::UP, x, y); }
    bool finish(int x, int y, bool shift = false)
    {
        return button(SoMouseButtonEvent::BUTTON2, SoButtonEvent::DOWN, x, y, shift);
    }
    bool move(int x, int y)
    {
        SoLocation2Event e;
        e.setPosition(SbVec2s(short(x), short(y)));
        return send(e);
    }
    bool key(SoKeyboardEvent::Key k, SoButtonEvent::State s)
    {
        SoKeyboardEvent e;
        e.setKey(k);
        e.setState(s);
        return send(e);
    }
    // A whole pen stroke: click at the first point, move through the rest,
    // button 2 at the last.
    void stroke(const std::vector<Pixel>& pts, bool shift = false)
    {
        press(pts[0].x, pts[0].y, shift);
        for (size_t i = 1; i < pts.size(); i++)
            move(pts[i].x, pts[i].y);
        finish(pts.back().x, pts.back().y, shift);
    }

    const SbList<SbVec2s>& coords() const { return pen->pimpl->runningselection.coords; }
    SoExtSelectionQ::SelectionState::Mode mode() const { return pen->pimpl->runningselection.mode; }
};

// Records what a point filter is offered: the shape and the coordinate index.
struct PointLog {
    std::vector<std::pair<const SoNode*, int>> seen;
    int answer = 0;

    static int filter(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v)
    {
        PointLog* log = static_cast<PointLog*>(data);
        const SoPointDetail* d = static_cast<const SoPointDetail*>(v->getDetail());
        log->seen.emplace_back(action->getCurPath()->getTail(), d ? d->getCoordinateIndex() : -1);
        return log->answer;
    }
    std::multiset<int> indicesOf(const SoNode* shape) const
    {
        std::multiset<int> out;
        for (const auto& s : seen)
            if (s.first == shape)
                out.insert(s.second);
        return out;
    }
};

}  // namespace pentest
