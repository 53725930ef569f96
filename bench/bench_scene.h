// The scene the labelling benchmarks run on: a generated room scan shown as
// the main window shows it (coordinates, one point set with a class, a
// visibility flag and coordIndex[i] = i per point), under a perspective camera
// that sees it whole, with a host that labels the way the window does
// (through the labelling's write entry: protection and visibility tests, an
// undo record per point, the point set told once per step) and takes a
// stroke back the way Ctrl+Z does.
#pragma once

#include "app/nodeclasses.h"
#include "labelling/labelling.h"
#include "nodes/PointSetLabels.h"
#include "nodes/SoIndexedNew.h"
#include "screen/ScreenIndex.h"
#include "select/SelectionHost.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSelection.h>
#include <Inventor/nodes/SoSeparator.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace benchscene {

// "1M", "10M", "250k" or a plain count; 1 M when absent.
inline int pointsArg(int argc, char** argv)
{
    if (argc < 2)
        return 1000000;
    char* end = nullptr;
    double n = std::strtod(argv[1], &end);
    if (end && (*end == 'M' || *end == 'm'))
        n *= 1e6;
    else if (end && (*end == 'k' || *end == 'K'))
        n *= 1e3;
    if (n < 1 || n > 2e9) {
        std::fprintf(stderr, "usage: %s [POINTS]   (1M, 10M, 30M; default 1M)\n", argv[0]);
        std::exit(2);
    }
    return static_cast<int>(n);
}

// Rays from a scanner at (0, 0, 1.5) on a rows x cols angular grid, hitting
// the walls, floor or ceiling of a 10 x 8 x 3 m box: what a room scan holds.
inline void roomPoints(int n, SoCoordinate3* coords)
{
    const int cols = std::max(1, static_cast<int>(std::sqrt(n / 2.0)));
    const int rows = n / cols;
    coords->point.setNum(rows * cols);
    SbVec3f* p = coords->point.startEditing();
    for (int r = 0; r < rows; ++r) {
        const double az = 2 * M_PI * r / rows;
        for (int c = 0; c < cols; ++c) {
            const double el = -M_PI / 3 + (M_PI / 2 + M_PI / 3) * c / cols;
            const double dx = std::cos(el) * std::cos(az), dy = std::cos(el) * std::sin(az), dz = std::sin(el);
            double t = 1e9;
            if (dx != 0)
                t = std::min(t, (dx > 0 ? 5.0 : -5.0) / dx);
            if (dy != 0)
                t = std::min(t, (dy > 0 ? 4.0 : -4.0) / dy);
            if (dz != 0)
                t = std::min(t, (dz > 0 ? 1.5 : -1.5) / dz);
            *p++ = SbVec3f(float(t * dx), float(t * dy), float(1.5 + t * dz));
        }
    }
    coords->point.finishEditing();
}

// The library and the program's node classes; before the first node is made.
inline void initClasses()
{
    SoDB::init();
    registerNodeClasses();
}

class Room : public SelectionHost {
public:
    // tool: the selection node the scan is put under (ref'd here).
    Room(int n, SoSelection* tool, const SbViewportRegion& vp) : vp_(vp), tool_(tool)
    {
        root = new SoSeparator;
        root->ref();
        camera = new SoPerspectiveCamera;
        root->addChild(camera);
        root->addChild(tool_);
        auto* scan = new SoSeparator;
        auto* material = new SoMaterial;
        material->diffuseColor.setNum(4);
        auto* binding = new SoMaterialBinding;
        binding->value = SoMaterialBinding::PER_VERTEX_INDEXED;
        auto* style = new SoDrawStyle;
        style->pointSize = 2.0f;
        coords = new SoCoordinate3;
        roomPoints(n, coords);
        points = new SoIndexedNew;
        const int k = coords->point.getNum();
        points->coordIndex.setNum(k);
        points->materialIndex.setNum(k);
        points->visIndex.setNum(k);
        int32_t* ci = points->coordIndex.startEditing();
        int32_t* mi = points->materialIndex.startEditing();
        SbBool* vis = points->visIndex.startEditing();
        for (int i = 0; i < k; ++i) {
            ci[i] = i;
            mi[i] = 0;
            vis[i] = TRUE;
        }
        points->coordIndex.finishEditing();
        points->materialIndex.finishEditing();
        points->visIndex.finishEditing();
        labels.attach(mi, k, 4, nullptr);
        for (int c = 0; c < 4; ++c)
            labels.setProtected(c, c == 2);
        labels.setTool(tool_);
        pointLabels_ = std::make_unique<PointSetLabels>(labels, points, nullptr);
        scan->addChild(material);
        scan->addChild(binding);
        scan->addChild(style);
        scan->addChild(coords);
        scan->addChild(points);
        tool_->addChild(scan);
        camera->viewAll(root, vp_);
    }
    ~Room() override
    {
        pointLabels_.reset();
        labels.detach();
        root->unref();
    }
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    int size() const { return coords->point.getNum(); }

    // SelectionHost, as the window labels.
    void beginStroke() override { labels.startStroke(tool_); }
    bool label_point(int idx) override
    {
        labelled += labels.label(idx, current);
        return false;
    }
    // A selection at once, as the window writes it; with batch off, point
    // by point as it was written before.
    void label_points(const int32_t* idx, std::size_t count) override
    {
        if (batch)
            labelled += labels.labelMany(idx, count, current);
        else
            SelectionHost::label_points(idx, count);
    }
    void endStep() override { labels.closeStep(); }
    SbViewportRegion viewportRegion() const override { return vp_; }
    SoNode* sceneRoot() const override { return root; }
    SoCoordinate3* coordNode() const override { return coords; }
    SoIndexedNew* pointSet() const override { return points; }
    SoMaterial* materialNode() const override { return nullptr; }

    // The lasso tools' point filter, as the window's.
    static int pointFilter(void* room, SoCallbackAction*, const SoPrimitiveVertex* v)
    {
        const int idx = shownPointOf(v);
        if (idx >= 0)
            static_cast<Room*>(room)->label_point(idx);
        return 0;
    }
    static int pointsFilter(void* room, SoCallbackAction*, const int32_t* idx, std::size_t count)
    {
        static_cast<Room*>(room)->label_points(idx, count);
        return 0;
    }
    static void startSelect(void* room, SoSelection*) { static_cast<Room*>(room)->beginStroke(); }
    static void finishSelect(void* room, SoSelection*) { static_cast<Room*>(room)->endStep(); }

    // Ctrl+Z: the newest stroke's records, last first; its points.
    std::size_t undo() { return static_cast<std::size_t>(labels.undo().points); }

    void send(SoEvent& ev)
    {
        SoHandleEventAction action(vp_);
        action.setEvent(&ev);
        action.apply(root);
    }
    void button(SoMouseButtonEvent::Button b, SoButtonEvent::State state, const SbVec2s& at)
    {
        SoMouseButtonEvent ev;
        ev.setButton(b);
        ev.setState(state);
        ev.setPosition(at);
        send(ev);
    }
    void motion(const SbVec2s& at)
    {
        SoLocation2Event ev;
        ev.setPosition(at);
        send(ev);
    }

    SoSeparator* root;
    SoPerspectiveCamera* camera;
    SoCoordinate3* coords;
    SoIndexedNew* points;
    Labelling labels;  // class 2 protected
    seg_hist& hist = labels.history();
    int current = 1;
    long long labelled = 0;
    bool batch = true;

private:
    SbViewportRegion vp_;
    SoSelection* tool_;
    std::unique_ptr<PointSetLabels> pointLabels_;
};

// A wobbly loop of n points around c, 1.3 times as wide as high, of size s;
// it overshoots its start (the pen trims it).
inline std::vector<SbVec2s> loopAround(const SbVec2s& c, double s, int n)
{
    std::vector<SbVec2s> out;
    for (int k = 0; k < n; ++k) {
        const double a = 2.1 * M_PI * k / n;
        const double r = s * (1.0 + 0.15 * std::sin(7 * a) + 0.05 * std::cos(23 * a));
        out.emplace_back(short(c[0] + 1.3 * r * std::cos(a)), short(c[1] + r * std::sin(a)));
    }
    return out;
}

// The size of loopAround(c, size, n) that takes about half the points the
// index places: the median of their scaled distance from c.
inline double halfLoopSize(const ScreenIndex& index, const SbVec2s& c)
{
    std::vector<double> rho;
    for (int k = 0; k < index.size(); k += 7) {
        const SbVec2s p = index[k].pixel;
        rho.push_back(std::hypot((p[0] - c[0]) / 1.3, double(p[1] - c[1])));
    }
    if (rho.empty())
        return 1;
    std::nth_element(rho.begin(), rho.begin() + static_cast<long>(rho.size() / 2), rho.end());
    return rho[rho.size() / 2];
}

// Min and median of a set of timings, in milliseconds.
struct Spread {
    double min = 0, median = 0;
};
inline Spread spreadOf(std::vector<double> seconds)
{
    Spread s;
    if (seconds.empty())
        return s;
    std::sort(seconds.begin(), seconds.end());
    s.min = seconds.front() * 1e3;
    s.median = seconds[seconds.size() / 2] * 1e3;
    return s;
}

}  // namespace benchscene
