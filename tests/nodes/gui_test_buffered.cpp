// The point set drawn from buffer objects against the immediate path on the
// same scenes, read back from a real GL window; the buffers' lifetime per GL
// context; the subset drawn while the camera moves; kept frames.
#include "tests/nodes/pointview.h"

#include "render/PointColours.h"
#include "render/PointLod.h"

#include <Inventor/Qt/SoQtRenderArea.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoGLCacheContextElement.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoNormal.h>
#include <Inventor/nodes/SoNormalBinding.h>
#include <Inventor/nodes/SoPackedColor.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

using testsupport::Frame;
using testsupport::GlView;
using testsupport::Rgb;
using Method = SoIndexedNew::DrawMethod;
using Kind = PointDrawer::Kind;
using Report = PointDrawer::Report;

namespace {

// A read-back renders twice (the area's own redraw, then one to read);
// `first` tells how the points were drawn in the first of them.
struct Drawn {
    Frame frame;
    Report first;
    std::vector<Report> all;
};

Drawn draw(GlView& view, SoIndexedNew* points)
{
    points->takeFrames();
    Drawn d;
    d.frame = view.render();
    d.all = points->takeFrames();
    if (!d.all.empty())
        d.first = d.all.front();
    return d;
}


GLenum glErrors()
{
    GLenum first = GL_NO_ERROR;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        if (first == GL_NO_ERROR)
            first = e;
    return first;
}

// Random points in a box in front of the square camera, each with one of
// `colours` gradient colours, so that every rounding of a colour shows.
struct RandomScene {
    std::vector<SbVec3f> pts;
    std::vector<SbColor> colours;
    std::vector<int> cls;

    RandomScene(int n, int ncolours, unsigned seed = 3)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> xy(-4.9f, 4.9f), z(-5.0f, 5.0f);
        std::uniform_int_distribution<int> pick(0, ncolours - 1);
        for (int i = 0; i < ncolours; ++i) {
            const float f = i / float(ncolours - 1);
            colours.emplace_back(f, 1.0f - f, (i * 37 % ncolours) / float(ncolours));
        }
        for (int i = 0; i < n; ++i) {
            pts.emplace_back(xy(rng), xy(rng), z(rng));
            cls.push_back(pick(rng));
        }
    }
};

class BufferedTest : public nodetest::PointViewTest {
protected:
    void show(nodetest::PointScene& scene, float pointSize, int w = 100, int h = 100)
    {
        showOn(SbColor(1, 1, 1), scene, pointSize, w, h);
    }

    Drawn drawWith(Method m)
    {
        points->setDrawMethod(m);
        Drawn d = draw(*view, points);
        EXPECT_EQ(glErrors(), GLenum(GL_NO_ERROR));
        return d;
    }
    Frame renderWith(Method m) { return drawWith(m).frame; }
    Drawn drawn() { return draw(*view, points); }
    // One frame only, read back as that traversal left it.
    Drawn drawnOnce()
    {
        points->takeFrames();
        Drawn d;
        d.frame = view->renderOnce();
        d.all = points->takeFrames();
        if (!d.all.empty())
            d.first = d.all.front();
        return d;
    }

    // The frame of every drawing method, against the immediate path's.
    void expectSamePicture(const char* what, bool keptOnceStill = true)
    {
        SCOPED_TRACE(what);
        const Drawn immediate = drawWith(Method::IMMEDIATE);
        EXPECT_EQ(immediate.first.kind, Kind::DRAWN_IMMEDIATE);
        const Drawn fresh = drawWith(Method::BUFFERS);
        EXPECT_EQ(fresh.first.kind, Kind::DRAWN_BUFFERS);
        EXPECT_EQ(immediate.frame.differences(fresh.frame), 0);
        const Drawn again = drawWith(Method::BUFFERS);
        EXPECT_EQ(again.first.kind, keptOnceStill ? Kind::DRAWN_KEPT : Kind::DRAWN_BUFFERS);
        EXPECT_EQ(immediate.frame.differences(again.frame), 0);
        const Drawn visible = drawWith(Method::VISIBLE_SET);
        EXPECT_EQ(visible.first.kind, Kind::DRAWN_VISIBLE_SET);
        EXPECT_EQ(immediate.frame.differences(visible.frame), 0) << "the points that can show";
    }
};

// Four points, 1 and 3 on one pixel with 1 in front.
struct FourPoints : nodetest::PointScene {
    FourPoints()
        : PointScene({SbVec3f(-3, 0, 0), SbVec3f(0, 0, 0), SbVec3f(3, 0, 0), SbVec3f(0, 0, -2)},
                     {SbColor(1, 0, 0), SbColor(0, 1, 0), SbColor(0, 0, 1), SbColor(1, 1, 0)}, {0, 1, 2, 3})
    {
    }
};

TEST_F(BufferedTest, SamePictureAsImmediateForEveryBindingAndMask)
{
    FourPoints scene;
    show(scene, 5);
    expectSamePicture("indexed materials");

    scene.points->visIndex.set1Value(1, FALSE);
    expectSamePicture("a hidden point uncovers the one behind it");
    EXPECT_EQ(renderWith(Method::BUFFERS).at(50, 50), (Rgb{255, 255, 0}));
    scene.points->visIndex.set1Value(1, TRUE);
    expectSamePicture("shown again");
    EXPECT_EQ(renderWith(Method::BUFFERS).at(50, 50), (Rgb{0, 255, 0}));

    scene.points->visIndex.setNum(1);
    expectSamePicture("positions past the mask are shown");
    scene.points->visIndex.setValues(0, 4, std::vector<SbBool>(4, TRUE).data());

    scene.points->coordIndex.set1Value(1, -1);
    scene.points->coordIndex.set1Value(2, 1000000);
    expectSamePicture("negative and out-of-range coordinate entries");
    scene.points->coordIndex.setValues(0, 4, std::vector<int32_t>{3, 2, 1, 0}.data());
    expectSamePicture("coordinates through a permutation");
    scene.points->coordIndex.setValues(0, 4, std::vector<int32_t>{0, 1, 2, 3}.data());

    scene.points->materialIndex.setNum(0);
    expectSamePicture("empty materialIndex indexes by coordinate");
    scene.points->materialIndex.setValues(0, 4, std::vector<int32_t>{2, 3, 0, 1}.data());
    scene.binding->value = SoMaterialBinding::PER_VERTEX;
    expectSamePicture("per-vertex materials");
    scene.binding->value = SoMaterialBinding::OVERALL;
    expectSamePicture("overall material");
    EXPECT_EQ(renderWith(Method::BUFFERS).at(80, 50), (Rgb{255, 0, 0}));
}

TEST_F(BufferedTest, SamePictureWithNormalsAndLights)
{
    FourPoints scene;
    show(scene, 5);
    auto* light = new SoDirectionalLight;
    light->direction = SbVec3f(0.3f, -0.2f, -1);
    auto* normal = new SoNormal;
    normal->vector.set1Value(0, SbVec3f(0, 0, 1));
    normal->vector.set1Value(1, SbVec3f(0, 0.6f, 0.8f));
    auto* nb = new SoNormalBinding;
    nb->value = SoNormalBinding::OVERALL;
    scene.root->insertChild(light, 0);
    scene.root->insertChild(normal, 1);
    scene.root->insertChild(nb, 2);
    // Lit points depend on more state than the kept image's key holds.
    expectSamePicture("one normal for all", false);

    nb->value = SoNormalBinding::PER_VERTEX_INDEXED;
    scene.points->normalIndex.setValues(0, 4, std::vector<int32_t>{0, 1, 1, 0}.data());
    expectSamePicture("indexed normals", false);
    const Frame lit = renderWith(Method::BUFFERS);
    scene.points->normalIndex.set1Value(0, 1);
    const Frame relit = renderWith(Method::BUFFERS);
    EXPECT_NE(lit.at(20, 50), relit.at(20, 50)) << "a changed normal index reaches the buffers";
    expectSamePicture("after the change", false);
}

TEST_F(BufferedTest, SamePictureForManyPointsAndColours)
{
    const RandomScene r(30000, 256);
    nodetest::PointScene scene(r.pts, r.colours, r.cls);
    show(scene, 2, 300, 200);
    expectSamePicture("30000 points in 256 colours");

    auto* packed = new SoPackedColor;
    for (int i = 0; i < 256; ++i)
        packed->orderedRGBA.set1Value(i, 0x01000000u * i + 0x00010000u * (255 - i) + 0x0100u * (i * 7 % 256) + 0xff);
    scene.root->replaceChild(scene.material, packed);
    expectSamePicture("packed colours");
}

// Dense points, many to a pixel: the points that can show are a small part
// of them, and drawing those gives every pixel that drawing all gives.
TEST_F(BufferedTest, VisibleSetDrawsThePictureOfEveryPoint)
{
    const RandomScene r(200000, 64, 11);
    nodetest::PointScene scene(r.pts, r.colours, r.cls);
    show(scene, 2, 200, 150);
    auto* perspective = new SoPerspectiveCamera;
    perspective->position = SbVec3f(1, -0.5f, 12);
    perspective->orientation = SbRotation(SbVec3f(0.3f, 1, 0), 0.15f);
    perspective->heightAngle = 0.8f;
    perspective->nearDistance = 2;
    perspective->farDistance = 25;
    perspective->ref();
    SoNode* ortho = root->getChild(0);
    ortho->ref();
    for (bool persp : {false, true}) {
        root->replaceChild(0, persp ? static_cast<SoNode*>(perspective) : ortho);
        for (float size : {1.0f, 2.0f, 3.0f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << (persp ? "perspective" : "orthographic") << ", size " << size);
            style->pointSize = size;
            const Frame all = renderWith(Method::BUFFERS);
            const Drawn visible = drawWith(Method::VISIBLE_SET);
            ASSERT_EQ(visible.first.kind, Kind::DRAWN_VISIBLE_SET);
            EXPECT_LT(visible.first.points, 200000 / 4);
            EXPECT_EQ(all.differences(visible.frame), 0);
        }
    }
    perspective->unref();
    ortho->unref();
}

// Surfaces sampled in grid order as a scan samples them: runs of positions
// lie together on screen, whole runs hide behind a nearer panel, and the
// back wall crosses the far plane.
TEST_F(BufferedTest, VisibleSetOfScanOrderedSurfacesBehindAPanel)
{
    std::vector<SbVec3f> pts;
    std::vector<int> cls;
    auto sweep = [&](int cols, int rows, float half, auto depthAt) {
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r) {
                const float x = -half + 2 * half * c / (cols - 1), y = -half + 2 * half * r / (rows - 1);
                pts.emplace_back(x, y, depthAt(x, y));
                cls.push_back(static_cast<int>(pts.size() * 7 % 64));
            }
    };
    // Tilted both ways, so that no two points share a depth.
    sweep(500, 400, 4.9f, [](float x, float y) { return -4 + 0.1f * x + 0.07f * y; });
    sweep(200, 250, 2.5f, [](float x, float y) { return 2 - 0.05f * y + 0.03f * x; });
    const int n = static_cast<int>(pts.size());
    const RandomScene palette(1, 64);
    nodetest::PointScene scene(pts, palette.colours, cls);
    show(scene, 2, 200, 150);
    auto* camera = static_cast<SoOrthographicCamera*>(root->getChild(0));
    auto* perspective = new SoPerspectiveCamera;
    perspective->position = SbVec3f(0.5f, 0.3f, 12);
    perspective->heightAngle = 0.9f;
    perspective->nearDistance = 2;
    perspective->farDistance = 25;
    perspective->ref();
    camera->ref();
    for (bool persp : {false, true}) {
        root->replaceChild(0, persp ? static_cast<SoNode*>(perspective) : camera);
        for (float far : {25.0f, 14.0f}) {
            camera->farDistance = far;
            perspective->farDistance = far + 2;
            for (float size : {1.0f, 2.0f, 3.0f}) {
                SCOPED_TRACE(testing::Message() << (persp ? "perspective" : "orthographic") << ", far " << far
                                                << ", size " << size);
                style->pointSize = size;
                const Frame all = renderWith(Method::IMMEDIATE);
                const Drawn visible = drawWith(Method::VISIBLE_SET);
                ASSERT_EQ(visible.first.kind, Kind::DRAWN_VISIBLE_SET);
                EXPECT_LT(visible.first.points, n / 4);
                EXPECT_EQ(all.differences(visible.frame), 0);
            }
        }
    }
    perspective->unref();
    camera->unref();
}

TEST_F(BufferedTest, VisibleSetStaysWhileOnlyColoursChange)
{
    const RandomScene r(100000, 8, 5);
    nodetest::PointScene scene(r.pts, r.colours, r.cls);
    show(scene, 2, 200, 150);
    drawWith(Method::VISIBLE_SET);
    const long computed = points->visibleSetComputations();

    int32_t* mi = points->materialIndex.startEditing();
    for (int i = 0; i < 100000; i += 7) {
        points->markMaterialChanged(i);
        mi[i] = (mi[i] + 3) % 8;
    }
    points->materialIndex.finishEditing();
    const Drawn relabelled = drawn();
    EXPECT_EQ(relabelled.first.kind, Kind::DRAWN_VISIBLE_SET);
    EXPECT_EQ(points->visibleSetComputations(), computed) << "colours leave the set as it was";
    EXPECT_EQ(relabelled.frame.differences(renderWith(Method::IMMEDIATE)), 0);

    points->setDrawMethod(Method::VISIBLE_SET);
    SbBool* vis = points->visIndex.startEditing();
    for (int i = 0; i < 100000; i += 3)
        vis[i] = FALSE;
    points->visIndex.finishEditing();
    const Drawn hidden = drawn();
    EXPECT_EQ(points->visibleSetComputations(), computed + 1) << "hidden points change it";
    EXPECT_EQ(hidden.frame.differences(renderWith(Method::IMMEDIATE)), 0);
}

// While the camera rests, relabelled points are drawn over the kept
// picture of the visible set instead of every point being drawn again:
// after each change the picture is the full redraw's, pixel for pixel,
// whether the relabelled points win their pixels, lose them to nearer ones,
// or tie with others at the same place (the later one shows).
TEST_F(BufferedTest, RecolouredFramesAreTheFullRedraw)
{
    const RandomScene r(150000, 16, 9);
    std::vector<SbVec3f> pts = r.pts;
    std::vector<int> cls = r.cls;
    // Pairs of points at the same place, in different classes.
    const int pairs = static_cast<int>(pts.size());
    for (int k = 0; k < 2000; ++k) {
        const SbVec3f at(-4.0f + 8.0f * (k % 50) / 50, -4.0f + 8.0f * (k / 50) / 40, 4.5f);
        pts.push_back(at);
        pts.push_back(at);
        cls.push_back(k % 16);
        cls.push_back((k + 5) % 16);
    }
    const int n = static_cast<int>(pts.size());
    nodetest::PointScene scene(pts, r.colours, cls);
    show(scene, 2, 200, 150);

    struct Dab {
        const char* what;
        std::vector<int> positions;
    };
    std::vector<int> span, scattered, firstOfPairs, secondOfPairs;
    for (int i = 40000; i < 41500; ++i)
        span.push_back(i);
    for (int i = 7; i < pairs; i += 53)
        scattered.push_back(i);
    for (int k = 0; k < 2000; ++k) {
        firstOfPairs.push_back(pairs + 2 * k);
        secondOfPairs.push_back(pairs + 2 * k + 1);
    }
    const Dab dabs[] = {{"a run of positions", span},
                        {"positions all over the set", scattered},
                        {"the first of each pair, hidden by the second", firstOfPairs},
                        {"the second of each pair", secondOfPairs}};
    int32_t* mi = points->materialIndex.startEditing();
    std::vector<int32_t> original(mi, mi + n);
    points->materialIndex.finishEditing();
    auto relabel = [&](const std::vector<int>& at, auto classOf) {
        int32_t* m = points->materialIndex.startEditing();
        for (int i : at) {
            points->markMaterialChanged(i);
            m[i] = classOf(i);
        }
        points->materialIndex.finishEditing();
    };
    auto expectLikeImmediate = [&](const Drawn& d) {
        EXPECT_EQ(d.frame.differences(renderWith(Method::IMMEDIATE)), 0);
        points->setDrawMethod(Method::VISIBLE_SET);
    };
    auto expectRecolouredLikeImmediate = [&](const char* what) {
        SCOPED_TRACE(what);
        const Drawn d = drawnOnce();
        EXPECT_EQ(d.first.kind, Kind::DRAWN_RECOLOURED);
        EXPECT_GT(d.first.points, 0) << "relabelled points that can show";
        const Drawn after = drawnOnce();
        EXPECT_EQ(after.first.kind, Kind::DRAWN_KEPT) << "then kept as it is";
        EXPECT_EQ(d.frame.differences(after.frame), 0);
        expectLikeImmediate(d);
    };
    points->setDrawMethod(Method::VISIBLE_SET);
    ASSERT_EQ(drawn().first.kind, Kind::DRAWN_VISIBLE_SET);
    const long computed = points->visibleSetComputations();
    for (const Dab& dab : dabs) {
        relabel(dab.positions, [&](int i) { return (original[i] + 3) % 16; });
        expectRecolouredLikeImmediate(dab.what);
    }

    // A stroke of several dabs, each frame recoloured from the one before,
    // then taken back at once.
    for (int step = 0; step < 4; ++step) {
        relabel(dabs[step].positions, [&](int i) { return (original[i] + 7 + step) % 16; });
        const Drawn d = drawnOnce();
        EXPECT_EQ(d.first.kind, Kind::DRAWN_RECOLOURED) << "dab " << step;
        if (step == 3) {
            SCOPED_TRACE("after a stroke of four dabs");
            expectLikeImmediate(d);
        }
    }
    for (const Dab& dab : dabs)
        relabel(dab.positions, [&](int i) { return original[i]; });
    expectRecolouredLikeImmediate("undone");
    EXPECT_EQ(points->visibleSetComputations(), computed) << "the visible set stays";

    // Relabelled points none of which can show leave the picture as it is.
    std::vector<int> behind;
    for (int i = 0; i < pairs && behind.size() < 50; ++i)
        if (r.pts[i][2] < -4.9f)
            behind.push_back(i);
    relabel(behind, [&](int i) { return (original[i] + 1) % 16; });
    const Drawn unseen = drawnOnce();
    EXPECT_TRUE(unseen.first.kind == Kind::DRAWN_RECOLOURED || unseen.first.kind == Kind::DRAWN_KEPT);
    expectLikeImmediate(unseen);

    // Hiding points changes the set: drawn again, not recoloured.
    drawn();
    relabel(span, [&](int i) { return (original[i] + 2) % 16; });
    SbBool* vis = points->visIndex.startEditing();
    for (int i : scattered)
        vis[i] = FALSE;
    points->visIndex.finishEditing();
    const Drawn hidden = drawn();
    EXPECT_EQ(hidden.first.kind, Kind::DRAWN_VISIBLE_SET);
    expectLikeImmediate(hidden);

    // Under a colour mode that darkens class colours by intensity, and with
    // depth shading, against the set drawn again.
    std::vector<uint8_t> grey(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        grey[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 37);
    ColourSource shaded;
    shaded.mode = ColourMode::CLASSES_OVER_INTENSITY;
    shaded.shades.grey = grey.data();
    shaded.shades.count = n;
    shaded.shades.id = 1;
    shaded.unlabelled = 15;
    // The same view drawn anew: another method in between leaves no kept
    // picture of the set.
    auto expectLikeDrawnAgain = [&](const Drawn& d) {
        points->setDrawMethod(Method::BUFFERS);
        drawn();
        points->setDrawMethod(Method::VISIBLE_SET);
        const Drawn again = drawn();
        EXPECT_EQ(again.first.kind, Kind::DRAWN_VISIBLE_SET);
        EXPECT_EQ(d.frame.differences(again.frame), 0);
    };
    for (bool shading : {false, true}) {
        SCOPED_TRACE(shading ? "classes over intensity, depth shading" : "classes over intensity");
        points->setColourSource(shaded);
        points->setDepthShading(shading);
        points->setDrawMethod(Method::VISIBLE_SET);
        drawn();
        relabel(scattered, [&](int i) { return (original[i] + (shading ? 5 : 6)) % 16; });
        const Drawn d = drawnOnce();
        EXPECT_EQ(d.first.kind, Kind::DRAWN_RECOLOURED);
        expectLikeDrawnAgain(d);
        if (!shading)
            expectLikeImmediate(d);
    }
    points->setDepthShading(false);
    points->setColourSource(ColourSource());

    // With the composition off every relabelling draws the set again.
    points->setDrawMethod(Method::VISIBLE_SET);
    points->setComposeRecoloured(false);
    drawn();
    relabel(span, [&](int i) { return (original[i] + 4) % 16; });
    EXPECT_EQ(drawn().first.kind, Kind::DRAWN_VISIBLE_SET);
}

// The visible set drawn from its compact copy is the set drawn through its
// list into the whole buffers, and the picture of every point, as labels
// change (the copy's colours follow the colour spans) and points hide.
TEST_F(BufferedTest, VisibleSetFromItsCompactCopy)
{
    const RandomScene r(120000, 16, 21);
    nodetest::PointScene scene(r.pts, r.colours, r.cls);
    show(scene, 2, 200, 150);
    points->setComposeRecoloured(false);
    auto expectBothWays = [&](const char* what) {
        SCOPED_TRACE(what);
        Frame both[2];
        for (int compact = 1; compact >= 0; --compact) {
            points->setCompactCopies(compact == 1);
            points->setDrawMethod(Method::BUFFERS);  // no kept picture of the set
            drawnOnce();
            points->setDrawMethod(Method::VISIBLE_SET);
            const Drawn d = drawnOnce();
            EXPECT_EQ(d.first.kind, Kind::DRAWN_VISIBLE_SET);
            both[compact] = d.frame;
        }
        points->setCompactCopies(true);
        EXPECT_EQ(both[0].differences(both[1]), 0);
        EXPECT_EQ(both[1].differences(renderWith(Method::IMMEDIATE)), 0);
    };
    points->setDrawMethod(Method::VISIBLE_SET);
    drawnOnce();
    expectBothWays("first copy");
    for (int round = 0; round < 3; ++round) {
        int32_t* mi = points->materialIndex.startEditing();
        // A run of neighbours, and positions far apart.
        for (int i = 40000 + 3000 * round; i < 42000 + 3000 * round; ++i) {
            points->markMaterialChanged(i);
            mi[i] = (mi[i] + 1 + round) % 16;
        }
        for (int i = 5000 * round; i < 120000; i += 61 + round) {
            points->markMaterialChanged(i);
            mi[i] = (mi[i] + 1 + round) % 16;
        }
        points->materialIndex.finishEditing();
        points->setDrawMethod(Method::VISIBLE_SET);
        EXPECT_EQ(drawnOnce().first.kind, Kind::DRAWN_VISIBLE_SET) << "the copy's colours from the spans";
        expectBothWays("relabelled");
    }
    SbBool* vis = points->visIndex.startEditing();
    for (int i = 0; i < 120000; i += 3)
        vis[i] = FALSE;
    points->visIndex.finishEditing();
    expectBothWays("points hidden");
    points->setComposeRecoloured(true);
}

TEST_F(BufferedTest, RelabelledPositionsChangeColourAndChangeBack)
{
    const RandomScene r(20000, 8);
    nodetest::PointScene scene(r.pts, r.colours, r.cls);
    show(scene, 2, 200, 200);
    const Frame before = renderWith(Method::BUFFERS);

    // Marked edits, as the labelling entry makes them: one notification.
    std::vector<int32_t> old(r.cls.begin(), r.cls.end());
    int32_t* mi = points->materialIndex.startEditing();
    for (int i = 5000; i < 6000; ++i) {
        points->markMaterialChanged(i);
        mi[i] = (old[i] + 1) % 8;
    }
    points->materialIndex.finishEditing();
    const Drawn after = drawn();
    EXPECT_EQ(after.first.kind, Kind::DRAWN_BUFFERS);
    EXPECT_GT(before.differences(after.frame), 100);
    EXPECT_EQ(after.frame.differences(renderWith(Method::IMMEDIATE)), 0);

    // Undone one value at a time, unmarked: every colour is sent again.
    points->setDrawMethod(Method::BUFFERS);
    for (int i = 5000; i < 6000; ++i)
        points->materialIndex.set1Value(i, old[i]);
    EXPECT_EQ(before.differences(renderWith(Method::BUFFERS)), 0);
}

TEST_F(BufferedTest, KeptFrameStandsInUntilSomethingChanges)
{
    const RandomScene r(20000, 8);
    nodetest::PointScene scene(r.pts, r.colours, r.cls);
    show(scene, 2, 200, 200);
    const Drawn first = drawWith(Method::BUFFERS);
    EXPECT_EQ(first.first.kind, Kind::DRAWN_BUFFERS);
    EXPECT_EQ(first.first.points, 20000);
    const Drawn again = drawn();
    EXPECT_EQ(first.frame.differences(again.frame), 0);
    EXPECT_EQ(again.first.kind, Kind::DRAWN_KEPT);
    EXPECT_EQ(again.first.points, 0);

    struct Change {
        const char* what;
        std::function<void()> apply;
        int points;
    };
    const Change changes[] = {
        {"a relabelled point",
         [&] {
             points->markMaterialChanged(7);
             points->materialIndex.set1Value(7, (r.cls[7] + 1) % 8);
         },
         20000},
        {"another point size", [&] { style->pointSize = 3; }, 20000},
        {"another colour table", [&] { scene.material->diffuseColor.set1Value(0, SbColor(0.2f, 0.3f, 0.4f)); },
         20000},
        {"a moved point", [&] { scene.coords->point.set1Value(0, SbVec3f(1, 1, 1)); }, 20000},
        {"a hidden point", [&] { points->visIndex.set1Value(3, FALSE); }, 19999},
        {"the camera", [&] { static_cast<SoOrthographicCamera*>(root->getChild(0))->height = 11; }, 19999},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply();
        const Drawn d = drawn();
        EXPECT_EQ(d.first.kind, Kind::DRAWN_BUFFERS);
        EXPECT_EQ(d.first.points, c.points);
        EXPECT_EQ(drawn().first.kind, Kind::DRAWN_KEPT);
        EXPECT_EQ(d.frame.differences(renderWith(Method::IMMEDIATE)), 0);
        points->setDrawMethod(Method::BUFFERS);
        drawn();
    }
}

// Geometry drawn before the kept points, changed while they are not, still
// shows: the kept image is composed by depth, not pasted.
TEST_F(BufferedTest, KeptFrameComposesWithWhatIsDrawnBeforeIt)
{
    const RandomScene r(20000, 8);
    nodetest::PointScene scene(r.pts, r.colours, r.cls);
    FourPoints front;
    front.binding->value = SoMaterialBinding::OVERALL;
    front.coords->point.set1Value(0, SbVec3f(-3, 0, 6));
    show(scene, 2, 200, 200);
    root->insertChild(front.root, 2);
    front.points->setDrawMethod(Method::IMMEDIATE);
    drawWith(Method::BUFFERS);
    front.material->diffuseColor.set1Value(0, SbColor(0, 0, 0));
    const Drawn composed = drawn();
    EXPECT_EQ(composed.first.kind, Kind::DRAWN_KEPT);
    EXPECT_EQ(composed.frame.at(40, 100), (Rgb{0, 0, 0}));
    EXPECT_EQ(composed.frame.differences(renderWith(Method::IMMEDIATE)), 0);
}

// A shape drawn after the buffered points gets its own colour, though the
// colour array left GL's current colour behind Coin's back.
TEST_F(BufferedTest, ShapeAfterThePointsKeepsItsColour)
{
    const RandomScene r(20000, 8);
    nodetest::PointScene scene(r.pts, r.colours, r.cls);
    show(scene, 2, 200, 200);
    FourPoints after;
    after.binding->value = SoMaterialBinding::OVERALL;
    after.material->diffuseColor.setValues(0, 8, r.colours.data());
    after.coords->point.set1Value(0, SbVec3f(0, 0, 9));
    root->addChild(after.root);
    after.points->setDrawMethod(Method::IMMEDIATE);
    points->setDrawMethod(Method::BUFFERS);
    const Frame f = view->render();
    const SbColor c = r.colours[0];
    EXPECT_EQ(f.at(100, 100), (Rgb{int(c[0] * 255 + 0.5f), int(c[1] * 255 + 0.5f), int(c[2] * 255 + 0.5f)}));
}

// While the camera moves at most the budget is drawn, hidden points stay
// hidden; once it rests the whole set comes back without any call.
// The moving frames' compact copy of the subset draws the subset as its
// list into the whole buffers does, through relabelling (marked and not),
// hidden points, moved points and another colour table.
TEST_F(BufferedTest, CompactSubsetIsTheSubsetFromTheWholeBuffers)
{
    const int n = pointlod::kMovingBudget + pointlod::kMovingBudget / 2;
    const RandomScene r(n, 16, 13);
    nodetest::PointScene scene(r.pts, r.colours, r.cls);
    show(scene, 2, 200, 150);
    points->setLevelOfDetail(true);
    points->setDrawMethod(Method::BUFFERS);
    auto* cam = static_cast<SoOrthographicCamera*>(root->getChild(0));
    int frame = 0;
    // A moving frame each way at the same camera, a turn of the camera
    // between them so that neither is taken for a camera at rest.
    auto expectSameMovingFrames = [&](const char* what) {
        SCOPED_TRACE(what);
        Drawn both[2];
        for (int compact = 1; compact >= 0; --compact) {
            cam->position = SbVec3f(0.3f, 0.1f * (++frame % 2), 10);
            drawnOnce();
            cam->position = SbVec3f(0.2f, -0.1f, 10);
            points->setCompactCopies(compact == 1);
            both[compact] = drawnOnce();
            EXPECT_EQ(both[compact].first.kind, Kind::DRAWN_SUBSET) << (compact ? "compact" : "list");
        }
        EXPECT_EQ(both[0].first.points, both[1].first.points);
        EXPECT_GT(both[1].first.points, pointlod::kMovingBudget / 2);
        EXPECT_EQ(both[0].frame.differences(both[1].frame), 0);
        points->setCompactCopies(true);
    };
    expectSameMovingFrames("first copy");

    auto relabel = [&](int from, int to, int step, bool mark) {
        int32_t* mi = points->materialIndex.startEditing();
        for (int i = from; i < to; i += step) {
            if (mark)
                points->markMaterialChanged(i);
            mi[i] = (mi[i] + 5) % 16;
        }
        points->materialIndex.finishEditing();
    };
    for (int round = 0; round < 3; ++round) {
        relabel(1000 * round, 1000 * round + 50000, 1 + round, true);
        relabel(300000 + round, n, 997, true);
        expectSameMovingFrames("marked relabelling");
    }
    relabel(0, n, 3, false);
    expectSameMovingFrames("relabelled without marks");
    SbBool* vis = points->visIndex.startEditing();
    for (int i = 0; i < n; i += 5)
        vis[i] = FALSE;
    points->visIndex.finishEditing();
    expectSameMovingFrames("points hidden");
    scene.coords->point.set1Value(12345, SbVec3f(0, 0, 4.9f));
    expectSameMovingFrames("a moved point");
    scene.material->diffuseColor.set1Value(3, SbColor(0.1f, 0.9f, 0.9f));
    expectSameMovingFrames("another colour table");
}

// A software renderer keeps buffer storage in our process: frames of the
// visible set and moving frames draw from their compact copies alone, and
// the whole buffers (every position's position and colour) are made only
// when a frame draws from them, then brought up to date with every change
// made while other frames drew: relabelled spans, a relabelling of most
// points, hidden points, moved points, another colour table.
TEST_F(BufferedTest, WholeBuffersAreMadeOnlyForFramesThatDrawFromThem)
{
    const int n = pointlod::kMovingBudget + pointlod::kMovingBudget / 2;
    const RandomScene r(n, 16, 17);
    nodetest::PointScene scene(r.pts, r.colours, r.cls);
    show(scene, 2, 200, 150);
    const std::size_t whole = std::size_t(n) * (sizeof(SbVec3f) + sizeof(uint32_t));

    // Positions and colours of each copy, nothing else.
    auto expectCopiesOnly = [&](const Drawn& d, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_GT(d.first.points, 0);
        EXPECT_LT(points->drawingMemory().buffers, whole);
    };
    const Drawn visible = drawWith(Method::VISIBLE_SET);
    ASSERT_EQ(visible.first.kind, Kind::DRAWN_VISIBLE_SET);
    expectCopiesOnly(visible, "the visible set");
    EXPECT_EQ(points->drawingMemory().buffers,
              std::size_t(visible.first.points) * (sizeof(SbVec3f) + sizeof(uint32_t)));
    points->setCompactCopies(false);
    const Drawn throughWhole = drawWith(Method::VISIBLE_SET);
    points->setCompactCopies(true);
    EXPECT_EQ(visible.frame.differences(throughWhole.frame), 0);

    points->setLevelOfDetail(true);
    auto* cam = static_cast<SoOrthographicCamera*>(root->getChild(0));
    points->setDrawMethod(Method::VISIBLE_SET);
    cam->position = SbVec3f(0.2f, -0.1f, 10);
    const Drawn moving = drawnOnce();
    ASSERT_EQ(moving.first.kind, Kind::DRAWN_SUBSET);
    expectCopiesOnly(moving, "moving");
    points->setLevelOfDetail(false);
    drawWith(Method::VISIBLE_SET);

    auto relabel = [&](int from, int to, int step) {
        int32_t* mi = points->materialIndex.startEditing();
        for (int i = from; i < to; i += step) {
            points->markMaterialChanged(i);
            mi[i] = (mi[i] + 5) % 16;
        }
        points->materialIndex.finishEditing();
    };
    relabel(2000, 40000, 1);
    const Drawn recoloured = drawWith(Method::VISIBLE_SET);
    EXPECT_EQ(recoloured.first.kind, Kind::DRAWN_RECOLOURED);
    expectCopiesOnly(recoloured, "recoloured");
    EXPECT_EQ(recoloured.frame.differences(renderWith(Method::IMMEDIATE)), 0);

    // Made once asked for, then left behind while the copies draw.
    auto expectWholeIsCurrent = [&](const char* what) {
        SCOPED_TRACE(what);
        drawWith(Method::VISIBLE_SET);
        const Drawn all = drawWith(Method::BUFFERS);
        EXPECT_EQ(all.first.kind, Kind::DRAWN_BUFFERS);
        EXPECT_GE(points->drawingMemory().buffers, whole);
        EXPECT_EQ(all.frame.differences(renderWith(Method::IMMEDIATE)), 0);
    };
    expectWholeIsCurrent("first made");
    relabel(100000, 101000, 1);
    relabel(0, n, 4001);
    expectWholeIsCurrent("spans relabelled");
    relabel(0, n, 2);
    expectWholeIsCurrent("most points relabelled");
    SbBool* vis = points->visIndex.startEditing();
    for (int i = 0; i < n; i += 5)
        vis[i] = FALSE;
    points->visIndex.finishEditing();
    expectWholeIsCurrent("points hidden");
    vis = points->visIndex.startEditing();
    for (int i = 0; i < n; i += 7)
        vis[i] = FALSE;
    points->visIndex.finishEditing();
    expectWholeIsCurrent("more points hidden");
    scene.coords->point.set1Value(12345, SbVec3f(0, 0, 4.9f));
    expectWholeIsCurrent("a moved point");
    scene.material->diffuseColor.set1Value(3, SbColor(0.1f, 0.9f, 0.9f));
    expectWholeIsCurrent("another colour table");
}

TEST_F(BufferedTest, SubsetWhileMovingThenEverything)
{
    // A quarter hidden, in a colour of its own; more shown than the budget.
    const int n = 2 * pointlod::kMovingBudget;
    const RandomScene r(n, 3);
    std::vector<int> cls = r.cls;
    for (int i = 0; i < n; i += 4)
        cls[i] = 3;
    std::vector<SbColor> colours = {SbColor(1, 0, 0), SbColor(0, 1, 0), SbColor(0, 0, 1), SbColor(0, 0, 0)};
    nodetest::PointScene scene(r.pts, colours, cls);
    SbBool* vis = scene.points->visIndex.startEditing();
    for (int i = 0; i < n; i += 4)
        vis[i] = FALSE;
    scene.points->visIndex.finishEditing();
    show(scene, 2, 200, 200);
    points->setLevelOfDetail(true);
    points->setDrawMethod(Method::BUFFERS);
    const int shown = n - n / 4;

    // Frames drawn by the viewer itself, as the alarm asks for them (on a
    // slow machine the read-back's second frame may already be one).
    auto waitForFull = [&](const Drawn& moving) {
        std::vector<Report> log(moving.all.begin() + 1, moving.all.end());
        QElapsedTimer t;
        t.start();
        while (points->lastFrame().kind == Kind::DRAWN_SUBSET && t.elapsed() < 20000)
            QTest::qWait(20);
        for (const Report& r : points->takeFrames())
            log.push_back(r);
        auto full = std::find_if(log.begin(), log.end(), [](const Report& r) { return r.kind != Kind::DRAWN_SUBSET; });
        ASSERT_NE(full, log.end());
        EXPECT_EQ(full->kind, Kind::DRAWN_BUFFERS);
        EXPECT_EQ(full->points, shown);
    };
    Drawn d = drawn();
    EXPECT_EQ(d.first.kind, Kind::DRAWN_SUBSET) << "a camera never drawn at full quality";
    EXPECT_LE(d.first.points, pointlod::kMovingBudget);
    EXPECT_GT(d.first.points, pointlod::kMovingBudget / 3);
    EXPECT_EQ(d.frame.count(Rgb{0, 0, 0}), 0) << "hidden points stay hidden";
    waitForFull(d);

    auto* cam = static_cast<SoOrthographicCamera*>(root->getChild(0));
    int subset = -1;
    for (int step = 1; step <= 3; ++step) {
        cam->position = SbVec3f(0.1f * step, 0, 10);
        d = drawn();
        EXPECT_EQ(d.first.kind, Kind::DRAWN_SUBSET);
        EXPECT_LE(d.first.points, pointlod::kMovingBudget);
        EXPECT_EQ(d.frame.count(Rgb{0, 0, 0}), 0);
        if (subset >= 0) {
            EXPECT_EQ(d.first.points, subset) << "the same subset every frame";
        }
        subset = d.first.points;
    }
    waitForFull(d);
    const Drawn still = drawn();
    EXPECT_EQ(still.first.kind, Kind::DRAWN_KEPT);
    points->setDrawMethod(Method::IMMEDIATE);
    EXPECT_EQ(still.frame.differences(view->render()), 0);
}

class BufferLifetimeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { nodetest::initNodeClasses(); }

    static SoSeparator* sceneOf(nodetest::PointScene& scene)
    {
        auto* root = new SoSeparator;
        root->renderCaching = SoSeparator::OFF;
        root->addChild(nodetest::squareCamera());
        root->addChild(scene.root);
        scene.points->setDrawMethod(Method::BUFFERS);
        return root;
    }
};

TEST_F(BufferLifetimeTest, DestroyedPointSetFreesItsBuffersInTheirContext)
{
    const int before = SoIndexedNew::liveGLObjects();
    GlView view(120, 100);
    {
        const RandomScene r(5000, 4);
        nodetest::PointScene scene(r.pts, r.colours, r.cls);
        SoSeparator* root = sceneOf(scene);
        root->ref();
        view.setScene(root);
        EXPECT_EQ(draw(view, scene.points).first.kind, Kind::DRAWN_BUFFERS);
        EXPECT_GT(SoIndexedNew::liveGLObjects(), before);
        view.setScene(nullptr);
        root->unref();
    }
    auto* empty = new SoSeparator;
    empty->ref();
    view.setScene(empty);
    view.render();  // the context's scheduled deletes run here
    EXPECT_EQ(glErrors(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(SoIndexedNew::liveGLObjects(), before);
    view.setScene(nullptr);
    empty->unref();
}

TEST_F(BufferLifetimeTest, DestroyedViewerFreesAndASecondViewerStillDraws)
{
    const int before = SoIndexedNew::liveGLObjects();
    const RandomScene r(5000, 4);
    nodetest::PointScene scene(r.pts, r.colours, r.cls);
    SoSeparator* root = sceneOf(scene);
    root->ref();

    // SoQt's viewers share GL objects and one cache context; the third here
    // draws under a cache context of its own.
    auto first = std::make_unique<GlView>(120, 100);
    auto second = std::make_unique<GlView>(120, 100);
    auto third = std::make_unique<GlView>(120, 100);
    third->area()->getGLRenderAction()->setCacheContext(SoGLCacheContextElement::getUniqueCacheContext());
    first->setScene(root);
    const Frame a = first->render();
    EXPECT_GT(a.count(Rgb{0, 0, 0}, 250), 100);
    const int perContext = SoIndexedNew::liveGLObjects() - before;
    EXPECT_GT(perContext, 0);
    for (GlView* v : {second.get(), third.get()}) {
        v->setScene(root);
        EXPECT_EQ(a.differences(v->render()), 0);
    }
    EXPECT_EQ(SoIndexedNew::liveGLObjects() - before, 2 * perContext);

    first->setScene(nullptr);
    first.reset();
    EXPECT_EQ(SoIndexedNew::liveGLObjects() - before, 2 * perContext) << "the second still uses the shared ones";
    const Drawn again = draw(*second, scene.points);
    EXPECT_EQ(a.differences(again.frame), 0);
    EXPECT_EQ(again.first.kind, Kind::DRAWN_KEPT);

    third->setScene(nullptr);
    third.reset();
    EXPECT_EQ(glErrors(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(SoIndexedNew::liveGLObjects() - before, perContext) << "the third's went with it";
    second->setScene(nullptr);
    second.reset();
    EXPECT_EQ(SoIndexedNew::liveGLObjects(), before);

    GlView fourth(120, 100);
    fourth.setScene(root);
    const Drawn fresh = draw(fourth, scene.points);
    EXPECT_EQ(a.differences(fresh.frame), 0) << "a new context gets buffers of its own";
    EXPECT_EQ(fresh.first.kind, Kind::DRAWN_BUFFERS);
    fourth.setScene(nullptr);
    root->unref();
}

}  // namespace
