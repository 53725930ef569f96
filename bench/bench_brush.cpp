// One brush paint step (a mouse motion while button 1 is held) on generated
// room scans of 100 k and 1 M points, seen whole in an 800 x 600 view, with
// the brush at the default 10 px radius.
#include "app/nodeclasses.h"
#include "app/seg_hist.h"
#include "bench/bench_scan_util.h"
#include "nodes/SoIndexedNew.h"
#include "select/SelectionHost.h"
#include "select/brushselect.h"

#include <Inventor/SoDB.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

// What a room scan looks like: rays from a scanner at (0, 0, 1.5) on a
// rows x cols angular grid, hitting the walls, floor or ceiling of a
// 10 x 8 x 3 m box.
void roomPoints(int n, SoCoordinate3* coords)
{
    const int cols = static_cast<int>(std::sqrt(n / 2.0));
    const int rows = n / cols;
    coords->point.setNum(rows * cols);
    SbVec3f* p = coords->point.startEditing();
    for (int r = 0; r < rows; ++r) {
        const double az = 2 * M_PI * r / rows;
        for (int c = 0; c < cols; ++c) {
            const double el = -M_PI / 3 + (M_PI / 2 + M_PI / 3) * c / cols;
            const double dx = std::cos(el) * std::cos(az), dy = std::cos(el) * std::sin(az),
                         dz = std::sin(el);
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

// Labels as the window does: material index write plus one undo record.
class BenchHost : public SelectionHost {
public:
    explicit BenchHost(int n)
    {
        root = new SoSeparator;
        root->ref();
        camera = new SoPerspectiveCamera;
        root->addChild(camera);
        brush = new brushSelect(this);
        root->addChild(brush);

        auto* scan = new SoSeparator;
        material = new SoMaterial;
        material->diffuseColor.setNum(3);
        auto* binding = new SoMaterialBinding;
        binding->value = SoMaterialBinding::PER_VERTEX_INDEXED;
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
        scan->addChild(material);
        scan->addChild(binding);
        scan->addChild(coords);
        scan->addChild(points);
        brush->addChild(scan);
        camera->viewAll(root, viewportRegion());
    }
    ~BenchHost() override { root->unref(); }

    void beginStroke() override { hist.new_seg(brush); }
    bool label_point(int idx) override
    {
        const int old = points->materialIndex[idx];
        points->materialIndex.set1Value(idx, 1);
        hist.add_pt(idx, 1, old);
        ++labelled;
        return false;
    }
    SbViewportRegion viewportRegion() const override { return SbViewportRegion(800, 600); }
    SoNode* sceneRoot() const override { return root; }
    SoCoordinate3* coordNode() const override { return coords; }
    SoIndexedNew* pointSet() const override { return points; }
    SoMaterial* materialNode() const override { return material; }

    void send(const SoEvent& ev)
    {
        SoHandleEventAction action(viewportRegion());
        action.setEvent(&ev);
        action.apply(root);
    }

    SoSeparator* root;
    SoPerspectiveCamera* camera;
    brushSelect* brush;
    SoMaterial* material;
    SoCoordinate3* coords;
    SoIndexedNew* points;
    seg_hist hist;
    long long labelled = 0;
};

void BM_BrushPaintStep(benchmark::State& state)
{
    SoDB::init();
    registerNodeClasses();
    BenchHost host(static_cast<int>(state.range(0)));
    const SbVec2s at(250, 200);  // away from the zenith, where the rays crowd
    long long steps = 0;
    // The brush prints a line per step; keep it off the report.
    benchutil::quietly([&] {
        SoMouseButtonEvent press;
        press.setButton(SoMouseButtonEvent::BUTTON1);
        press.setState(SoButtonEvent::DOWN);
        press.setPosition(at);
        host.send(press);
        host.labelled = 0;
        SoLocation2Event motion;
        motion.setPosition(at);
        for (auto _ : state) {
            host.send(motion);
            ++steps;
        }
    });
    state.counters["points"] = static_cast<double>(host.coords->point.getNum());
    state.counters["labelled_per_step"] = steps ? double(host.labelled) / steps : 0.0;
}

}  // namespace

BENCHMARK(BM_BrushPaintStep)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
