// One finished pen stroke over a scan of a million points: press, 199 motion
// events, button 2, through the handle-event action as the viewer sends
// them. Runs the inside test through the raster of the lasso and, for
// reference, through the per-point walk over all lasso points.
#include "bench/bench_scan_util.h"
#include "nodes/SoIndexedNew.h"
#include "select/SoPenSelection.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/details/SoPointDetail.h>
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
#include <random>
#include <vector>

namespace {

constexpr int numPoints = 1000000;
constexpr int lassoPoints = 200;

struct Labels {
    std::vector<int> cls;
    long offered = 0;
    static int label(void* data, SoCallbackAction*, const SoPrimitiveVertex* v)
    {
        Labels* self = static_cast<Labels*>(data);
        if (const SoPointDetail* d = static_cast<const SoPointDetail*>(v->getDetail())) {
            self->cls[size_t(d->getCoordinateIndex())] = 1;
            self->offered++;
        }
        return 0;
    }
};

struct ScanScene {
    SbViewportRegion vp{1600, 1000};
    SoSeparator* root = nullptr;
    SoPenSelection* pen = nullptr;
    Labels labels;
    std::vector<SbVec2s> stroke;

    ScanScene()
    {
        SoDB::init();
        SoPenSelection::initClass();
        SoIndexedNew::initClass();
        root = new SoSeparator;
        root->ref();
        SoPerspectiveCamera* camera = new SoPerspectiveCamera;
        camera->position.setValue(0, 0, 3.2f);
        camera->nearDistance = 0.5f;
        camera->farDistance = 10.0f;
        root->addChild(camera);

        benchutil::quietly([&] { pen = new SoPenSelection; });
        root->addChild(pen);
        labels.cls.assign(numPoints, 0);
        pen->setPointFilterCallback(Labels::label, &labels);

        // A scan-like cloud as the main window builds it: a wide grid of rows
        // and columns with depth noise, one colour per class, a material
        // index and a visibility flag per point.
        SoSeparator* scan = new SoSeparator;
        SoMaterial* mat = new SoMaterial;
        mat->diffuseColor.set1Value(0, SbColor(0.6f, 0.6f, 0.6f));
        mat->diffuseColor.set1Value(1, SbColor(1, 0, 0));
        SoMaterialBinding* bind = new SoMaterialBinding;
        bind->value = SoMaterialBinding::PER_VERTEX_INDEXED;
        SoCoordinate3* coords = new SoCoordinate3;
        SoIndexedNew* points = new SoIndexedNew;
        coords->point.setNum(numPoints);
        points->coordIndex.setNum(numPoints);
        points->materialIndex.setNum(numPoints);
        points->visIndex.setNum(numPoints);
        SbVec3f* xyz = coords->point.startEditing();
        int32_t* ci = points->coordIndex.startEditing();
        int32_t* mi = points->materialIndex.startEditing();
        SbBool* vis = points->visIndex.startEditing();
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        const int cols = 1250;
        for (int i = 0; i < numPoints; i++) {
            xyz[i].setValue(-1.6f + 3.2f * float(i % cols) / cols, -1.0f + 2.0f * float(i / cols) / (numPoints / cols),
                            noise(rng));
            ci[i] = i;
            mi[i] = 0;
            vis[i] = TRUE;
        }
        coords->point.finishEditing();
        points->coordIndex.finishEditing();
        points->materialIndex.finishEditing();
        points->visIndex.finishEditing();
        scan->addChild(mat);
        scan->addChild(bind);
        scan->addChild(coords);
        scan->addChild(points);
        pen->addChild(scan);

        // A wobbly freehand loop over the middle of the view, closed by
        // overshooting its start so the trimming has work to do.
        for (int k = 0; k < lassoPoints; k++) {
            const double a = 2.15 * M_PI * k / lassoPoints;
            const double r = 330 + 60 * std::sin(7 * a) + 20 * std::cos(23 * a);
            stroke.emplace_back(short(800 + 1.3 * r * std::cos(a)), short(500 + r * std::sin(a)));
        }
    }

    void send(SoEvent& e)
    {
        SoHandleEventAction action(vp);
        action.setEvent(&e);
        action.apply(root);
    }

    void select()
    {
        SoMouseButtonEvent press;
        press.setButton(SoMouseButtonEvent::BUTTON1);
        press.setState(SoButtonEvent::DOWN);
        press.setPosition(stroke[0]);
        send(press);
        for (int k = 1; k < lassoPoints; k++) {
            SoLocation2Event move;
            move.setPosition(stroke[size_t(k)]);
            send(move);
        }
        SoMouseButtonEvent end;
        end.setButton(SoMouseButtonEvent::BUTTON2);
        end.setState(SoButtonEvent::DOWN);
        end.setPosition(stroke.back());
        send(end);
    }
};

ScanScene& scene()
{
    static ScanScene s;
    return s;
}

void BM_PenSelection(benchmark::State& state)
{
    ScanScene& s = scene();
    s.pen->pimpl->useraster = int(state.range(0));
    // The trimming's progress lines would bury the report.
    benchutil::quietly([&] {
        for (auto _ : state) {
            s.labels.offered = 0;
            s.select();
        }
    });
    state.counters["points"] = numPoints;
    state.counters["lasso_points"] = lassoPoints;
    state.counters["offered"] = double(s.labels.offered);
    state.SetLabel(state.range(0) ? "raster" : "per-point walk (reference)");
}

}  // namespace

BENCHMARK(BM_PenSelection)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
