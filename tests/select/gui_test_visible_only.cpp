// "Visible only" in the brush, the pen, the polygon and the rectangle: with it
// on, a tool offers exactly what it offers through the whole depth, filtered
// by the brute-force z-buffer of the shown points at the point size the last
// frame was drawn with (a real GL frame). A panel in front of a wall and a
// hidden class in front of it tell what the answer must be.
#include "nodes/SoIndexedNew.h"
#include "select/SelectionHost.h"
#include "select/SoPenSelection.h"
#include "select/SoPolySelection.h"
#include "select/VisibleOnly.h"
#include "select/brushselect.h"
#include "tests/support/clouds.h"
#include "tests/support/glview.h"
#include "tests/support/pointset.h"
#include "tests/support/sceneevents.h"
#include "tests/support/testsupport.h"
#include "tests/support/zbuffer.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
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
#include <Inventor/nodes/SoSeparator.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

using testsupport::ZBuffer;

constexpr int kWidth = 240, kHeight = 200;

enum Part { WALL, PANEL, HIDDEN, LOOSE };

// A wall at z = 0, a panel in front of its middle at z = 0.8, a patch of a
// hidden class in front of its lower right at z = 1.5, and loose points in
// front of its left part, seen slightly from the side.
class Scene : public SelectionHost {
public:
    explicit Scene(float pointSize)
    {
        auto add = [&](float x, float y, float z, Part part) {
            pts.emplace_back(x, y, z);
            parts.push_back(part);
        };
        for (int r = 0; r < 80; ++r)
            for (int c = 0; c < 80; ++c)
                add(-2 + c * 0.05f, -2 + r * 0.05f, 0.0f, WALL);
        // Closer than a pixel apart: no gap shows the wall through it.
        for (int r = 0; r < 60; ++r)
            for (int c = 0; c < 60; ++c)
                add(-0.6f + c * 0.02f, -0.6f + r * 0.02f, 0.8f, PANEL);
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 20; ++c)
                add(0.8f + c * 0.04f, -1.4f + r * 0.04f, 1.5f, HIDDEN);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> x(-2.0f, -0.8f), y(-2.0f, 2.0f), z(0.05f, 1.4f);
        for (int k = 0; k < 1500; ++k)
            add(x(rng), y(rng), z(rng), LOOSE);

        root = new SoSeparator;
        root->ref();
        camera = testsupport::perspectiveAt(SbVec3f(0.6f, 0.4f, 7.0f), SbVec3f(0, 0, 0), 1.0f, 20.0f);
        root->addChild(camera);
        scan = new SoSeparator;
        scan->ref();
        style = new SoDrawStyle;
        style->style = SoDrawStyle::POINTS;
        style->pointSize = pointSize;
        auto* material = new SoMaterial;
        material->diffuseColor.setValue(0.2f, 0.3f, 0.9f);
        coords = new SoCoordinate3;
        coords->point.setValues(0, static_cast<int>(pts.size()), pts.data());
        points = new SoIndexedNew;
        testsupport::fillPointSet(
            points, static_cast<int>(pts.size()), [](int) { return 0; },
            [this](int i) { return parts[static_cast<std::size_t>(i)] != HIDDEN; });
        scan->addChild(style);
        scan->addChild(material);
        scan->addChild(coords);
        scan->addChild(points);
    }
    ~Scene() override
    {
        uninstall();
        scan->unref();
        root->unref();
    }

    void install(SoGroup* node)
    {
        uninstall();
        tool = node;
        tool->addChild(scan);
        root->addChild(tool);
    }
    void uninstall()
    {
        if (!tool)
            return;
        if (tool->isOfType(SoSelection::getClassTypeId()))
            static_cast<SoSelection*>(tool)->deselectAll();
        tool->removeAllChildren();
        root->removeChild(tool);
        tool = nullptr;
    }

    void beginStroke() override {}
    bool label_point(int idx) override
    {
        offered.push_back(idx);
        return false;
    }
    SbViewportRegion viewportRegion() const override { return SbViewportRegion(kWidth, kHeight); }
    SoNode* sceneRoot() const override { return root; }
    SoCoordinate3* coordNode() const override { return coords; }
    SoIndexedNew* pointSet() const override { return points; }
    SoMaterial* materialNode() const override { return nullptr; }

    void button(SoMouseButtonEvent::Button b, SoButtonEvent::State s, SbVec2s at)
    {
        testsupport::sendButton(root, viewportRegion(), b, s, at);
    }
    void move(SbVec2s at) { testsupport::sendMotion(root, viewportRegion(), at); }

    // Whether each point can be seen, by the brute-force z-buffer.
    std::vector<bool> oracle(float tolerance) const
    {
        const ScreenIndex::View view =
            testsupport::viewThrough(static_cast<SoCamera*>(camera->copy()), viewportRegion());
        const SbBool* shown = points->visIndex.getValues(0);
        return ZBuffer(testsupport::pointsOf(pts), view, shown, points->visIndex.getNum(), style->pointSize.getValue())
            .visible(static_cast<int>(pts.size()), tolerance);
    }

    std::vector<SbVec3f> pts;
    std::vector<Part> parts;
    SoSeparator* root;
    SoCamera* camera;
    SoSeparator* scan;
    SoDrawStyle* style;
    SoCoordinate3* coords;
    SoIndexedNew* points;
    SoGroup* tool = nullptr;
    std::vector<int> offered;
};

// Where a point of the scene lands in the window.
SbVec2s pixelOf(const Scene& s, const SbVec3f& p)
{
    const ScreenIndex::View view = testsupport::viewThrough(static_cast<SoCamera*>(s.camera->copy()), s.viewportRegion());
    return ScreenIndex::pixelOf(view.mvp, p, view.origin, view.size);
}

SbBool filter(void* data, SoCallbackAction*, const SoPrimitiveVertex* v)
{
    const auto* d = static_cast<const SoPointDetail*>(v->getDetail());
    static_cast<Scene*>(data)->offered.push_back(d->getCoordinateIndex());
    return FALSE;
}

struct Tool {
    const char* name;
    // Installs a new tool of this kind reading `only` (none: null), and
    // runs one stroke.
    std::function<void(Scene&, const VisibleOnly*)> run;
    // The same with what the tools print kept off the test's output.
    void stroke(Scene& s, const VisibleOnly* only) const
    {
        testsupport::Capture quiet(1);
        run(s, only);
    }
};

std::vector<Tool> tools()
{
    // Strokes from the panel's middle out over the wall and the hidden patch.
    return {
        {"brush",
         [](Scene& s, const VisibleOnly* only) {
             auto* brush = new brushSelect(&s);
             brush->setRad(14);
             brush->visibleOnly = only;
             s.install(brush);
             const SbVec2s a = pixelOf(s, SbVec3f(0, 0, 0.8f)), b = pixelOf(s, SbVec3f(1.2f, -1.0f, 1.5f));
             s.button(SoMouseButtonEvent::BUTTON1, SoButtonEvent::DOWN, a);
             // Past the radius in one jump: the path between is painted too.
             s.move(SbVec2s(short((a[0] + b[0]) / 2), short((a[1] + b[1]) / 2)));
             s.move(b);
             s.button(SoMouseButtonEvent::BUTTON1, SoButtonEvent::UP, b);
         }},
        {"lasso",
         [](Scene& s, const VisibleOnly* only) {
             auto* pen = new SoPenSelection;
             pen->visibleOnly = only;
             pen->setPointFilterCallback(filter, &s);
             s.install(pen);
             // A wobbly loop around the panel's lower right corner and the
             // hidden patch that overshoots its start, as a hand draws it.
             const SbVec2s c = pixelOf(s, SbVec3f(0.7f, -0.7f, 0));
             std::vector<SbVec2s> loop;
             for (int k = 0; k < 120; ++k) {
                 const double a = 2.2 * M_PI * k / 120, r = 62 + 4 * std::sin(7 * a);
                 loop.emplace_back(short(c[0] + r * std::cos(a)), short(c[1] + r * std::sin(a)));
             }
             s.button(SoMouseButtonEvent::BUTTON1, SoButtonEvent::DOWN, loop.front());
             for (const SbVec2s& p : loop)
                 s.move(p);
             s.button(SoMouseButtonEvent::BUTTON2, SoButtonEvent::DOWN, loop.back());
         }},
        {"polygon",
         [](Scene& s, const VisibleOnly* only) {
             auto* poly = new SoPolySelection;
             poly->lassoType = SoPolySelection::LASSO;
             poly->lassoPolicy = SoPolySelection::PART;
             poly->visibleOnly = only;
             poly->setPointFilterCallback(filter, &s);
             s.install(poly);
             const SbVec3f corners[] = {{-1.0f, 0.9f, 0}, {0.3f, -1.9f, 0}, {1.9f, -1.9f, 0}, {1.8f, 0.2f, 0}};
             for (const SbVec3f& c : corners) {
                 s.button(SoMouseButtonEvent::BUTTON1, SoButtonEvent::DOWN, pixelOf(s, c));
                 s.button(SoMouseButtonEvent::BUTTON1, SoButtonEvent::UP, pixelOf(s, c));
             }
             s.button(SoMouseButtonEvent::BUTTON2, SoButtonEvent::DOWN, pixelOf(s, corners[3]));
         }},
        {"rectangle",
         [](Scene& s, const VisibleOnly* only) {
             auto* rect = new SoPolySelection;
             rect->lassoType = SoPolySelection::RECTANGLE;
             rect->lassoPolicy = SoPolySelection::PART;
             rect->visibleOnly = only;
             rect->setPointFilterCallback(filter, &s);
             s.install(rect);
             const SbVec2s a = pixelOf(s, SbVec3f(-0.4f, 0.3f, 0)), b = pixelOf(s, SbVec3f(1.9f, -1.9f, 0));
             s.button(SoMouseButtonEvent::BUTTON1, SoButtonEvent::DOWN, a);
             s.move(b);
             s.button(SoMouseButtonEvent::BUTTON1, SoButtonEvent::UP, b);
         }},
    };
}

class VisibleOnlyTools : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::initSoQt();
        SoInteraction::init();
        SoIndexedNew::initClass();
        brushSelect::initClass();
        SoPenSelection::initClass();
        SoPolySelection::initClass();
    }

    // Draws one real frame of the scene, so that the point set knows the size
    // it was drawn at.
    static void drawOnce(Scene& s)
    {
        s.install(new SoSeparator);
        testsupport::GlView view(kWidth, kHeight);
        view.setScene(s.root);
        view.render();
        view.setScene(nullptr);
        s.uninstall();
    }
};

TEST_F(VisibleOnlyTools, OfferWhatTheyOfferThroughTheWholeDepthThatTheZBufferShows)
{
    for (const float size : {1.0f, 4.0f}) {
        Scene s(size);
        drawOnce(s);
        ASSERT_EQ(s.points->drawnPointSize(), size);
        for (const Tool& tool : tools()) {
            SCOPED_TRACE(testing::Message() << tool.name << ", point size " << size);
            VisibleOnly off;
            s.offered.clear();
            tool.stroke(s, &off);
            const std::vector<int> allDepth = s.offered;
            for (const float tolerance : {0.0f, 0.05f, 0.3f}) {
                SCOPED_TRACE(tolerance);
                const std::vector<bool> seen = s.oracle(tolerance);
                std::vector<int> expected;
                for (int i : allDepth)
                    if (seen[static_cast<std::size_t>(i)])
                        expected.push_back(i);
                VisibleOnly on{true, tolerance};
                s.offered.clear();
                tool.stroke(s, &on);
                EXPECT_EQ(s.offered, expected);
                // At no tolerance a slanted surface is cut to the points that
                // win their own pixel; the scene's answer needs some depth.
                if (tolerance == 0)
                    continue;

                // What the scene says the answer must be: the wall behind the
                // panel is left, the panel and the wall behind the hidden
                // patch are offered.
                std::set<Part> offeredParts, leftParts;
                std::set<int> offered(s.offered.begin(), s.offered.end());
                int wallLeft = 0;
                for (int i : allDepth) {
                    const Part part = s.parts[static_cast<std::size_t>(i)];
                    (offered.count(i) ? offeredParts : leftParts).insert(part);
                    const SbVec3f& p = s.pts[static_cast<std::size_t>(i)];
                    const bool behindPanel = std::fabs(p[0]) < 0.4f && std::fabs(p[1]) < 0.4f;
                    if (part == WALL && behindPanel) {
                        ++wallLeft;
                        EXPECT_EQ(offered.count(i), 0u) << "wall point " << i << " behind the panel";
                    }
                    const bool behindHidden = p[0] > 1.0f && p[0] < 1.6f && p[1] > -1.7f && p[1] < -1.1f;
                    if (part == WALL && behindHidden) {
                        EXPECT_EQ(offered.count(i), 1u) << "wall point " << i << " behind the hidden patch";
                    }
                }
                EXPECT_TRUE(offeredParts.count(PANEL));
                EXPECT_TRUE(offeredParts.count(WALL));
                EXPECT_TRUE(leftParts.count(WALL));
                EXPECT_GT(wallLeft, 0);
            }
        }
        s.uninstall();
    }
}

TEST_F(VisibleOnlyTools, OffTheyOfferEveryDepthAsWithoutTheSetting)
{
    Scene s(2.0f);
    drawOnce(s);
    for (const Tool& tool : tools()) {
        SCOPED_TRACE(tool.name);
        s.offered.clear();
        tool.stroke(s, nullptr);
        const std::vector<int> without = s.offered;
        std::set<Part> parts;
        for (int i : without)
            parts.insert(s.parts[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(parts.count(WALL) && parts.count(PANEL) && parts.count(HIDDEN));
        const VisibleOnly off{false, 0.0f};
        s.offered.clear();
        tool.stroke(s, &off);
        EXPECT_EQ(s.offered, without);
    }
    s.uninstall();
}

}  // namespace
