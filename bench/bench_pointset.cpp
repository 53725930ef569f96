// Drawing and picking a scan-sized point set: SoIndexedNew's immediate path
// against Coin's own SoIndexedPointSet on the same data, in the same
// process. Drawing needs an X display (run under xvfb-run); picking does not
// draw.
#include "nodes/SoIndexedNew.h"

#include <Inventor/Qt/SoQt.h>
#include <Inventor/Qt/SoQtRenderArea.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoSceneManager.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/lists/SoPickedPointList.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoIndexedPointSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QApplication>
#include <QGLWidget>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// makeScene draws classes from 0 to kClasses - 1 and sets kClasses + 1 colours, so with 12 the
// indices run from 0 to 11 into a table of 13.
constexpr int kClasses = 12;

// A cube of n random points with a class per point, built the way the main
// window builds the scan's graph; every point shown, so that both shapes
// draw the same.
SoSeparator* makeScene(int n, bool stock)
{
    // The fixed seed makes two calls with the same n give the same points and classes, which is
    // what lets the two shapes be compared.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-5.0f, 5.0f);
    std::uniform_int_distribution<int> cls(0, kClasses - 1);

    auto* root = new SoSeparator;
    // With caching on, Coin could replay a cached copy of the separator's drawing, and the loop
    // would no longer time the shape's own rendering.
    root->renderCaching = SoSeparator::OFF;
    auto* cam = new SoOrthographicCamera;
    // From here a height of 10 covers y from -5 to 5, and at 800 x 600 the width is about 13.3, so
    // the cube fits across the view in x and y.
    cam->position = SbVec3f(0, 0, 10);
    cam->height = 10;
    root->addChild(cam);
    auto* material = new SoMaterial;
    for (int i = 0; i <= kClasses; ++i)
        material->diffuseColor.set1Value(i, SbColor(i / float(kClasses), 0.5f, 1.0f - i / float(kClasses)));
    root->addChild(material);
    auto* binding = new SoMaterialBinding;
    // Each point looks up its colour through materialIndex, so mat[i] must be a valid position in
    // diffuseColor.
    binding->value = SoMaterialBinding::PER_VERTEX_INDEXED;
    root->addChild(binding);
    auto* style = new SoDrawStyle;
    style->style = SoDrawStyle::POINTS;
    style->pointSize = 2;
    root->addChild(style);

    // The data is gathered in plain vectors and handed to each field in one setValues call, which
    // copies it and notifies once instead of once per point.
    std::vector<SbVec3f> pts(n);
    std::vector<int32_t> index(n), mat(n);
    for (int i = 0; i < n; ++i) {
        pts[i].setValue(pos(rng), pos(rng), pos(rng));
        index[i] = i;
        mat[i] = cls(rng);
    }
    auto* coords = new SoCoordinate3;
    coords->point.setValues(0, n, pts.data());
    root->addChild(coords);

    // The base class holds coordIndex and materialIndex, so both shapes are filled by the same two
    // calls below; visIndex needs the derived pointer and is set inside its branch.
    SoIndexedShape* shape = nullptr;
    if (stock) {
        shape = new SoIndexedPointSet;
    } else {
        auto* points = new SoIndexedNew;
        // Point by point, as the stock shape draws: the faster methods are
        // bench_drawing's.
        points->setDrawMethod(SoIndexedNew::DrawMethod::IMMEDIATE);
        std::vector<SbBool> vis(n, TRUE);
        points->visIndex.setValues(0, n, vis.data());
        shape = points;
    }
    shape->coordIndex.setValues(0, n, index.data());
    shape->materialIndex.setValues(0, n, mat.data());
    root->addChild(shape);
    // The root leaves here with a reference count of zero. The caller must ref() it before
    // rendering or picking, and its unref() then frees the whole graph.
    return root;
}

struct Window {
    QWidget* top = nullptr;
    SoQtRenderArea* area = nullptr;
};

Window& window()
{
    // One window is built on the first call and shared by the render benchmarks. The pick
    // benchmarks never come here, so they open no render area.
    static Window w;
    if (!w.top) {
        w.top = new QWidget;
        w.top->resize(800, 600);
        w.area = new SoQtRenderArea(w.top);
        w.area->getWidget()->resize(800, 600);
        w.top->show();
        QElapsedTimer waited;
        waited.start();
        // Frames drawn before the window is exposed may be discarded, so events are pumped until
        // it is. After 5 seconds the wait ends and the benchmark goes on regardless.
        while (!w.top->windowHandle()->isExposed() && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        QApplication::processEvents();
    }
    return w;
}

void renderPoints(benchmark::State& state, bool stock)
{
    Window& w = window();
    SoSeparator* root = makeScene(int(state.range(0)), stock);
    root->ref();
    w.area->setSceneGraph(root);
    // Handles the events that showing the new scene has queued, so that they do not fall into the
    // timed loop.
    QApplication::processEvents();
    auto* gl = qobject_cast<QGLWidget*>(w.area->getGLWidget());
    // render() is called directly and not through the widget's paint event, so the GL context has
    // to be made current by hand.
    gl->makeCurrent();
    for (auto _ : state) {
        w.area->getSceneManager()->render();
        // GL calls may return before the drawing is done; waiting here makes each iteration
        // include the finished frame and not just the queuing of commands.
        glFinish();
    }
    w.area->setSceneGraph(nullptr);
    root->unref();
    // Makes the report show points per second: 10 iterations over 1048576 points count as 10485760
    // items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void pickAll(benchmark::State& state, bool stock)
{
    SoSeparator* root = makeScene(int(state.range(0)), stock);
    root->ref();
    SoRayPickAction pick(SbViewportRegion(800, 600));
    // The centre of the 800 x 600 viewport. The radius is in pixels: 600 pixels span 10 units, so
    // 10 pixels are about 0.17 units around the ray.
    pick.setPoint(SbVec2s(400, 300));
    pick.setRadius(10);
    // Without this only the nearest hit would be returned; with it every point within the radius
    // is collected.
    pick.setPickAll(TRUE);
    int found = 0;
    for (auto _ : state) {
        pick.apply(root);
        found = pick.getPickedPointList().getLength();
    }
    // The count from the last iteration is reported so that the two shapes' results can be
    // compared beside their times.
    state.counters["picked"] = found;
    root->unref();
}

// BENCHMARK registers functions that take only the state, so these wrappers fix the choice of
// shape.
void BM_RenderIndexedNew(benchmark::State& s) { renderPoints(s, false); }
void BM_RenderStockIndexedPointSet(benchmark::State& s) { renderPoints(s, true); }
void BM_PickAllIndexedNew(benchmark::State& s) { pickAll(s, false); }
void BM_PickAllStockIndexedPointSet(benchmark::State& s) { pickAll(s, true); }

// The sizes are 1048576 and 4194304 points. The library may call a function several times while it
// settles the iteration count, and each call rebuilds the scene outside the timed loop.
BENCHMARK(BM_RenderIndexedNew)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderStockIndexedPointSet)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickAllIndexedNew)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickAllStockIndexedPointSet)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The order matters: widgets need the QApplication, and SoQt::init sets up Coin, which must be
    // ready before initClass registers a node type.
    QApplication app(argc, argv);
    SoQt::init(new QWidget);
    SoIndexedNew::initClass();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
