// The pen's selection through the screen index against the per-point walk of
// the callback action: the same points offered to the filter, in the same
// order, and never a point behind the eye.
#include "nodes/SoIndexedNew.h"
#include "screen/ScreenIndex.h"
#include "select/SoPenSelection.h"
#include "tests/support/clouds.h"
#include "tests/support/pointset.h"
#include "tests/support/testsupport.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/sensors/SoNodeSensor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using testsupport::randomCloud;

// What the filter sees of each vertex besides its point's index.
struct Vertex {
    // Taken from the vertex itself and from its point detail. The second is -1 if the vertex
    // carries no detail.
    int material, detailMaterial;
    SbVec3f point;
    // Points are compared exactly, without tolerance: both ways of selecting must hand over the
    // very same coordinates.
    bool operator==(const Vertex& o) const
    {
        return material == o.material && detailMaterial == o.detailMaterial && point == o.point;
    }
};

// Records what the pen offers its filter, in the order of the calls. The pen keeps a plain pointer
// to this object, so it must stay at its address as long as strokes are sent.
struct Offered {
    std::vector<int> coords;
    std::vector<Vertex> vertices;
    // Returned for each vertex. 0 lets the search go on; a nonzero value ends it and selects the
    // shape.
    int answer = 0;
    // Static because the pen takes a plain function pointer; the object comes back through the
    // data argument.
    static int filter(void* data, SoCallbackAction*, const SoPrimitiveVertex* v)
    {
        auto* self = static_cast<Offered*>(data);
        const auto* d = static_cast<const SoPointDetail*>(v->getDetail());
        self->coords.push_back(d ? d->getCoordinateIndex() : -1);
        self->vertices.push_back({v->getMaterialIndex(), d ? d->getMaterialIndex() : -1, v->getPoint()});
        return self->answer;
    }
};

// Camera, pen, and a scan point set below the pen.
struct PenScene {
    SbViewportRegion vp;
    SoSeparator* root;
    SoPenSelection* pen;
    SoCoordinate3* coords;
    SoIndexedNew* points;
    // Holds the record of the latest stroke only, as stroke() clears it at its start.
    Offered offered;
    int starts = 0, finishes = 0;

    // Builds camera, pen and point set in traversal order. The scene takes over the camera, so
    // callers pass a newly made one.
    PenScene(SoCamera* camera, const std::vector<SbVec3f>& pts, const SbViewportRegion& region) : vp(region)
    {
        root = new SoSeparator;
        root->ref();
        // The camera has to be child 0: it must be traversed before the pen, and expectedInside
        // fetches it by that position.
        root->addChild(camera);
        {
            // Keeps anything the pen's constructor prints out of the test output; the inner scope
            // ends the capture at once.
            testsupport::Capture quiet(1);
            pen = new SoPenSelection;
        }
        root->addChild(pen);
        auto* scan = new SoSeparator;
        auto* binding = new SoMaterialBinding;
        // Makes the material follow an index per point, so a path that offers the right point with
        // the wrong material shows up in the vertex comparison.
        binding->value = SoMaterialBinding::PER_VERTEX_INDEXED;
        auto* material = new SoMaterial;
        material->diffuseColor.setNum(4);
        coords = new SoCoordinate3;
        coords->point.setValues(0, static_cast<int>(pts.size()), pts.data());
        points = new SoIndexedNew;
        // Materials cycle through the four colours set above, and every fifth point is marked
        // hidden. The mark does not keep a point from the filter: expectedInside ignores it, and
        // the case with all points hidden still expects offers.
        testsupport::fillPointSet(points, static_cast<int>(pts.size()), [](int i) { return i % 4; },
                                  [](int i) { return i % 5 != 0; });
        scan->addChild(material);
        scan->addChild(binding);
        scan->addChild(coords);
        scan->addChild(points);
        pen->addChild(scan);
        pen->setPointFilterCallback(Offered::filter, &offered);
        // The callbacks receive this object's address, so the scene must not move; copying is
        // deleted below for the same reason.
        pen->addStartCallback([](void* d, SoSelection*) { ++static_cast<PenScene*>(d)->starts; }, this);
        pen->addFinishCallback([](void* d, SoSelection*) { ++static_cast<PenScene*>(d)->finishes; }, this);
    }
    // Gives back the only reference taken by the constructor, which frees the whole graph unless
    // something else still holds it.
    ~PenScene() { root->unref(); }
    PenScene(const PenScene&) = delete;
    PenScene& operator=(const PenScene&) = delete;

    // A new action per event, so no handled flag or other state carries over from one event to the
    // next.
    void send(SoEvent& e)
    {
        SoHandleEventAction action(vp);
        action.setEvent(&e);
        action.apply(root);
    }
    void button(SoMouseButtonEvent::Button b, SbVec2s at)
    {
        SoMouseButtonEvent e;
        e.setButton(b);
        e.setState(SoButtonEvent::DOWN);
        e.setPosition(at);
        send(e);
    }
    // Click, move through the stroke, button 2 at its end; what the filter
    // was offered.
    std::vector<int> stroke(const std::vector<SbVec2s>& pts)
    {
        // Both lists are emptied together, so whoever wants to compare two strokes must copy the
        // vertices before the second one.
        offered.coords.clear();
        offered.vertices.clear();
        testsupport::Capture quiet(1);
        button(SoMouseButtonEvent::BUTTON1, pts.front());
        // Starts at 1 because the press has already delivered the first point. The closing press
        // repeats the last position, which adds a zero-length segment to the stroke.
        for (std::size_t i = 1; i < pts.size(); ++i) {
            SoLocation2Event e;
            e.setPosition(pts[i]);
            send(e);
        }
        button(SoMouseButtonEvent::BUTTON2, pts.back());
        return offered.coords;
    }
};

// Freehand-like strokes over a w x h view: a wobbly loop that overshoots its
// start, a figure eight, a random scribble that crosses itself, a thin
// sliver, one that leaves the window.
std::vector<std::vector<SbVec2s>> strokesFor(short w, short h, unsigned seed)
{
    std::vector<std::vector<SbVec2s>> out;
    std::vector<SbVec2s> loop, eight, scribble, sliver, outside;
    for (int k = 0; k < 120; ++k) {
        // Covers 1.1 turns, so the end runs past the start and there is a tail for trimming to
        // cut.
        const double a = 2.2 * M_PI * k / 120;
        const double r = 0.3 + 0.05 * std::sin(7 * a);
        loop.emplace_back(short(w * (0.5 + r * std::cos(a))), short(h * (0.5 + r * std::sin(a))));
        // Dividing by 119 makes the last point return to the start, and the eight crosses itself
        // in the middle of the view.
        const double b = 2 * M_PI * k / 119;
        eight.emplace_back(short(w * (0.5 + 0.4 * std::sin(b))), short(h * (0.5 + 0.3 * std::sin(2 * b))));
        // Reaches from -0.4 to 1.4 times the width, so negative pixels and pixels beyond the view
        // both occur.
        outside.emplace_back(short(w * (0.5 + 0.9 * std::cos(a))), short(h * (0.5 + 0.8 * std::sin(a))));
    }
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> ux(0, w - 1), uy(0, h - 1);
    for (int k = 0; k < 40; ++k)
        scribble.emplace_back(short(ux(rng)), short(uy(rng)));
    // At 320 x 240 the corners are (32,120), (288,122) and (32,123): at most three pixels high, so
    // the edge rules decide about nearly every point in it.
    sliver = {SbVec2s(short(w / 10), short(h / 2)), SbVec2s(short(9 * w / 10), short(h / 2 + 2)),
              SbVec2s(short(w / 10), short(h / 2 + 3))};
    // The order matters to callers that pick one stroke by index; entry 1 is the figure eight.
    out.push_back(loop);
    out.push_back(eight);
    out.push_back(scribble);
    out.push_back(sliver);
    out.push_back(outside);
    return out;
}

// What the mended walk must offer: positions in front of the eye whose pixel
// lies inside the trimmed stroke, in position order.
std::vector<int> expectedInside(PenScene& s, const std::vector<SbVec2s>& stroke)
{
    // Works from the same trimmed loop as the pen but tests the points one by one, using neither
    // of the pen's two search paths. Agreement of those two with each other would not reveal an
    // error they share.
    SbList<SbVec2s> loop;
    for (const SbVec2s& p : stroke)
        loop.append(p);
    {
        testsupport::Capture quiet(1);
        trim_coords(loop);
    }
    auto* cam = static_cast<SoCamera*>(s.root->getChild(0));
    SbViewVolume vv = cam->getViewVolume(s.vp.getViewportAspectRatio());
    SbMatrix affine, proj;
    vv.getMatrices(affine, proj);
    // Inventor multiplies row vectors from the left, so the camera transform comes first and the
    // projection second.
    const SbMatrix mvp = affine * proj;
    std::vector<int> out;
    for (int i = 0; i < s.coords->point.getNum(); ++i) {
        const SbVec3f& p = s.coords->point[i];
        // The projectable test must come before the pixel is computed: dividing by a negative w
        // would mirror a point behind the eye into the view, where it could land inside the loop.
        if (ScreenIndex::projectable(mvp, p) &&
            point_in_poly(loop, ScreenIndex::pixelOf(mvp, p, SbVec2s(0, 0), s.vp.getViewportSizePixels())))
            out.push_back(i);
    }
    return out;
}

class PenIndex : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The database must be initialized before any node class is registered.
        SoDB::init();
        SoPenSelection::initClass();
        // Registers the class only if nobody has done so yet, for instance an earlier test suite
        // in the same process.
        if (SoIndexedNew::getClassTypeId() == SoType::badType())
            SoIndexedNew::initClass();
    }
};

TEST_F(PenIndex, OffersWhatTheWalkOffersAndNothingBehindTheEye)
{
    // Holds a function instead of a camera, so each scene gets a camera of its own and frees it
    // with the rest of its graph.
    struct Case {
        const char* name;
        std::function<SoCamera*()> camera;
    };
    // The two views from inside the cloud matter most, as they have points behind the eye. The
    // orthographic camera covers a projection without perspective division.
    const std::vector<Case> cases = {
        {"outside the cloud", [] { return testsupport::perspectiveAt(SbVec3f(2, 1, 20), SbVec3f(0, 0, 0), 0.5f, 40.0f); }},
        {"outside, close", [] { return testsupport::perspectiveAt(SbVec3f(0, 0, 9), SbVec3f(0, 0, 0), 0.5f, 40.0f); }},
        {"inside the cloud", [] { return testsupport::perspectiveAt(SbVec3f(0.2f, 0.1f, 0.3f), SbVec3f(1, 0, 0), 0.5f, 40.0f); }},
        {"inside, looking down", [] { return testsupport::perspectiveAt(SbVec3f(0, 0, 0), SbVec3f(0, 0.01f, -1), 0.5f, 40.0f); }},
        {"orthographic", [] {
             auto* o = new SoOrthographicCamera;
             o->position.setValue(0, 0, 20);
             o->height = 14;
             return o;
         }},
    };
    const std::vector<SbVec3f> cloud = randomCloud(40000, 6.0f, 12);
    const SbViewportRegion vp(320, 240);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PenScene s(c.camera(), cloud, vp);
        // Counts offers over all strokes, so the comparisons cannot pass merely because nothing
        // was ever selected.
        int total = 0;
        for (const std::vector<SbVec2s>& stroke : strokesFor(320, 240, 5)) {
            SCOPED_TRACE(testing::Message() << "stroke of " << stroke.size() << " points");
            // 1 selects through the screen index and 0 through the callback action's walk. The
            // same scene serves both, so nothing but the search differs.
            s.pen->pimpl->useindex = 1;
            const std::vector<int> fast = s.stroke(stroke);
            // Copied here because the next stroke clears the record.
            const std::vector<Vertex> fastVertices = s.offered.vertices;
            s.pen->pimpl->useindex = 0;
            const std::vector<int> walk = s.stroke(stroke);
            EXPECT_EQ(fast, walk);
            EXPECT_TRUE(fastVertices == s.offered.vertices) << "the same vertices: materials and points";
            EXPECT_EQ(fast, expectedInside(s, stroke));
            total += static_cast<int>(fast.size());
        }
        EXPECT_GT(total, 500);
        // Five strokes, each sent twice. Start and finish must come once per stroke, whichever way
        // the points are searched.
        EXPECT_EQ(s.starts, 10);
        EXPECT_EQ(s.finishes, 10);
    }
}

// Both ways must stop at the same point, so the index has to offer points in position order and
// not in the order in which it finds them on the screen.
TEST_F(PenIndex, ANonzeroFilterStopsAtTheFirstPointInsideBothWays)
{
    PenScene s(testsupport::perspectiveAt(SbVec3f(1, 1, 18), SbVec3f(0, 0, 0), 0.5f, 40.0f), randomCloud(5000, 5.0f, 3), SbViewportRegion(200, 200));
    s.offered.answer = 1;
    const std::vector<SbVec2s> square = {SbVec2s(40, 40), SbVec2s(160, 40), SbVec2s(160, 160), SbVec2s(40, 160)};
    s.pen->pimpl->useindex = 1;
    const std::vector<int> fast = s.stroke(square);
    EXPECT_EQ(s.pen->getList()->getLength(), 1) << "the shape is selected";
    // Without this the path selected by the first stroke could satisfy the length check after the
    // second.
    s.pen->deselectAll();
    s.pen->pimpl->useindex = 0;
    const std::vector<int> walk = s.stroke(square);
    ASSERT_EQ(fast.size(), 1u);
    EXPECT_EQ(fast, walk);
    EXPECT_EQ(s.pen->getList()->getLength(), 1);
}

TEST_F(PenIndex, NonFiniteAndHiddenPointsAndEmptyViews)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<SbVec3f> pts = randomCloud(4000, 5.0f, 6);
    // Spoils every fourth point in four patterns. Index 0 becomes (1, 0, -inf), 4 becomes (NaN,
    // inf, -inf), 8 becomes (1, inf, -inf) and 12 becomes (NaN, 0, -inf), so an invalid value may
    // sit in the depth alone.
    for (std::size_t i = 0; i < pts.size(); i += 4)
        pts[i].setValue(i % 8 ? nan : 1.0f, i % 3 ? inf : 0.0f, -inf);
    const std::vector<SbVec3f> noneValid = {{nan, 0, 0}, {inf, inf, inf}, {0, -inf, 0}, {nan, nan, nan}};
    const auto allHidden = [](PenScene& s) {
        testsupport::fillPointSet(s.points, s.coords->point.getNum(), [](int i) { return i % 4; },
                                  [](int) { return false; });
    };
    // Empties the index list but leaves the coordinates in place, so the shape has nothing to
    // offer although points exist.
    const auto noPositions = [](PenScene& s) { s.points->coordIndex.setNum(0); };
    struct Case {
        const char* name;
        std::vector<SbVec3f> points;
        SbViewportRegion vp;
        // Applied to the finished scene before the first stroke; null leaves the scene as built.
        std::function<void(PenScene&)> change;
        bool inside;  // whether any point is inside
    };
    // The one-pixel view expects nothing because the square begins at pixel 20, far outside that
    // view. The empty view has no pixels at all and must not upset either way of searching.
    const std::vector<Case> cases = {
        {"NaN and infinite points", pts, SbViewportRegion(200, 200), nullptr, true},
        {"every point hidden", pts, SbViewportRegion(200, 200), allHidden, true},
        {"no valid point", noneValid, SbViewportRegion(200, 200), nullptr, false},
        // The coordinates keep their default point at the centre of the view.
        {"no point", {}, SbViewportRegion(200, 200), nullptr, false},
        {"a point set of no positions", pts, SbViewportRegion(200, 200), noPositions, false},
        {"one-pixel view", pts, SbViewportRegion(1, 1), nullptr, false},
        {"empty view", pts, SbViewportRegion(0, 0), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PenScene s(testsupport::perspectiveAt(SbVec3f(0, 0, 16), SbVec3f(0, 0, 0), 0.5f, 40.0f), c.points, c.vp);
        // Calling an empty std::function would throw, so it is tested first.
        if (c.change)
            c.change(s);
        const std::vector<SbVec2s> square = {SbVec2s(20, 20), SbVec2s(180, 20), SbVec2s(180, 180), SbVec2s(20, 180)};
        s.pen->pimpl->useindex = 1;
        const std::vector<int> fast = s.stroke(square);
        s.pen->pimpl->useindex = 0;
        EXPECT_EQ(fast, s.stroke(square));
        // Checks the index result against the table, so two empty answers do not pass where points
        // are expected.
        EXPECT_EQ(!fast.empty(), c.inside);
        for (int i : fast)
            EXPECT_TRUE(std::isfinite(s.coords->point[i][0]) && std::isfinite(s.coords->point[i][1])) << i;
    }
}

TEST_F(PenIndex, AfterStrokesThePenAndItsSceneGo)
{
    for (int useIndex : {1, 0}) {
        SCOPED_TRACE(useIndex ? "through the index" : "through the walk");
        // Held by pointer so that the scene can be destroyed in the middle of the test, while the
        // flag and the sensor live on.
        auto scene = std::make_unique<PenScene>(
            testsupport::perspectiveAt(SbVec3f(1, 1, 18), SbVec3f(0, 0, 0), 0.5f, 40.0f), randomCloud(5000, 5.0f, 3),
            SbViewportRegion(200, 200));
        PenScene& s = *scene;
        s.pen->pimpl->useindex = useIndex;
        const std::vector<SbVec2s> square = {SbVec2s(40, 40), SbVec2s(160, 40), SbVec2s(160, 160), SbVec2s(40, 160)};
        // The filter still answers 0 here, so points are offered but nothing becomes selected.
        // This covers the search that runs to its end before the one that stops early.
        ASSERT_FALSE(s.stroke(square).empty());
        // A filter that answers for a point makes the shape's path selected.
        s.offered.answer = 1;
        s.stroke(strokesFor(200, 200, 9)[1]);
        ASSERT_EQ(s.pen->getNumSelected(), 1);
        // As the window does before it replaces a tool.
        s.pen->deselectAll();

        // Nothing else the strokes left behind holds the scene: the root is
        // held by its owner only, and letting it go frees the pen with it.
        EXPECT_EQ(s.root->getRefCount(), 1);
        // The one reference is the root's, as its parent.
        EXPECT_EQ(s.pen->getRefCount(), 1);
        bool gone = false;
        // A sensor does not hold a reference to the node it watches, so it can report the deletion
        // without preventing it.
        SoNodeSensor watch;
        watch.setDeleteCallback([](void* flag, SoSensor*) { *static_cast<bool*>(flag) = true; }, &gone);
        watch.attach(s.pen);
        // Runs the destructor, which releases the root. The reference s is dangling from here on,
        // so only the flag may be read.
        scene.reset();
        EXPECT_TRUE(gone);
    }
}

}  // namespace
