// What the point set draws in a real GL window for each colour mode, point
// size and depth shading: the pixels of points with known classes,
// intensities and colours on the immediate path and from buffers, the
// default mode's pixels unchanged, depth shading against its reference on
// the frame's own depth, and frames that only compose the kept picture
// again when only the shading changes. The ring that marks a found point.
#include "tests/nodes/pointview.h"

#include "render/DepthShading.h"
#include "render/PointLod.h"
#include "render/VisibleSet.h"

#include <Inventor/Qt/SoQtRenderArea.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using testsupport::Frame;
using testsupport::GlView;
using testsupport::Rgb;
using Method = SoIndexedNew::DrawMethod;
using Kind = PointDrawer::Kind;

namespace {

// A background no point of these tests is drawn in.
const Rgb kBackground{51, 102, 204};

class ColoursTest : public nodetest::PointViewTest {
protected:
    void show(nodetest::PointScene& scene, float pointSize, int w = 100, int h = 100, SoCamera* camera = nullptr)
    {
        showOn(SbColor(0.2f, 0.4f, 0.8f), scene, pointSize, w, h, camera);
    }
    // The read-back renders twice; kind is how the first of them drew.
    Frame render(Kind* kind = nullptr)
    {
        points->takeFrames();
        Frame f = view->render();
        const std::vector<PointDrawer::Report> frames = points->takeFrames();
        if (kind)
            *kind = frames.empty() ? Kind::NOTHING : frames.front().kind;
        return f;
    }
    Frame renderWith(Method m, Kind* kind = nullptr)
    {
        points->setDrawMethod(m);
        return render(kind);
    }
};

// Three points on pixels (20, 50), (50, 50) and (80, 50): a red point of
// full intensity, an unlabelled (purple) one of a quarter, a green one of
// none; each with a colour of its own.
struct ThreePoints : nodetest::PointScene {
    ThreePoints()
        : PointScene({SbVec3f(-3, 0, 0), SbVec3f(0, 0, 0), SbVec3f(3, 0, 0)},
                     {SbColor(1, 0, 0), SbColor(160 / 255.0f, 32 / 255.0f, 240 / 255.0f), SbColor(0, 1, 0)},
                     {0, 1, 2})
    {
    }
    std::vector<uint8_t> grey{255, 64, 0};
    std::vector<uint8_t> rgb{10, 20, 30, 200, 100, 0, 1, 2, 3};

    ColourSource source(ColourMode mode, bool withColour = true) const
    {
        ColourSource s;
        s.mode = mode;
        s.shades.grey = grey.data();
        s.shades.rgb = withColour ? rgb.data() : nullptr;
        s.shades.count = 3;
        s.shades.id = withColour ? 1 : 2;
        s.unlabelled = 1;
        return s;
    }
};

TEST_F(ColoursTest, EveryModeOnEveryPath)
{
    ThreePoints scene;
    show(scene, 5);
    struct Case {
        const char* what;
        ColourMode mode;
        bool withColour;
        Rgb at20, at50, at80;
    };
    // Classes over intensity: a class colour keeps 77/255 of itself at
    // intensity 0 and all of it at 255; an unlabelled point is its grey.
    const Case cases[] = {
        {"classes", ColourMode::CLASSES, true, {255, 0, 0}, {160, 32, 240}, {0, 255, 0}},
        {"classes over intensity", ColourMode::CLASSES_OVER_INTENSITY, true, {255, 0, 0}, {64, 64, 64}, {0, 77, 0}},
        {"intensity", ColourMode::INTENSITY, true, {255, 255, 255}, {64, 64, 64}, {0, 0, 0}},
        {"scan colour", ColourMode::SCAN_COLOUR, true, {10, 20, 30}, {200, 100, 0}, {1, 2, 3}},
        {"scan colour of a scan without", ColourMode::SCAN_COLOUR, false, {255, 255, 255}, {64, 64, 64}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        points->setColourSource(scene.source(c.mode, c.withColour));
        for (Method m : {Method::IMMEDIATE, Method::BUFFERS, Method::VISIBLE_SET, Method::AUTO}) {
            SCOPED_TRACE(testing::Message() << c.what << ", method " << int(m));
            const Frame f = renderWith(m);
            EXPECT_EQ(f.at(20, 50), c.at20);
            EXPECT_EQ(f.at(50, 50), c.at50);
            EXPECT_EQ(f.at(80, 50), c.at80);
            EXPECT_EQ(f.count(c.at50), 25) << "a 5 px point";
        }
    }
}

TEST_F(ColoursTest, ClassesModeDrawsTodaysPixels)
{
    const int n = 20000;
    std::vector<SbVec3f> pts;
    std::vector<int> cls;
    std::vector<uint8_t> grey(n), rgb(3 * n);
    for (int i = 0; i < n; ++i) {
        pts.emplace_back(-4.9f + 9.8f * float((i * 7919) % n) / n, -4.9f + 9.8f * float((i * 104729) % n) / n,
                         float(i % 9) - 4);
        cls.push_back(i % 5);
        grey[std::size_t(i)] = uint8_t(i * 13);
        rgb[3 * std::size_t(i)] = uint8_t(i);
    }
    nodetest::PointScene scene(pts,
                               {SbColor(1, 0, 0), SbColor(0, 1, 0), SbColor(0, 0, 1), SbColor(0.5f, 0.5f, 0),
                                SbColor(0.2f, 0.4f, 0.6f)},
                               cls);
    show(scene, 2, 200, 150);
    for (Method m : {Method::IMMEDIATE, Method::BUFFERS, Method::VISIBLE_SET}) {
        SCOPED_TRACE(int(m));
        points->setColourSource(ColourSource());
        const Frame today = renderWith(m);
        ColourSource classes;
        classes.shades = {grey.data(), rgb.data(), n, 7};
        classes.unlabelled = 0;
        points->setColourSource(classes);
        EXPECT_EQ(today.differences(renderWith(m)), 0);
        classes.mode = ColourMode::INTENSITY;
        points->setColourSource(classes);
        EXPECT_GT(today.differences(renderWith(m)), 1000) << "another mode does draw other pixels";
    }
}

TEST_F(ColoursTest, RelabellingInAModeSendsOnlyWhatChanged)
{
    ThreePoints scene;
    show(scene, 5);
    points->setColourSource(scene.source(ColourMode::CLASSES_OVER_INTENSITY));
    renderWith(Method::BUFFERS);
    // The unlabelled point takes the red class: red at a quarter's intensity.
    points->markMaterialChanged(1);
    points->materialIndex.set1Value(1, 0);
    Kind kind = Kind::NOTHING;
    const Frame f = render(&kind);
    EXPECT_EQ(kind, Kind::DRAWN_BUFFERS);
    // 255 * (77 * 255 + 178 * 64) / 255^2, rounded.
    EXPECT_EQ(f.at(50, 50), (Rgb{122, 0, 0}));
    EXPECT_EQ(f.differences(renderWith(Method::IMMEDIATE)), 0);
}

TEST_F(ColoursTest, PointSizeCoversItsSquare)
{
    ThreePoints scene;
    show(scene, 1);
    for (float size = 1; size <= 8; ++size) {
        style->pointSize = size;
        for (Method m : {Method::IMMEDIATE, Method::BUFFERS}) {
            SCOPED_TRACE(testing::Message() << size << " px, method " << int(m));
            const Frame f = renderWith(m);
            EXPECT_EQ(f.count(Rgb{160, 32, 240}), int(size * size));
            EXPECT_EQ(f.at(50, 50), (Rgb{160, 32, 240}));
        }
    }
}

// A wall of points at depth -2 seen head on, and a smaller panel in front
// of it at +2, every pixel covered: the panel's rim is a depth step.
struct WallAndPanel : nodetest::PointScene {
    static std::vector<SbVec3f> pointsOf()
    {
        std::vector<SbVec3f> p;
        for (int i = -45; i <= 45; ++i)
            for (int j = -45; j <= 45; ++j)
                p.emplace_back(0.1f * i, 0.1f * j, -2.0f);
        for (int i = -15; i <= 15; ++i)
            for (int j = -15; j <= 15; ++j)
                p.emplace_back(0.1f * i, 0.1f * j, 2.0f);
        return p;
    }
    WallAndPanel()
        : PointScene(pointsOf(), {SbColor(0.8f, 0.6f, 0.4f), SbColor(0.4f, 0.6f, 0.8f)}, classes())
    {
    }
    static std::vector<int> classes()
    {
        std::vector<int> c(91 * 91, 0);
        c.resize(91 * 91 + 31 * 31, 1);
        return c;
    }
};

DepthShading shadingOf(SoCamera* camera, int w, int h, int pointSize)
{
    SbMatrix affine, projection;
    camera->getViewVolume(float(w) / float(h)).getMatrices(affine, projection);
    VisibleSet::View v;
    EXPECT_TRUE(VisibleSet::depthMapping(projection, v));
    DepthShading s;
    s.perspective = v.perspective;
    s.a = v.a;
    s.b = v.b;
    s.radius = pointSize;
    return s;
}

TEST_F(ColoursTest, DepthShadingDarkensStepsAndLeavesFlatSurfaces)
{
    auto* perspective = new SoPerspectiveCamera;
    perspective->position = SbVec3f(0, 0, 10);
    perspective->heightAngle = 0.9f;
    perspective->nearDistance = 1;
    perspective->farDistance = 20;
    for (bool persp : {false, true}) {
        SCOPED_TRACE(persp ? "perspective" : "orthographic");
        WallAndPanel scene;
        SoCamera* camera = persp ? static_cast<SoCamera*>(perspective) : nodetest::squareCamera();
        camera->ref();
        show(scene, 2, 100, 100, camera);
        for (Method m : {Method::BUFFERS, Method::VISIBLE_SET, Method::AUTO}) {
            SCOPED_TRACE(int(m));
            points->setDepthShading(false);
            const Frame plain = renderWith(m);
            const std::vector<float> depth = testsupport::grabDepth(view->area());
            points->setDepthShading(true);
            Kind kind = Kind::NOTHING;
            const Frame shaded = render(&kind);
            ASSERT_NE(kind, Kind::DRAWN_IMMEDIATE) << "shading draws through the kept picture";

            const DepthShading ref = shadingOf(camera, 100, 100, 2);
            int darker = 0, background = 0;
            for (int y = 0; y < 100; ++y) {
                for (int x = 0; x < 100; ++x) {
                    const Rgb was = plain.at(x, y), is = shaded.at(x, y);
                    if (depth[std::size_t(y) * 100 + x] >= 1.0f) {
                        ++background;
                        ASSERT_EQ(was, is) << "background at " << x << ", " << y;
                        continue;
                    }
                    const float s = ref.shadeAt(depth.data(), 100, 100, x, y);
                    const Rgb want{int(std::lround(was.r * s)), int(std::lround(was.g * s)),
                                   int(std::lround(was.b * s))};
                    ASSERT_TRUE(is.near(want, 2)) << x << ", " << y << ": " << is << " for " << want;
                    darker += is != was;
                }
            }
            EXPECT_GT(background, 0);
            EXPECT_GT(darker, 100) << "the panel's rim and the wall's edge";
            // Inside the wall, inside the panel: flat, untouched.
            for (auto [x, y] : {std::pair{20, 20}, {80, 75}, {50, 50}, {45, 55}})
                EXPECT_EQ(shaded.at(x, y), plain.at(x, y)) << x << ", " << y;
            // On the wall beside the panel: the panel is nearer, so darker.
            int rim = 25;
            while (rim < 50 && plain.at(rim + 1, 50) == plain.at(25, 50))
                ++rim;
            ASSERT_LT(rim, 50);
            EXPECT_LT(shaded.at(rim, 50).r, plain.at(rim, 50).r - 30) << rim;
        }
        points->setDepthShading(false);
        TearDown();
        root = nullptr;
        view.reset();
        camera->unref();
    }
}

TEST_F(ColoursTest, ShadingOnOrOffOnlyComposesTheKeptPicture)
{
    WallAndPanel scene;
    show(scene, 2);
    points->setDrawMethod(Method::BUFFERS);
    render();
    Kind kind = Kind::NOTHING;
    const Frame plain = render(&kind);
    ASSERT_EQ(kind, Kind::DRAWN_KEPT);
    points->setDepthShading(true);
    const Frame shaded = render(&kind);
    EXPECT_EQ(kind, Kind::DRAWN_KEPT) << "the points are not drawn again";
    EXPECT_GT(plain.differences(shaded), 100);
    points->setDepthShading(false);
    const Frame again = render(&kind);
    EXPECT_EQ(kind, Kind::DRAWN_KEPT);
    EXPECT_EQ(plain.differences(again), 0);
}

TEST_F(ColoursTest, PointsStandingAloneAreNoSilhouettes)
{
    ThreePoints scene;
    show(scene, 5);
    points->setDrawMethod(Method::BUFFERS);
    const Frame plain = render();
    points->setDepthShading(true);
    EXPECT_EQ(render().differences(plain), 0) << "gaps all round: nothing to darken";
}

// Frames of a moving camera draw a subset, shaded too when shading is on.
TEST_F(ColoursTest, MovingFramesAreShadedToo)
{
    std::vector<SbVec3f> pts;
    const int side = 800;  // more points than the moving budget
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            pts.emplace_back(-3 + 6.0f * i / side, -3 + 6.0f * j / side, 0);
    nodetest::PointScene scene(pts, {SbColor(0.9f, 0.9f, 0.9f)}, std::vector<int>(pts.size(), 0));
    show(scene, 2);
    points->setDrawMethod(Method::BUFFERS);
    points->setLevelOfDetail(true);
    auto* cam = static_cast<SoOrthographicCamera*>(root->getChild(0));
    int step = 0;
    auto moved = [&](bool shading) {
        points->setDepthShading(shading);
        cam->position = SbVec3f(0.01f * ++step, 0, 10);
        Kind kind = Kind::NOTHING;
        const Frame f = render(&kind);
        EXPECT_EQ(kind, Kind::DRAWN_SUBSET);
        return f;
    };
    const Frame plain = moved(false), shaded = moved(true);
    // The square's rim darkens; the background and the square's inside stay.
    ASSERT_EQ(plain.at(0, 50), kBackground);
    int edge = 0;
    while (edge < 100 && plain.at(edge, 50) == kBackground)
        ++edge;
    ASSERT_LT(edge, 40);
    EXPECT_LT(shaded.at(edge, 50).r, plain.at(edge, 50).r);
    EXPECT_EQ(shaded.at(50, 50), plain.at(50, 50));
    EXPECT_EQ(plain.count(kBackground), shaded.count(kBackground));
    EXPECT_GT(plain.count(plain.at(50, 50)), shaded.count(plain.at(50, 50)));
}

TEST_F(ColoursTest, RingAroundThePointOverEverything)
{
    ThreePoints scene;
    show(scene, 5);
    // As the window has it: the cursor after a camera of its own.
    auto* overlay = new SoPerspectiveCamera;
    overlay->position = SbVec3f(0, 0, 5);
    root->addChild(overlay);
    auto* cursor = new SoCursor;
    cursor->markRadius = 10;
    root->addChild(cursor);
    const Frame without = renderWith(Method::BUFFERS);
    EXPECT_EQ(without.count(Rgb{255, 220, 0}), 0) << "off until flashed";

    // Seen through the scene's camera, behind the points' plane: the ring
    // still shows in front of every point.
    cursor->flashMark(SbVec3f(3, 0, -5), static_cast<SoCamera*>(root->getChild(0)), 60);
    const Frame with = renderWith(Method::BUFFERS);
    EXPECT_GT(with.count(Rgb{255, 220, 0}), 40);
    EXPECT_EQ(with.at(80, 50), (Rgb{0, 255, 0})) << "the point inside stays in view";
    for (auto [x, y] : {std::pair{90, 50}, {70, 50}, {80, 60}, {80, 40}})
        EXPECT_NE(with.at(x, y), without.at(x, y)) << x << ", " << y;
    EXPECT_EQ(with.at(20, 50), without.at(20, 50));
    Kind kind = Kind::NOTHING;
    cursor->markOn = FALSE;
    const Frame after = render(&kind);
    EXPECT_EQ(kind, Kind::DRAWN_KEPT) << "the ring comes and goes without drawing the points";
    EXPECT_EQ(after.differences(without), 0);
}

// Where the ring's centre is put, against where the camera really draws a
// point, in wide and tall windows.
TEST_F(ColoursTest, RingCentreIsWhereThePointIsDrawn)
{
    nodetest::PointScene scene({SbVec3f(2.5f, -1.5f, 1)}, {SbColor(1, 0, 0)}, {0});
    auto* perspective = new SoPerspectiveCamera;
    perspective->position = SbVec3f(0.5f, 0.2f, 10);
    perspective->ref();
    auto* ortho = nodetest::squareCamera();
    ortho->ref();
    for (SoCamera* camera : {static_cast<SoCamera*>(perspective), static_cast<SoCamera*>(ortho)}) {
        for (auto [w, h] : {std::pair{160, 100}, {100, 160}}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h);
            show(scene, 1, w, h, camera);
            const Frame f = renderWith(Method::IMMEDIATE);
            ASSERT_EQ(f.count(Rgb{255, 0, 0}), 1);
            int px = -1, py = -1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (f.at(x, y) == Rgb{255, 0, 0})
                        px = x, py = y;
            SbVec2f at;
            ASSERT_TRUE(SoCursor::windowPosition(SbVec3f(2.5f, -1.5f, 1), camera,
                                                 SbViewportRegion(short(w), short(h)), at));
            EXPECT_NEAR(at[0], px + 0.5f, 0.75f);
            EXPECT_NEAR(at[1], py + 0.5f, 0.75f);
            TearDown();
            root = nullptr;
            view.reset();
        }
    }
    perspective->unref();
    ortho->unref();
}

}  // namespace
