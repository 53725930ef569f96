// The brush's paint step through the screen index against the ray pick with
// pick-all as the oracle: the same points labelled, the same "npts: %d".
#include "nodes/SoIndexedNew.h"
#include "screen/ScreenIndex.h"
#include "select/SelectionHost.h"
#include "select/brushselect.h"
#include "tests/support/clouds.h"
#include "tests/support/pointset.h"
#include "tests/support/pickreach.h"
#include "tests/support/testsupport.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/SoPickedPoint.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/lists/SoPickedPointList.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTranslation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::randomCloud;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The returns of the bundled sample room, in scanner coordinates.
std::vector<SbVec3f> sampleRoom()
{
    std::ifstream in(testsupport::sourceDir() + "/samples/room.ptx");
    int rows = 0, cols = 0;
    in >> rows >> cols;
    std::string line;
    // Only non-empty lines count towards the nine, so an empty rest of the line that >> stopped on
    // costs nothing.
    for (int i = 0; i < 9 && std::getline(in, line);)
        i += line.empty() ? 0 : 1;
    std::vector<SbVec3f> pts;
    double x, y, z, intensity;
    // Records at exactly (0, 0, 0) are left out, but still count towards rows * cols. A missing
    // file leaves both counts at 0 and gives an empty vector.
    for (int k = 0; k < rows * cols && in >> x >> y >> z >> intensity; ++k)
        if (x != 0 || y != 0 || z != 0)
            pts.emplace_back(float(x), float(y), float(z));
    return pts;
}

// A scene as the window builds it: a camera, the brush, the scan below it.
class Scene : public SelectionHost {
public:
    Scene(SoCamera* camera, const std::vector<SbVec3f>& pts, const SbViewportRegion& vp) : vp_(vp)
    {
        root = new SoSeparator;
        // This is the scene's one reference. The nodes below are held by their parents, so the
        // unref in the destructor lets go of the whole tree.
        root->ref();
        root->addChild(camera);
        // The brush is given this object as its host while the constructor is still running, with
        // coords and points not yet set.
        brush = new brushSelect(this);
        root->addChild(brush);
        scan = new SoSeparator;
        auto* material = new SoMaterial;
        // Three colours, so that material index 2, which one test sets, has an entry.
        material->diffuseColor.setNum(3);
        auto* binding = new SoMaterialBinding;
        binding->value = SoMaterialBinding::PER_VERTEX_INDEXED;
        coords = new SoCoordinate3;
        coords->point.setValues(0, static_cast<int>(pts.size()), pts.data());
        // setValues never shortens a field, and a new SoCoordinate3 already holds one point.
        // Without setNum an empty cloud would leave that point in the scene.
        coords->point.setNum(static_cast<int>(pts.size()));
        // The fill below gives each point material 0 and hides one in seven: 3, 10, 17 and so on.
        points = new SoIndexedNew;
        // Hidden points are picked all the same.
        testsupport::fillPointSet(points, static_cast<int>(pts.size()), [](int) { return 0; },
                                  [](int i) { return i % 7 != 3; });
        scan->addChild(material);
        scan->addChild(binding);
        scan->addChild(coords);
        scan->addChild(points);
        brush->addChild(scan);
    }
    ~Scene() override { root->unref(); }
    // A copy would unref the same root a second time, and the brush would still work for the first
    // scene.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void beginStroke() override { ++strokes; }
    bool label_point(int idx) override
    {
        // Only records the call and leaves the material indices alone, so repeated labels stay
        // visible and a press does not change the scene for the next one.
        labelled.push_back(idx);
        return false;
    }
    void endStep() override { ++steps; }
    SbViewportRegion viewportRegion() const override { return vp_; }
    SoNode* sceneRoot() const override { return root; }
    SoCoordinate3* coordNode() const override { return coords; }
    SoIndexedNew* pointSet() const override { return points; }
    SoMaterial* materialNode() const override { return nullptr; }

    void send(const SoEvent& ev)
    {
        // Each event gets an action of its own, applied from the root so that it passes the camera
        // before it reaches the brush.
        SoHandleEventAction action(vp_);
        action.setEvent(&ev);
        action.apply(root);
    }
    void button(SoButtonEvent::State state, SbVec2s at)
    {
        SoMouseButtonEvent ev;
        ev.setButton(SoMouseButtonEvent::BUTTON1);
        ev.setState(state);
        ev.setPosition(at);
        send(ev);
    }
    void motion(SbVec2s at)
    {
        SoLocation2Event ev;
        ev.setPosition(at);
        send(ev);
    }

    // One paint step at a press; what it printed and labelled (sorted).
    std::string press(SbVec2s at, std::vector<int>& got)
    {
        labelled.clear();
        testsupport::Capture out(1);
        button(SoButtonEvent::DOWN, at);
        // The release ends the hold, so the next press starts a stroke of its own.
        button(SoButtonEvent::UP, at);
        const std::string text = out.finish();
        got = labelled;
        std::sort(got.begin(), got.end());
        // Keeps the line of the press alone, since the release prints one too. If nothing was
        // printed, find gives npos and the result is empty.
        return text.substr(0, text.find('\n'));
    }

    SoSeparator* root;
    SoSeparator* scan;
    brushSelect* brush;
    SoCoordinate3* coords;
    SoIndexedNew* points;
    int strokes = 0, steps = 0;
    std::vector<int> labelled;

private:
    SbViewportRegion vp_;
};

// The oracle: the ray pick itself, its count and its point details.
std::string rayPick(SoNode* root, const SbViewportRegion& vp, SbVec2s at, float radius, std::vector<int>& got)
{
    SoRayPickAction pick(vp);
    // Without pick-all the action would return the nearest hit alone, and points behind others
    // would be missing.
    pick.setPickAll(TRUE);
    pick.setRadius(radius);
    pick.setPoint(at);
    pick.apply(root);
    got.clear();
    const SoPickedPointList& list = pick.getPickedPointList();
    for (int i = 0; i < list.getLength(); ++i) {
        // Hits on other shapes carry another kind of detail or none. They add to the list's length
        // below but not to the points.
        const SoDetail* d = list[i]->getDetail();
        if (d && d->isOfType(SoPointDetail::getClassTypeId()))
            got.push_back(static_cast<const SoPointDetail*>(d)->getCoordinateIndex());
    }
    std::sort(got.begin(), got.end());
    return "npts: " + std::to_string(list.getLength());
}

// The default height angle is 45 degrees in radians. The near and far planes, 2 and 40, are the
// same as in orthographic(), which the test of the planes counts on.
SoCamera* perspective(const SbVec3f& at, const SbVec3f& lookAt, float heightAngle = 0.785398f)
{
    return testsupport::perspectiveAt(at, lookAt, 2.0f, 40.0f, heightAngle);
}

SoCamera* orthographic(const SbVec3f& at, const SbVec3f& lookAt)
{
    auto* cam = new SoOrthographicCamera;
    cam->position = at;
    // pointAt works out the orientation from the current position, so the position has to be set
    // first.
    cam->pointAt(lookAt);
    cam->height = 16.0f;
    cam->nearDistance = 2.0f;
    cam->farDistance = 40.0f;
    return cam;
}

class BrushIndex : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SoDB::init();
        SoInteraction::init();
        // Another suite in the same program may have registered the class already, and a class
        // must be registered once only. SoDB::init has to come before either registration.
        if (SoIndexedNew::getClassTypeId() == SoType::badType())
            SoIndexedNew::initClass();
        if (brushSelect::getClassTypeId() == SoType::badType())
            brushSelect::initClass();
    }

    // Presses at each pointer position with each radius and compares the
    // step with the ray pick.
    void expectSameAsRayPick(Scene& s, const SbViewportRegion& vp, const std::vector<SbVec2s>& at,
                             const std::vector<float>& radii, int* picked = nullptr)
    {
        for (float r : radii) {
            // The brush takes whole pixels while the ray pick gets r as it is, so the radii passed
            // in must be whole numbers. The last one stays set on the brush after the call.
            s.brush->setRad(static_cast<int>(r));
            for (const SbVec2s& p : at) {
                SCOPED_TRACE(testing::Message() << "radius " << r << " at " << p[0] << "," << p[1]);
                std::vector<int> want, got;
                const std::string expected = rayPick(s.root, vp, p, r, want);
                EXPECT_EQ(s.press(p, got), expected);
                EXPECT_EQ(got, want);
                // Counts what the ray pick found, not the brush, so a caller can tell real
                // agreement from two empty answers. It adds to the caller's number, which must
                // start at 0.
                if (picked)
                    *picked += static_cast<int>(want.size());
            }
        }
    }
};

std::vector<SbVec2s> pointersOf(const SbViewportRegion& vp)
{
    const SbVec2s size = vp.getViewportSizePixels();
    const short w = size[0], h = size[1];
    // Gives the centre, three corners, a point inside and three positions outside. In a 400 x 300
    // view the last three are (-20, 150), (460, -40) and (200, 450): a radius of 100 reaches back
    // into the view from the first two but not from the last, 151 px above the top row.
    return {SbVec2s(w / 2, h / 2), SbVec2s(0, 0), SbVec2s(short(w - 1), short(h - 1)), SbVec2s(0, short(h - 1)),
            SbVec2s(short(w / 3), short(2 * h / 3)), SbVec2s(-20, short(h / 2)), SbVec2s(short(w + 60), -40),
            SbVec2s(short(w / 2), short(h + 150))};
}

TEST_F(BrushIndex, PaintStepsTakeWhatTheRayPickTakes)
{
    struct Case {
        const char* name;
        // A function and not a node, so that each scene gets a new camera, which goes when its
        // root goes.
        std::function<SoCamera*()> camera;
        std::vector<SbVec3f> points;
        SbViewportRegion vp;
    };
    const std::vector<SbVec3f> cloud = randomCloud(30000, 6.0f, 17);
    const std::vector<SbVec3f> room = sampleRoom();
    // A missing or short sample file stops the test here instead of letting empty answers agree.
    ASSERT_GT(room.size(), 30000u);
    const std::vector<Case> cases = {
        {"cloud, perspective", [] { return perspective({1, 2, 18}, {0, 0, 0}); }, cloud, SbViewportRegion(400, 300)},
        {"cloud, wide angle", [] { return perspective({0, -3, 12}, {0, 0, 0}, 1.4f); }, cloud, SbViewportRegion(300, 400)},
        {"cloud, orthographic", [] { return orthographic({2, 1, 18}, {0, 0, 0}); }, cloud, SbViewportRegion(400, 300)},
        {"camera inside the cloud", [] { return perspective({0.5f, 0.2f, 0.1f}, {3, 1, 0}); }, cloud, SbViewportRegion(320, 240)},
        {"sample room from the scanner", [] { return perspective({0, 0, 0}, {1, 0.3f, -0.2f}); }, room, SbViewportRegion(400, 300)},
        {"sample room from above", [] { return orthographic({0, 0, 20}, {0, 0, 0}); }, room, SbViewportRegion(400, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(c.camera(), c.points, c.vp);
        int picked = 0;
        // Eight pointer positions with four radii make 32 comparisons for each case.
        expectSameAsRayPick(s, c.vp, pointersOf(c.vp), {0, 1, 10, 100}, &picked);
        EXPECT_GT(picked, 100) << "the cases pick something";
    }
}

TEST_F(BrushIndex, NearAndFarPlanesDecideAsThePickDoes)
{
    // Points on the view axis at and around the near (2) and far (40) planes
    // of a camera at z = 20 looking down -z, each alone at its pixel.
    std::vector<SbVec3f> pts;
    // Gives 27 points at z = 20 - d. For each plane there is one distance just short of it, one on
    // it and one just past it: 2 is z = 18 and 40 is z = -20. The distance -5 puts points behind
    // the camera, at z = 25.
    for (float d : {1.999f, 2.0f, 2.001f, 20.0f, 39.999f, 40.0f, 40.001f, 60.0f, -5.0f})
        for (float dx : {0.0f, 0.3f, -0.6f})
            pts.emplace_back(dx, 0.0f, 20.0f - d);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k ? "orthographic" : "perspective");
        const SbViewportRegion vp(200, 200);
        auto* cam = k ? orthographic({0, 0, 20}, {0, 0, 0}) : perspective({0, 0, 20}, {0, 0, 0});
        Scene s(cam, pts, vp);
        // The pointers off the centre bring the offset points into reach at some radii and leave
        // them out at others.
        expectSameAsRayPick(s, vp, {SbVec2s(100, 100), SbVec2s(103, 100), SbVec2s(95, 101)}, {0, 1, 10, 100});
    }
}

TEST_F(BrushIndex, PointsAtTheEdgeOfThePicksReachAreDecidedAsThePickDecidesThem)
{
    // Points just inside and just outside the cone (the cylinder for
    // parallel views) of the pick's radius and its planes: most paint steps
    // decide points by the pick's rule with a margin and leave only the
    // edge to the pick's own tests, so a margin too thin or a rule not the
    // pick's shows here.
    struct Case {
        const char* name;
        std::function<SoCamera*()> camera;
    };
    const std::vector<Case> cases = {
        {"perspective", [] { return perspective({1, 2, 18}, {0, 0, 0}); }},
        {"wide angle", [] { return perspective({0, -3, 12}, {0, 0, 0}, 1.4f); }},
        {"orthographic", [] { return orthographic({2, 1, 18}, {0, 0, 0}); }},
    };
    const SbViewportRegion vp(400, 300);
    // Goes up with each combination, so the 27 clouds, with seeds 3 to 29, differ and yet are the
    // same in every run.
    unsigned seed = 3;
    for (const Case& c : cases) {
        // One pointer well inside the view, one in its corner and one near its edge, where the ray
        // leans away from the view axis in the perspective cases.
        for (const SbVec2s at : {SbVec2s(200, 150), SbVec2s(0, 299), SbVec2s(390, 20)}) {
            for (float r : {1.0f, 10.0f, 40.0f}) {
                SCOPED_TRACE(c.name);
                // The reach must belong to the view the scene below uses, so both take their
                // camera from the same function and share the viewport, pointer and radius.
                const testsupport::PickReach reach = testsupport::reachOf(c.camera(), vp, at, r);
                const std::vector<SbVec3f> pts = testsupport::aroundReach(reach, 3000, seed++, 0.002);
                Scene s(c.camera(), pts, vp);
                int picked = 0;
                expectSameAsRayPick(s, vp, {at}, {r}, &picked);
                // Of the 3000 points more than a tenth must be in and more than a tenth out.
                // Otherwise one side of the edge would hardly be tested.
                EXPECT_GT(picked, 300);
                EXPECT_LT(picked, 2700);
            }
        }
    }
}

TEST_F(BrushIndex, OtherShapesUnderTheBrushCountButAreNotLabelled)
{
    const SbViewportRegion vp(300, 300);
    Scene s(perspective({0, 0, 20}, {0, 0, 0}), randomCloud(5000, 4.0f, 3), vp);
    // A separator of its own keeps the translation from moving anything but the cube.
    auto* cubeSep = new SoSeparator;
    auto* move = new SoTranslation;
    move->translation.setValue(0.5f, 0, -2);
    cubeSep->addChild(move);
    cubeSep->addChild(new SoCube);
    s.brush->addChild(cubeSep);
    auto* lines = new SoIndexedLineSet;
    // Each -1 ends a polyline, so this draws 0-1-2 and 10-11.
    const int32_t seg[] = {0, 1, 2, -1, 10, 11, -1};
    lines->coordIndex.setValues(0, 7, seg);
    // The lines must go inside the scan, after its coordinates: the indices refer to those points,
    // and the scan's separator hides them from nodes outside it.
    s.scan->addChild(lines);
    expectSameAsRayPick(s, vp, {SbVec2s(150, 150), SbVec2s(160, 140), SbVec2s(10, 10)}, {1, 10, 100});

    std::vector<int> got;
    // The comparison above ended with radius 100, which the brush still has. That is why the ray
    // pick below is given 100.
    const std::string npts = s.press(SbVec2s(150, 150), got);
    std::vector<int> onlyPoints;
    const std::string all = rayPick(s.root, vp, SbVec2s(150, 150), 100, onlyPoints);
    EXPECT_EQ(npts, all);
    // Skips the six characters of "npts: " to read the number.
    EXPECT_GT(std::stoi(all.substr(6)), static_cast<int>(onlyPoints.size())) << "the cube and lines count";
}

TEST_F(BrushIndex, BadPointsAndViewsGiveThePicksAnswer)
{
    std::vector<SbVec3f> bad = randomCloud(3000, 5.0f, 8);
    // Spoils 1000 of the 3000 points with mixed values: 0 becomes (inf, 0, 1), 3 becomes (nan, 0,
    // -inf) and 15 becomes (nan, 0, 1).
    for (int i = 0; i < 3000; i += 3)
        bad[static_cast<std::size_t>(i)].setValue(i % 2 ? nan : inf, 0.0f, i % 5 ? -inf : 1.0f);
    // Here x and y are valid and lie on the view axis, and only the depth is NaN. Code that checks
    // x and y alone would let this point through.
    bad.emplace_back(0.0f, 0.0f, nan);
    bad.emplace_back(nan, nan, nan);
    // Fills the point set again with the same points, none of them shown. The table expects picks
    // all the same, since hiding does not keep a point from being picked.
    const auto allHidden = [](Scene& s) {
        testsupport::fillPointSet(s.points, s.coords->point.getNum(), [](int) { return 0; },
                                  [](int) { return false; });
    };
    // Coordinates the point set names none of, one of them where the
    // pointer is.
    const auto noPositions = [](Scene& s) {
        // Point 0 lands on the view axis, under the pointer at (150, 150). An index built from the
        // coordinates instead of from coordIndex would label it.
        s.coords->point.set1Value(0, SbVec3f(0, 0, 0));
        s.points->coordIndex.setNum(0);
    };
    struct Case {
        const char* name;
        std::vector<SbVec3f> points;
        SbViewportRegion vp;
        std::function<void(Scene&)> change;
        bool picks;  // whether the ray pick takes any point
    };
    const std::vector<Case> cases = {
        {"NaN and infinite points", bad, SbViewportRegion(300, 300), nullptr, true},
        {"no valid point", {{nan, 0, 0}, {inf, inf, inf}, {0, -inf, 0}}, SbViewportRegion(300, 300), nullptr, false},
        {"no point", {}, SbViewportRegion(300, 300), nullptr, false},
        {"a point set of no positions", randomCloud(2000, 5.0f, 9), SbViewportRegion(300, 300), noPositions, false},
        {"every point hidden", randomCloud(2000, 5.0f, 9), SbViewportRegion(300, 300), allHidden, true},
        {"one-pixel view", randomCloud(2000, 5.0f, 9), SbViewportRegion(1, 1), nullptr, true},
        {"empty view", randomCloud(2000, 5.0f, 9), SbViewportRegion(0, 0), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(perspective({0, 0, 18}, {0, 0, 0}), c.points, c.vp);
        // Changes come before the first press, so the first paint step already meets the changed
        // scene. An empty function tests as false and is skipped.
        if (c.change)
            c.change(s);
        int picked = 0;
        // The same positions serve all the views. In the one-pixel view (0, 0) is the only pixel
        // and the others lie outside.
        expectSameAsRayPick(s, c.vp, {SbVec2s(150, 150), SbVec2s(0, 0), SbVec2s(1, 1), SbVec2s(140, 160)},
                            {0, 10, 100}, &picked);
        // Checks the ray pick itself against the table, so a case that stops testing what it is
        // named for fails here.
        EXPECT_EQ(picked > 0, c.picks);
    }
}

TEST_F(BrushIndex, AMoveFartherThanTheRadiusPaintsThePathBetween)
{
    // A row of points one pixel apart across an orthographic 200 x 200 view.
    std::vector<SbVec3f> row;
    // The view is 2 units high over 200 px, so a pixel is 0.01 wide and point x sits at the centre
    // of column x: 20 is at -0.795. The height 0.005 is the centre of row 100, where the pointer
    // moves.
    for (int x = 0; x < 200; ++x)
        row.emplace_back((x + 0.5f) / 100.0f - 1.0f, 0.005f, 0.0f);
    auto* cam = new SoOrthographicCamera;
    cam->position.setValue(0, 0, 5);
    cam->height = 2.0f;
    const SbViewportRegion vp(200, 200);
    Scene s(cam, row, vp);
    s.brush->setRad(3);
    s.labelled.clear();
    testsupport::Capture out(1);
    s.button(SoButtonEvent::DOWN, SbVec2s(20, 100));
    // Marks where the press's labels end, so that the labels of the long move can be looked at
    // alone.
    const std::size_t pressed = s.labelled.size();
    s.motion(SbVec2s(120, 100));
    std::vector<int> jump(s.labelled.begin() + static_cast<long>(pressed), s.labelled.end());
    std::sort(jump.begin(), jump.end());
    EXPECT_TRUE(std::adjacent_find(jump.begin(), jump.end()) == jump.end()) << "each point once per step";
    // One pixel is less than the radius of 3, so this is the short move that needs no path.
    s.motion(SbVec2s(121, 100));
    s.button(SoButtonEvent::UP, SbVec2s(121, 100));
    const std::string text = out.finish();

    // One line per reported position, each counting that position's pick.
    std::istringstream lines(text);
    std::vector<std::string> npts, want;
    // The release prints a line of another kind, which is left out here.
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("npts: ", 0) == 0)
            npts.push_back(l);
    std::vector<int> expected;
    // These are the positions of the press and the two moves. The filled path adds labels but no
    // npts line and no change to a count.
    for (short x : {20, 120, 121}) {
        std::vector<int> picked;
        want.push_back(rayPick(s.root, vp, SbVec2s(x, 100), 3, picked));
        expected.insert(expected.end(), picked.begin(), picked.end());
    }
    EXPECT_EQ(npts, want);
    // Adds the pixels crossed by the 100 px move. The picks at both ends overlap them, so the list
    // is sorted and made unique below.
    for (int x = 20; x < 120; ++x)
        expected.push_back(x);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    // The labels of the whole stroke repeat where steps overlap, as the press and the start of the
    // path do, so duplicates go before the comparison.
    std::vector<int> got = s.labelled;
    std::sort(got.begin(), got.end());
    got.erase(std::unique(got.begin(), got.end()), got.end());
    EXPECT_EQ(got, expected) << "no gap between 20 and 120";
    EXPECT_EQ(s.strokes, 1);
    // The press and the two moves are a step each, and the release is none.
    EXPECT_EQ(s.steps, 3) << "every step says it is over";
}

TEST_F(BrushIndex, TheIndexIsBuiltOnceWhileTheCameraStands)
{
    const SbViewportRegion vp(400, 300);
    auto* cam = static_cast<SoPerspectiveCamera*>(perspective({0, 0, 18}, {0, 0, 0}));
    Scene s(cam, randomCloud(20000, 5.0f, 4), vp);
    std::vector<int> got;
    s.press(SbVec2s(200, 150), got);
    s.press(SbVec2s(100, 150), got);
    // The viewer moves near and far at every redraw.
    cam->nearDistance = 3.0f;
    // Neither plane changes the pixel a point falls on, so the index must outlast this. The steps
    // have to apply the current planes themselves.
    cam->farDistance = 30.0f;
    s.press(SbVec2s(210, 150), got);
    // A new material index is what labelling changes. If that caused a rebuild, every paint step
    // would pay for one.
    s.points->materialIndex.set1Value(0, 2);
    s.press(SbVec2s(220, 150), got);
    // The next check reads through this pointer, so a null one has to stop the test.
    ASSERT_NE(s.points->lastScreenIndex(), nullptr);
    EXPECT_EQ(s.points->lastScreenIndex()->builds(), 1);

    // The camera move calls for the second build and the point move below for the third. The
    // comparison after each would also show answers left over from the old index.
    cam->position.setValue(0, 0.5f, 18);
    expectSameAsRayPick(s, vp, {SbVec2s(200, 150)}, {10});
    s.coords->point.set1Value(5, SbVec3f(0, 0, 0));
    expectSameAsRayPick(s, vp, {SbVec2s(200, 150)}, {10});
    EXPECT_EQ(s.points->lastScreenIndex()->builds(), 3) << "after a camera move and a point move";
}

}  // namespace

namespace {

TEST_F(BrushIndex, AfterStrokesTheBrushAndItsSceneGo)
{
    // Both ways of picking must let go of the scene, so each gets a scene of its own.
    for (bool useIndex : {true, false}) {
        SCOPED_TRACE(useIndex ? "through the index" : "through the whole pick");
        const SbViewportRegion vp(200, 200);
        // On the heap, so that the test chooses the moment of destruction and can capture what is
        // printed then.
        auto scene = std::make_unique<Scene>(perspective({0, 0, 18}, {0, 0, 0}), randomCloud(2000, 4.0f, 2), vp);
        Scene& s = *scene;
        s.brush->useIndex = useIndex;
        auto* cube = new SoCube;  // picked by every step as well
        s.brush->addChild(cube);
        s.button(SoButtonEvent::DOWN, SbVec2s(90, 100));
        s.motion(SbVec2s(110, 95));
        s.button(SoButtonEvent::UP, SbVec2s(110, 95));
        ASSERT_FALSE(s.labelled.empty());

        // What the steps picked holds nothing of the scene: the root that
        // holds the brush is held by its owner only, and letting it go frees
        // the brush with it.
        EXPECT_EQ(s.root->getRefCount(), 1);
        // The root is the one holder of the brush, and the brush the one holder of the cube.
        EXPECT_EQ(s.brush->getRefCount(), 1);
        EXPECT_EQ(cube->getRefCount(), 1);
        testsupport::Capture out(1);
        // After this s and cube refer to freed objects, so the counts had to be read before. The
        // capture opens just ahead and holds nothing but what the teardown prints.
        scene.reset();
        EXPECT_EQ(out.finish(), "DEST\n");
    }
}

}  // namespace
