#include "tests/select/penscene.h"
#include "tests/support/testsupport.h"

#include <Inventor/SbViewVolume.h>
#include <Inventor/elements/SoCullElement.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoEventCallback.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoLineSet.h>
#include <Inventor/nodes/SoInfo.h>
#include <Inventor/nodes/SoPickStyle.h>
#include <Inventor/sensors/SoTimerSensor.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace pentest;
using Mode = SoExtSelectionQ::SelectionState::Mode;

namespace {

std::set<int> asSet(const std::multiset<int>& m) { return std::set<int>(m.begin(), m.end()); }

struct Counter {
    int start = 0, finish = 0;
    static void onStart(void* d, SoSelection*) { static_cast<Counter*>(d)->start++; }
    static void onFinish(void* d, SoSelection*) { static_cast<Counter*>(d)->finish++; }
};

class PenSelection : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initOnce(); }

    void SetUp() override
    {
        testsupport::Capture quiet(1);
        scene = std::make_unique<Scene>();
        cloud = std::make_unique<PointCloud>(grid(0, 200, 10));
        scene->pen->addChild(cloud->sep);
        scene->pen->setPointFilterCallback(PointLog::filter, &log);
        scene->pen->addStartCallback(Counter::onStart, &calls);
        scene->pen->addFinishCallback(Counter::onFinish, &calls);
    }

    // Runs a stroke with stdout captured and returns what was printed.
    std::string strokeOut(const std::vector<Pixel>& pts, bool shift = false)
    {
        testsupport::Capture out(1);
        scene->stroke(pts, shift);
        return out.finish();
    }

    std::unique_ptr<Scene> scene;
    std::unique_ptr<PointCloud> cloud;
    PointLog log;
    Counter calls;
};

const std::vector<Pixel> squareStroke = {{50, 50}, {150, 50}, {150, 150}, {50, 150}};
bool inSquare(int x, int y) { return x >= 50 && x < 150 && y >= 50 && y < 150; }

TEST_F(PenSelection, RegistrationFieldsAndDefaults)
{
    SoPenSelection* pen = scene->pen;
    EXPECT_EQ(SoType::fromName("SoPenSelection"), SoPenSelection::getClassTypeId());
    EXPECT_EQ(SoPenSelection::getClassTypeId().getParent(), SoSelection::getClassTypeId());
    EXPECT_EQ(pen->lassoType.getValue(), SoPenSelection::LASSO);
    EXPECT_EQ(pen->lassoPolicy.getValue(), SoPenSelection::PART);
    EXPECT_EQ(pen->lassoMode.getValue(), SoPenSelection::ALL_SHAPES);
    EXPECT_EQ(pen->policy.getValue(), SoSelection::SHIFT);
    EXPECT_EQ(pen->getField("lassoType"), &pen->lassoType);
    EXPECT_EQ(pen->getField("lassoPolicy"), &pen->lassoPolicy);
    EXPECT_EQ(pen->getField("lassoMode"), &pen->lassoMode);

    struct Enum {
        SoSFEnum* field;
        std::vector<std::pair<const char*, int>> values;
    };
    const std::vector<Enum> enums = {
        {&pen->lassoType, {{"NOLASSO", 0}, {"LASSO", 1}, {"RECTANGLE", 2}}},
        {&pen->lassoPolicy, {{"FULL_BBOX", 0}, {"PART_BBOX", 1}, {"FULL", 2}, {"PART", 3}}},
        {&pen->lassoMode, {{"VISIBLE_SHAPES", 1}, {"ALL_SHAPES", 0}}},
    };
    for (const Enum& e : enums) {
        ASSERT_EQ(e.field->getNumEnums(), int(e.values.size()));
        for (int i = 0; i < e.field->getNumEnums(); i++) {
            SbName name;
            const int value = e.field->getEnum(i, name);
            EXPECT_STREQ(name.getString(), e.values[size_t(i)].first);
            EXPECT_EQ(value, e.values[size_t(i)].second);
        }
    }

    const SoExtSelectionQ* q = pen->pimpl;
    EXPECT_EQ(q->master, pen);
    EXPECT_EQ(q->runningselection.mode, Mode::NONE);
    EXPECT_EQ(q->runningselection.coords.getLength(), 0);
    EXPECT_FALSE(q->runningselection.timer->isScheduled());
    EXPECT_EQ(q->runningselection.timer->getInterval(), SbTime(0.3));
    EXPECT_EQ(q->runningselection.timer->getBaseTime(), SbTime::zero());
    EXPECT_EQ(pen->getLassoColor(), SbColor(1, 1, 1));
    EXPECT_EQ(pen->getLassoWidth(), 1.0f);
    EXPECT_EQ(pen->getOverlayLassoPattern(), 0xF0F0);
    EXPECT_TRUE(pen->isOverlayLassoAnimated());
    EXPECT_EQ(pen->getSelectionPathList().getLength(), 0);

    pen->setLassoColor(SbColor(1, 0, 0));
    pen->setLassoWidth(3.0f);
    pen->setOverlayLassoPattern(0x00FF);
    pen->animateOverlayLasso(0);
    EXPECT_EQ(pen->getLassoColor(), SbColor(1, 0, 0));
    EXPECT_EQ(pen->getLassoWidth(), 3.0f);
    EXPECT_EQ(pen->getOverlayLassoPattern(), 0x00FF);
    EXPECT_FALSE(pen->isOverlayLassoAnimated());

    int count = 42;
    EXPECT_EQ(pen->getLassoCoordsDC(count), nullptr);
    EXPECT_EQ(pen->getLassoCoordsWC(count), nullptr);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(pen->getOverlaySceneGraph(), nullptr);
    EXPECT_EQ(pen->isUsingOverlay(), 0);
    EXPECT_EQ(pen->getOverlayLassoColorIndex(), 0);
}

TEST_F(PenSelection, ConstructionAnnouncesItself)
{
    testsupport::Capture out(1);
    SoPenSelection* pen = new SoPenSelection(nullptr);
    pen->ref();
    EXPECT_EQ(out.finish(), "using this sopenselection\n");
    pen->unref();
}

TEST_F(PenSelection, StrokeFollowsThePointerUntilButtonTwo)
{
    EXPECT_FALSE(scene->finish(20, 20)) << "button 2 without a stroke is not the pen's";
    EXPECT_FALSE(scene->move(30, 30));
    EXPECT_EQ(scene->mode(), Mode::NONE);

    EXPECT_TRUE(scene->press(50, 50));
    EXPECT_EQ(scene->mode(), Mode::LASSO);
    ASSERT_EQ(scene->coords().getLength(), 2);
    EXPECT_EQ(scene->coords()[0], SbVec2s(50, 50));
    EXPECT_EQ(scene->coords()[1], SbVec2s(50, 50));
    EXPECT_TRUE(scene->pen->pimpl->runningselection.timer->isScheduled());

    const std::vector<Pixel> path = {{60, 52}, {70, 58}, {80, 70}};
    for (size_t i = 0; i < path.size(); i++) {
        EXPECT_TRUE(scene->move(path[i].x, path[i].y));
        const SbList<SbVec2s>& c = scene->coords();
        ASSERT_EQ(c.getLength(), int(i) + 3);
        EXPECT_EQ(c[c.getLength() - 2], SbVec2s(short(path[i].x), short(path[i].y)));
        EXPECT_EQ(c[c.getLength() - 1], SbVec2s(short(path[i].x), short(path[i].y)));
    }

    // Extra clicks are taken but add nothing; other buttons and releases
    // are left to others.
    EXPECT_TRUE(scene->press(90, 90));
    EXPECT_FALSE(scene->release(90, 90));
    EXPECT_FALSE(scene->button(SoMouseButtonEvent::BUTTON3, SoButtonEvent::DOWN, 90, 90));
    EXPECT_FALSE(scene->button(SoMouseButtonEvent::BUTTON2, SoButtonEvent::UP, 90, 90));
    EXPECT_EQ(scene->coords().getLength(), 5);
    EXPECT_EQ(calls.start, 0);

    testsupport::Capture out(1);
    EXPECT_TRUE(scene->finish(85, 75));
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("length before trim: 5\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("pts: 85 75\n"), std::string::npos) << "button 2 moves the last point";
    EXPECT_NE(printed.find("ncords: 5\n"), std::string::npos) << printed;
    EXPECT_EQ(scene->mode(), Mode::NONE);
    EXPECT_EQ(scene->coords().getLength(), 0);
    EXPECT_FALSE(scene->pen->pimpl->runningselection.timer->isScheduled());
    EXPECT_EQ(calls.start, 1);
    EXPECT_EQ(calls.finish, 1);
}

TEST_F(PenSelection, ClickThenButtonTwoSelectsNothing)
{
    testsupport::Capture out(1);
    scene->press(100, 100);
    scene->finish(100, 100);
    EXPECT_EQ(out.finish(), "length before trim: 2\nnone trimmed\nncords: 2\n");
    EXPECT_EQ(calls.start, 1);
    EXPECT_EQ(calls.finish, 1);
    EXPECT_TRUE(log.seen.empty());
}

TEST_F(PenSelection, EndAbandonsTheStroke)
{
    EXPECT_FALSE(scene->key(SoKeyboardEvent::END, SoButtonEvent::DOWN)) << "no stroke: End is not the pen's";
    for (SoButtonEvent::State state : {SoButtonEvent::DOWN, SoButtonEvent::UP}) {
        scene->press(50, 50);
        scene->move(150, 50);
        scene->move(150, 150);
        EXPECT_TRUE(scene->key(SoKeyboardEvent::END, state));
        EXPECT_EQ(scene->mode(), Mode::NONE);
        EXPECT_EQ(scene->coords().getLength(), 0);
        EXPECT_FALSE(scene->pen->pimpl->runningselection.timer->isScheduled());
        EXPECT_FALSE(scene->finish(50, 150));
    }
    EXPECT_FALSE(scene->key(SoKeyboardEvent::A, SoButtonEvent::DOWN));
    EXPECT_EQ(calls.start, 0);
    EXPECT_EQ(calls.finish, 0);
    EXPECT_TRUE(log.seen.empty());
}

TEST_F(PenSelection, EveryPointInsideIsOfferedOnceAndNothingIsSelected)
{
    strokeOut(squareStroke);
    const std::multiset<int> got = log.indicesOf(cloud->points);
    EXPECT_EQ(got.size(), log.seen.size());
    EXPECT_EQ(asSet(got).size(), got.size()) << "a point was offered twice";
    EXPECT_EQ(asSet(got), cloud->where(inSquare));
    EXPECT_EQ(got.size(), 100u);
    EXPECT_EQ(scene->pen->getNumSelected(), 0);
    EXPECT_EQ(calls.start, 1);
    EXPECT_EQ(calls.finish, 1);
}

TEST_F(PenSelection, PointsAtAnyDepthAreOffered)
{
    // No depth test: a point far behind and one nearer than the near plane
    // still project inside the lasso.
    PointCloud deep({{100, 100}, {120, 80}, {10, 10}});
    for (int i = 0; i < 3; i++) {
        SbVec3f p = deep.coords->point[i];
        p[2] = i == 0 ? -3.0f : 4.5f;
        deep.coords->point.set1Value(i, p);
    }
    scene->pen->addChild(deep.sep);
    strokeOut(squareStroke);
    EXPECT_EQ(asSet(log.indicesOf(deep.points)), (std::set<int>{0, 1}));
}

TEST_F(PenSelection, HiddenPointsOfTheScanPointSetAreOffered)
{
    // The program's point set, indices reversed so that position and
    // coordinate index differ, every third point hidden.
    cloud->sep->removeAllChildren();
    const std::vector<Pixel> px = grid(0, 200, 10);
    const int n = int(px.size());
    SoSeparator* sep = new SoSeparator;
    SoCoordinate3* coords = new SoCoordinate3;
    SoIndexedNew* points = new SoIndexedNew;
    for (int i = 0; i < n; i++) {
        coords->point.set1Value(i, worldAt(px[size_t(i)].x, px[size_t(i)].y));
        points->coordIndex.set1Value(i, n - 1 - i);
        points->visIndex.set1Value(i, i % 3 != 0);
    }
    sep->addChild(coords);
    sep->addChild(points);
    scene->pen->addChild(sep);
    strokeOut(squareStroke);

    std::set<int> expected;
    for (int i = 0; i < n; i++)
        if (inSquare(px[size_t(i)].x, px[size_t(i)].y))
            expected.insert(i);
    const std::multiset<int> got = log.indicesOf(points);
    EXPECT_EQ(asSet(got), expected);
    EXPECT_EQ(got.size(), expected.size());
    int hidden = 0;
    for (int c : got)
        hidden += !points->visIndex[n - 1 - c];
    EXPECT_GT(hidden, 30);
    EXPECT_EQ(scene->pen->getNumSelected(), 0);
}

TEST_F(PenSelection, OnlyTheFirstLoopOfACrossingStrokeCounts)
{
    // Crosses itself at (50,40); the kept loop is the triangle
    // (130,40) (130,120) (50,120), the second loop to the right is dropped.
    const std::vector<Pixel> stroke = {{30, 40},  {130, 40},  {130, 120}, {50, 120}, {50, 20},
                                       {170, 20}, {170, 190}, {100, 190}, {100, 10}};
    const std::string printed = strokeOut(stroke);
    EXPECT_NE(printed.find("these intersected: 30 40 to 130 40 and 50 120 to 50 20\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("ncords: 3\n"), std::string::npos) << printed;
    const auto inTriangle = [](int x, int y) { return y >= 40 && y < 120 && x < 130 && x + y >= 170; };
    const std::set<int> expected = cloud->where(inTriangle);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(asSet(log.indicesOf(cloud->points)), expected);
    EXPECT_EQ(log.seen.size(), expected.size());
}

TEST_F(PenSelection, RasterAndPerPointWalkLabelTheSamePoints)
{
    cloud->sep->removeAllChildren();
    PointCloud dense(grid(0, 200, 1));
    scene->pen->replaceChild(cloud->sep, dense.sep);
    std::mt19937 rng(99);
    for (int round = 0; round < 6; round++) {
        std::vector<Pixel> stroke;
        for (int k = 0; k < 40; k++)
            stroke.push_back({int(rng() % 200), int(rng() % 200)});
        std::multiset<int> results[2];
        for (int useraster = 0; useraster < 2; useraster++) {
            scene->pen->pimpl->useraster = useraster;
            log.seen.clear();
            strokeOut(stroke);
            results[useraster] = log.indicesOf(dense.points);
        }
        EXPECT_EQ(results[0], results[1]) << "round " << round;
    }
}

TEST_F(PenSelection, NonzeroFilterSelectsTheShapeAfterItsFirstPoint)
{
    PointCloud other(grid(100, 200, 10));
    scene->pen->addChild(other.sep);
    PointCloud outside({{5, 5}, {190, 10}});
    scene->pen->addChild(outside.sep);
    log.answer = 1;
    strokeOut(squareStroke);
    EXPECT_EQ(log.indicesOf(cloud->points).size(), 1u);
    EXPECT_EQ(log.indicesOf(other.points).size(), 1u);
    EXPECT_TRUE(log.indicesOf(outside.points).empty());
    ASSERT_EQ(scene->pen->getNumSelected(), 2);
    EXPECT_EQ(scene->pen->getPath(0)->getTail(), cloud->points);
    EXPECT_EQ(scene->pen->getPath(1)->getTail(), other.points);
    EXPECT_EQ(scene->pen->getPath(0)->getHead(), scene->pen);
    EXPECT_EQ(scene->pen->getSelectionPathList().getLength(), 0);
}

TEST_F(PenSelection, WithoutFilterOnePointInsideSelectsUnderPart)
{
    scene->pen->setPointFilterCallback(nullptr, nullptr);
    PointCloud outside({{5, 5}, {190, 10}});
    scene->pen->addChild(outside.sep);
    strokeOut(squareStroke);
    ASSERT_EQ(scene->pen->getNumSelected(), 1);
    EXPECT_EQ(scene->pen->getPath(0)->getTail(), cloud->points);
}

TEST_F(PenSelection, FullNeedsEveryPrimitiveInsideAndAtLeastOne)
{
    scene->pen->setPointFilterCallback(nullptr, nullptr);
    scene->pen->lassoPolicy = SoPenSelection::FULL;
    PointCloud inner({{60, 60}, {140, 140}, {100, 70}});
    PointCloud none({});
    scene->pen->addChild(inner.sep);
    scene->pen->addChild(none.sep);
    none.points->numPoints = 0;
    strokeOut(squareStroke);
    ASSERT_EQ(scene->pen->getNumSelected(), 1);
    EXPECT_EQ(scene->pen->getPath(0)->getTail(), inner.points);
}

TEST_F(PenSelection, ShiftKeepsEarlierSelectionsAndToggles)
{
    scene->pen->setPointFilterCallback(nullptr, nullptr);
    cloud->sep->removeAllChildren();
    PointCloud left({{100, 100}});
    PointCloud right({{180, 180}});
    scene->pen->addChild(left.sep);
    scene->pen->addChild(right.sep);
    strokeOut(squareStroke);
    ASSERT_EQ(scene->pen->getNumSelected(), 1);
    strokeOut({{170, 170}, {195, 170}, {195, 195}, {170, 195}}, true);
    EXPECT_EQ(scene->pen->getNumSelected(), 2) << "shift adds to the selection";
    strokeOut(squareStroke, true);
    ASSERT_EQ(scene->pen->getNumSelected(), 1) << "shift toggles a selected shape off";
    EXPECT_EQ(scene->pen->getPath(0)->getTail(), right.points);
    strokeOut(squareStroke);
    ASSERT_EQ(scene->pen->getNumSelected(), 1) << "without shift the selection starts afresh";
    EXPECT_EQ(scene->pen->getPath(0)->getTail(), left.points);
}

TEST_F(PenSelection, UnpickableShapesAreSkipped)
{
    SoSeparator* sep = new SoSeparator;
    SoPickStyle* style = new SoPickStyle;
    style->style = SoPickStyle::UNPICKABLE;
    PointCloud ghost(grid(60, 140, 20));
    sep->addChild(style);
    sep->addChild(ghost.sep);
    scene->pen->addChild(sep);
    PointCloud after({{100, 100}});
    scene->pen->addChild(after.sep);
    strokeOut(squareStroke);
    EXPECT_TRUE(log.indicesOf(ghost.points).empty());
    EXPECT_EQ(log.indicesOf(after.points).size(), 1u) << "only the separated shape is unpickable";
    EXPECT_EQ(asSet(log.indicesOf(cloud->points)), cloud->where(inSquare));

    log.answer = 1;
    log.seen.clear();
    strokeOut(squareStroke);
    for (int i = 0; i < scene->pen->getNumSelected(); i++)
        EXPECT_NE(scene->pen->getPath(i)->getTail(), ghost.points);
}

// One shape of one primitive, on the given pixels.
SoShape* addPrimitive(SoGroup* parent, SoShape* shape, const std::vector<Pixel>& px)
{
    SoSeparator* sep = new SoSeparator;
    SoCoordinate3* c = new SoCoordinate3;
    for (size_t i = 0; i < px.size(); i++)
        c->point.set1Value(int(i), worldAt(px[i].x, px[i].y));
    sep->addChild(c);
    sep->addChild(shape);
    parent->addChild(sep);
    return shape;
}

struct ShapeFilters {
    std::vector<const SoNode*> offered;
    int answer = 0;
    static int triangle(void* d, SoCallbackAction* a, const SoPrimitiveVertex*, const SoPrimitiveVertex*,
                        const SoPrimitiveVertex*)
    {
        return static_cast<ShapeFilters*>(d)->note(a);
    }
    static int line(void* d, SoCallbackAction* a, const SoPrimitiveVertex*, const SoPrimitiveVertex*)
    {
        return static_cast<ShapeFilters*>(d)->note(a);
    }
    int note(SoCallbackAction* a)
    {
        offered.push_back(a->getCurPath()->getTail());
        return answer;
    }
};

TEST_F(PenSelection, TrianglesAndLinesUnderEachPolicyAndKind)
{
    cloud->sep->removeAllChildren();
    SoPenSelection* pen = scene->pen;
    const SoNode* triInside = addPrimitive(pen, new SoFaceSet, {{60, 60}, {100, 60}, {80, 100}});
    const SoNode* triStraddling = addPrimitive(pen, new SoFaceSet, {{120, 120}, {180, 120}, {150, 180}});
    addPrimitive(pen, new SoFaceSet, {{160, 20}, {190, 20}, {175, 40}});
    const SoNode* triAround = addPrimitive(pen, new SoFaceSet, {{0, 0}, {199, 0}, {100, 199}});
    const SoNode* lineInside = addPrimitive(pen, new SoLineSet, {{60, 60}, {140, 140}});
    const SoNode* lineThrough = addPrimitive(pen, new SoLineSet, {{20, 100}, {180, 100}});
    addPrimitive(pen, new SoLineSet, {{160, 160}, {190, 190}});
    using Nodes = std::vector<const SoNode*>;
    const Nodes partHits = {triInside, triStraddling, triAround, lineInside, lineThrough};
    const Nodes fullHits = {triInside, lineInside};

    enum Filter { NO_FILTER, ANSWER_0, ANSWER_1 };
    struct Case {
        const char* name;
        int type, policy;
        Filter filter;
        Nodes offered, selected;
    };
    const std::vector<Case> cases = {
        {"lasso, part, filter 0", SoPenSelection::LASSO, SoPenSelection::PART, ANSWER_0, partHits, {}},
        {"lasso, part, filter 1", SoPenSelection::LASSO, SoPenSelection::PART, ANSWER_1, partHits, partHits},
        {"lasso, part, no filter", SoPenSelection::LASSO, SoPenSelection::PART, NO_FILTER, {}, partHits},
        {"lasso, full, no filter", SoPenSelection::LASSO, SoPenSelection::FULL, NO_FILTER, {}, fullHits},
        {"lasso, full, filter 0", SoPenSelection::LASSO, SoPenSelection::FULL, ANSWER_0, fullHits, fullHits},
        {"rectangle, part, no filter", SoPenSelection::RECTANGLE, SoPenSelection::PART, NO_FILTER, {}, partHits},
        {"rectangle, full, filter 1", SoPenSelection::RECTANGLE, SoPenSelection::FULL, ANSWER_1, fullHits,
         fullHits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeFilters filters;
        filters.answer = c.filter == ANSWER_1 ? 1 : 0;
        const bool set = c.filter != NO_FILTER;
        pen->setTriangleFilterCallback(set ? ShapeFilters::triangle : nullptr, &filters);
        pen->setLineSegmentFilterCallback(set ? ShapeFilters::line : nullptr, &filters);
        pen->lassoType = c.type;
        pen->lassoPolicy = c.policy;
        testsupport::Capture quiet(1);
        if (c.type == SoPenSelection::LASSO) {
            scene->stroke(squareStroke);
        } else {
            scene->press(50, 50);
            scene->release(150, 150);
        }
        quiet.finish();
        EXPECT_EQ(filters.offered, c.offered);
        Nodes selected;
        for (int i = 0; i < pen->getNumSelected(); i++)
            selected.push_back(pen->getPath(i)->getTail());
        EXPECT_EQ(selected, c.selected);
        EXPECT_TRUE(log.seen.empty());
    }
}

TEST_F(PenSelection, FullRejectsPrimitivesCrossingAConcaveLasso)
{
    cloud->sep->removeAllChildren();
    SoPenSelection* pen = scene->pen;
    pen->setPointFilterCallback(nullptr, nullptr);
    pen->lassoPolicy = SoPenSelection::FULL;
    // Corners in both arms of a U, edges across its notch.
    addPrimitive(pen, new SoFaceSet, {{40, 150}, {160, 150}, {100, 40}});
    addPrimitive(pen, new SoLineSet, {{40, 150}, {160, 150}});
    const SoNode* triArm = addPrimitive(pen, new SoFaceSet, {{30, 100}, {60, 100}, {45, 150}});
    const SoNode* lineBase = addPrimitive(pen, new SoLineSet, {{30, 30}, {170, 40}});
    strokeOut({{20, 20}, {180, 20}, {180, 180}, {130, 180}, {130, 60}, {70, 60}, {70, 180}, {20, 180}});
    std::vector<const SoNode*> selected;
    for (int i = 0; i < pen->getNumSelected(); i++)
        selected.push_back(pen->getPath(i)->getTail());
    EXPECT_EQ(selected, (std::vector<const SoNode*>{triArm, lineBase}));
}

TEST_F(PenSelection, BoundingBoxPoliciesTestNoPrimitives)
{
    PointCloud inner({{60, 60}, {140, 140}});
    PointCloud straddling({{100, 100}, {180, 120}});
    PointCloud beyond({{170, 20}, {190, 40}});
    for (PointCloud* c : {&inner, &straddling, &beyond})
        scene->pen->addChild(c->sep);
    cloud->sep->removeAllChildren();
    struct Case {
        int policy;
        std::vector<const SoNode*> selected;
    };
    const std::vector<Case> cases = {
        {SoPenSelection::FULL_BBOX, {inner.points}},
        {SoPenSelection::PART_BBOX, {inner.points, straddling.points}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        scene->pen->lassoPolicy = c.policy;
        log.answer = 1;
        strokeOut(squareStroke);
        EXPECT_TRUE(log.seen.empty()) << "no primitive filter runs under the box policies";
        std::vector<const SoNode*> got;
        for (int i = 0; i < scene->pen->getNumSelected(); i++)
            got.push_back(scene->pen->getPath(i)->getTail());
        EXPECT_EQ(got, c.selected);
    }
}

TEST_F(PenSelection, BoundingBoxPoliciesWithARectangle)
{
    scene->pen->lassoType = SoPenSelection::RECTANGLE;
    PointCloud inner({{60, 60}, {140, 140}});
    PointCloud straddling({{100, 100}, {180, 100}});
    for (PointCloud* c : {&inner, &straddling})
        scene->pen->addChild(c->sep);
    cloud->sep->removeAllChildren();
    const std::vector<std::pair<int, int>> cases = {{SoPenSelection::FULL_BBOX, 1}, {SoPenSelection::PART_BBOX, 2}};
    for (const auto& c : cases) {
        scene->pen->lassoPolicy = c.first;
        testsupport::Capture quiet(1);
        scene->press(50, 50);
        scene->move(150, 150);
        scene->release(150, 150);
        quiet.finish();
        EXPECT_EQ(scene->pen->getNumSelected(), c.second) << "policy " << c.first;
    }
}

TEST_F(PenSelection, RectangleDragClampsToTheWindow)
{
    scene->pen->lassoType = SoPenSelection::RECTANGLE;
    EXPECT_FALSE(scene->move(10, 10)) << "no drag running";
    EXPECT_FALSE(scene->finish(10, 10));

    EXPECT_TRUE(scene->press(-20, 30));
    EXPECT_EQ(scene->mode(), Mode::RECTANGLE);
    ASSERT_EQ(scene->coords().getLength(), 2);
    EXPECT_EQ(scene->coords()[0], SbVec2s(0, 30));
    EXPECT_TRUE(scene->pen->pimpl->runningselection.timer->isScheduled());

    EXPECT_TRUE(scene->move(250, -10));
    ASSERT_EQ(scene->coords().getLength(), 2);
    EXPECT_EQ(scene->coords()[1], SbVec2s(200, 0));
    EXPECT_FALSE(scene->finish(100, 100)) << "button 2 does not end a rectangle";
    EXPECT_EQ(scene->coords()[1], SbVec2s(100, 100)) << "but the corner follows it";
    EXPECT_EQ(calls.start, 0);

    testsupport::Capture out(1);
    EXPECT_TRUE(scene->release(150, 120));
    const std::string printed = out.finish();
    EXPECT_EQ(printed, "length before trim: 4\npts: 150 120\npts: 0 120\nnone trimmed\nncords: 4\n");
    EXPECT_EQ(scene->mode(), Mode::NONE);
    EXPECT_FALSE(scene->pen->pimpl->runningselection.timer->isScheduled());
    EXPECT_EQ(calls.start, 1);
    EXPECT_EQ(calls.finish, 1);
    EXPECT_EQ(asSet(log.indicesOf(cloud->points)),
              cloud->where([](int x, int y) { return x >= 0 && x < 150 && y >= 30 && y < 120; }));
    EXPECT_EQ(log.seen.size(), asSet(log.indicesOf(cloud->points)).size());
}

TEST_F(PenSelection, RectangleReleasedOutsideTheWindow)
{
    scene->pen->lassoType = SoPenSelection::RECTANGLE;
    testsupport::Capture quiet(1);
    scene->press(120, 130);
    scene->release(400, 300);
    quiet.finish();
    EXPECT_EQ(asSet(log.indicesOf(cloud->points)),
              cloud->where([](int x, int y) { return x >= 120 && x < 200 && y >= 130 && y < 200; }));
}

TEST_F(PenSelection, EndAbandonsARectangle)
{
    scene->pen->lassoType = SoPenSelection::RECTANGLE;
    scene->press(20, 20);
    scene->move(120, 120);
    EXPECT_TRUE(scene->key(SoKeyboardEvent::END, SoButtonEvent::DOWN));
    EXPECT_FALSE(scene->release(120, 120));
    EXPECT_EQ(calls.start, 0);
    EXPECT_TRUE(log.seen.empty());
}

TEST_F(PenSelection, NoLassoFallsBackToClickSelection)
{
    scene->pen->lassoType = SoPenSelection::NOLASSO;
    EXPECT_FALSE(scene->move(100, 100));
    scene->press(100, 100);
    scene->move(150, 150);
    scene->finish(150, 150);
    scene->release(100, 100);
    EXPECT_EQ(scene->mode(), Mode::NONE);
    EXPECT_TRUE(log.seen.empty());
    // The stock click selection picked the point under the click.
    ASSERT_EQ(scene->pen->getNumSelected(), 1);
    EXPECT_EQ(scene->pen->getPath(0)->getTail(), cloud->points);
}

struct LassoFilterLog {
    std::vector<const SoNode*> asked;
    enum { SAME, NONE, PARENT } answer = SAME;
    SoPath* returned = nullptr;
    int refsWhileSelecting = -1;
    static SoPath* filter(void* data, const SoPath* path)
    {
        LassoFilterLog* self = static_cast<LassoFilterLog*>(data);
        self->asked.push_back(path->getTail());
        switch (self->answer) {
        case NONE:
            return nullptr;
        case PARENT:
            return self->returned = path->copy(0, path->getLength() - 1);
        default:
            return const_cast<SoPath*>(path);
        }
    }
};

TEST_F(PenSelection, LassoFilterDecidesWhatIsSelected)
{
    log.answer = 1;
    LassoFilterLog filter;
    scene->pen->setLassoFilterCallback(LassoFilterLog::filter, &filter, 0);

    filter.answer = LassoFilterLog::NONE;
    strokeOut(squareStroke);
    EXPECT_EQ(filter.asked, std::vector<const SoNode*>{cloud->points});
    EXPECT_EQ(scene->pen->getNumSelected(), 0);

    filter.answer = LassoFilterLog::SAME;
    strokeOut(squareStroke);
    ASSERT_EQ(scene->pen->getNumSelected(), 1);
    EXPECT_EQ(scene->pen->getPath(0)->getTail(), cloud->points);

    // A path of the filter's own making is held while it is selected.
    filter.answer = LassoFilterLog::PARENT;
    struct OnSelect {
        static void cb(void* data, SoPath*)
        {
            LassoFilterLog* f = static_cast<LassoFilterLog*>(data);
            f->refsWhileSelecting = f->returned ? f->returned->getRefCount() : -1;
        }
    };
    scene->pen->addSelectionCallback(OnSelect::cb, &filter);
    strokeOut(squareStroke);
    ASSERT_EQ(scene->pen->getNumSelected(), 1);
    EXPECT_EQ(scene->pen->getPath(0)->getTail(), cloud->sep);
    EXPECT_EQ(filter.refsWhileSelecting, 1);
}

TEST_F(PenSelection, LassoFilterOnlyIfSelectableSkipsPathsOutsideThePen)
{
    // A shape beside the pen is tested too, since the whole scene is.
    PointCloud beside({{100, 100}});
    scene->root->addChild(beside.sep);
    log.answer = 1;
    LassoFilterLog filter;
    const std::vector<std::pair<int, std::vector<const SoNode*>>> cases = {
        {1, {cloud->points}},
        {0, {cloud->points, beside.points}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        filter.asked.clear();
        log.seen.clear();
        scene->pen->setLassoFilterCallback(LassoFilterLog::filter, &filter, c.first);
        strokeOut(squareStroke);
        EXPECT_EQ(filter.asked, c.second);
        EXPECT_EQ(log.indicesOf(beside.points).size(), 1u);
        ASSERT_EQ(scene->pen->getNumSelected(), 1) << "a path outside the pen cannot be selected";
        EXPECT_EQ(scene->pen->getPath(0)->getTail(), cloud->points);
    }
}

TEST_F(PenSelection, VisibleShapesModeIsTestedLikeAllShapes)
{
    scene->pen->lassoMode = SoPenSelection::VISIBLE_SHAPES;
    strokeOut(squareStroke);
    EXPECT_EQ(asSet(log.indicesOf(cloud->points)), cloud->where(inSquare));
}

struct CullProbe {
    std::vector<SbBox3f> boxes;
    std::vector<bool> culled;
    static SoCallbackAction::Response probe(void* data, SoCallbackAction* action, const SoNode*)
    {
        CullProbe* self = static_cast<CullProbe*>(data);
        for (const SbBox3f& b : self->boxes)
            self->culled.push_back(SoCullElement::cullTest(action->getState(), b));
        return SoCallbackAction::CONTINUE;
    }
};

TEST_F(PenSelection, CameraNarrowsCullingToTheLassoBox)
{
    CullProbe probe;
    const auto boxAt = [](int px, int py) {
        const SbVec3f c = worldAt(px, py);
        return SbBox3f(c - SbVec3f(0.01f, 0.01f, 0.01f), c + SbVec3f(0.01f, 0.01f, 0.01f));
    };
    // Inside the lasso's box, then around it: above, left, right, below, and
    // inside the window's box but beyond the lasso's on each side.
    probe.boxes = {boxAt(150, 40), boxAt(150, 150), boxAt(40, 40), boxAt(190, 40), boxAt(150, 10),
                   boxAt(150, 90), boxAt(105, 40), boxAt(125, 40), boxAt(175, 55)};
    scene->pen->addChild(new SoInfo);
    scene->pen->pimpl->cbaction->addPreCallback(SoInfo::getClassTypeId(), CullProbe::probe, &probe);
    strokeOut({{120, 20}, {180, 20}, {180, 60}, {120, 60}});
    EXPECT_EQ(probe.culled, (std::vector<bool>{false, true, true, true, true, true, true, false, false}));
}

TEST_F(PenSelection, TimerRotatesTheDashesWhileAnimated)
{
    SoExtSelectionQ* q = scene->pen->pimpl;
    struct Case {
        unsigned short before, after;
    };
    for (const Case& c : std::vector<Case>{{0xF0F0, 0xE1E1}, {0x8001, 0x0003}, {0x0001, 0x0002}}) {
        q->lassopattern = c.before;
        SoExtSelectionQ::timercallback(scene->pen, q->runningselection.timer);
        EXPECT_EQ(q->lassopattern, c.after);
    }
    scene->pen->animateOverlayLasso(0);
    q->lassopattern = 0xF0F0;
    SoExtSelectionQ::timercallback(scene->pen, q->runningselection.timer);
    EXPECT_EQ(q->lassopattern, 0xF0F0);
    SoExtSelectionQ::timercallback(nullptr, q->runningselection.timer);
}

TEST_F(PenSelection, HandledEventsDoNotReachThePen)
{
    // A child that takes every event keeps the pen from starting.
    struct Taker {
        static void cb(void*, SoEventCallback* node) { node->setHandled(); }
    };
    SoEventCallback* taker = new SoEventCallback;
    taker->addEventCallback(SoEvent::getClassTypeId(), Taker::cb, nullptr);
    scene->pen->insertChild(taker, 0);
    EXPECT_TRUE(scene->press(50, 50));
    EXPECT_EQ(scene->mode(), Mode::NONE);
}

}  // namespace
