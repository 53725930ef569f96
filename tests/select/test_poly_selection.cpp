// The polygon and rectangle node against the library's stock lasso node as
// the oracle: the same events give the same handled flags, the same
// callbacks, the same points offered to the filter and the same selections.
#include "nodes/SoIndexedNew.h"
#include "screen/ScreenIndex.h"
#include "select/SoPolySelection.h"
#include "tests/support/clouds.h"
#include "tests/support/pointset.h"
#include "tests/support/testsupport.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoExtSelection.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTranslation.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::randomCloud;

// One scripted event: 'd' press button 1, 'u' release it, '2' press button
// 2, 'm' motion, 'e' the End key.
struct Ev {
    // play() tests for 'm' and 'e' first and treats the rest as mouse buttons, so a letter it does
    // not know plays as a press of button 1. x and y are viewport pixels and may lie outside the
    // window.
    char kind;
    short x, y;
};

// What one scene's node reported. The static functions get the Log back through the user data
// pointer, so the Log has to stay at one address for as long as the node may call them.
struct Log {
    std::vector<int> offered;
    int starts = 0, finishes = 0;
    // Returned by filter() on each call. It is read at call time, so a test may set it after the
    // Scene is built but before play().
    int answer = 0;
    static int filter(void* data, SoCallbackAction*, const SoPrimitiveVertex* v)
    {
        auto* log = static_cast<Log*>(data);
        const auto* d = static_cast<const SoPointDetail*>(v->getDetail());
        // A vertex without a detail is logged as -1 rather than skipped, so the two nodes still
        // have to agree on how often the filter was called.
        log->offered.push_back(d ? d->getCoordinateIndex() : -1);
        return log->answer;
    }
    static void start(void* data, SoSelection*) { ++static_cast<Log*>(data)->starts; }
    static void finish(void* data, SoSelection*) { ++static_cast<Log*>(data)->finishes; }
};

// The same scene under either node: camera, the node, a scan point set and
// a cube below it.
struct Scene {
    SbViewportRegion vp{240, 200};
    SoSeparator* root;
    SoSelection* node;
    Log log;

    // selectionNode has to be freshly made: the constructor fills it with children and registers
    // callbacks on it. type and policy are SoExtSelection's numbers and are handed to either node,
    // so the two classes' enumerations have to agree.
    Scene(SoSelection* selectionNode, const std::vector<SbVec3f>& pts, const SbVec3f& eye, int type, int policy,
          bool filter)
        : node(selectionNode)
    {
        root = new SoSeparator;
        // Without this reference the first action applied to root would take its count from 0 to 1
        // and back, and so delete the scene.
        root->ref();
        auto* cam = new SoPerspectiveCamera;
        cam->position = eye;
        // pointAt() works out the orientation from the current position, so the position has to be
        // set before it.
        cam->pointAt(SbVec3f(0, 0, 0));
        cam->nearDistance = 0.5f;
        cam->farDistance = 50.0f;
        root->addChild(cam);
        root->addChild(node);
        auto* scan = new SoSeparator;
        auto* binding = new SoMaterialBinding;
        binding->value = SoMaterialBinding::PER_VERTEX_INDEXED;
        auto* coords = new SoCoordinate3;
        coords->point.setValues(0, static_cast<int>(pts.size()), pts.data());
        auto* points = new SoIndexedNew;
        testsupport::fillPointSet(points, static_cast<int>(pts.size()), [](int) { return 0; },
                                  [](int) { return true; });
        scan->addChild(binding);
        scan->addChild(coords);
        scan->addChild(points);
        node->addChild(scan);
        auto* box = new SoSeparator;
        auto* move = new SoTranslation;
        // The default cube has edges of 2, so it spans x 1 to 3, y -2 to 0 and z 0 to 2. That puts
        // it inside the cloud of half side 5 and gives the lasso a shape that is not made of
        // points.
        move->translation.setValue(2, -1, 1);
        box->addChild(move);
        box->addChild(new SoCube);
        node->addChild(box);
        // The cast tells the two nodes apart. The else branch casts without a check, so a third
        // kind of node must not be passed in.
        if (auto* stock = dynamic_cast<SoExtSelection*>(node)) {
            stock->lassoType = type;
            stock->lassoPolicy = policy;
            // Hidden shapes count too, so the outcome does not hang on which shape covers which.
            stock->lassoMode = SoExtSelection::ALL_SHAPES;
            if (filter)
                stock->setPointFilterCallback(Log::filter, &log);
        } else {
            auto* own = static_cast<SoPolySelection*>(node);
            own->lassoType = type;
            own->lassoPolicy = policy;
            own->lassoMode = SoPolySelection::ALL_SHAPES;
            if (filter)
                own->setPointFilterCallback(Log::filter, &log);
        }
        node->addStartCallback(Log::start, &log);
        node->addFinishCallback(Log::finish, &log);
    }
    ~Scene() { root->unref(); }
    // The node's callbacks hold the address of log, and the destructor gives back one reference to
    // root. A copy would share the callbacks of the first scene and drop that reference twice.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Sends the events; the handled flag of each, as a string of 0 and 1.
    std::string play(const std::vector<Ev>& events)
    {
        std::string handled;
        // The clock restarts in every call and moves on 0.2 s per event, so two scenes given the
        // same script see the same times: 100.2, 100.4 and so on.
        double t = 100;
        for (const Ev& e : events) {
            // ev points at one of the three objects below, which are declared outside the branches
            // so that they outlive the action.
            SoEvent* ev;
            SoMouseButtonEvent mb;
            SoLocation2Event motion;
            SoKeyboardEvent key;
            if (e.kind == 'm') {
                ev = &motion;
            } else if (e.kind == 'e') {
                key.setKey(SoKeyboardEvent::END);
                key.setState(SoButtonEvent::DOWN);
                ev = &key;
            } else {
                mb.setButton(e.kind == '2' ? SoMouseButtonEvent::BUTTON2 : SoMouseButtonEvent::BUTTON1);
                mb.setState(e.kind == 'u' ? SoButtonEvent::UP : SoButtonEvent::DOWN);
                ev = &mb;
            }
            ev->setPosition(SbVec2s(e.x, e.y));
            ev->setTime(SbTime(t += 0.2));
            // A new action for each event starts out unhandled, so a flag cannot carry over from
            // the event before.
            SoHandleEventAction action(vp);
            action.setEvent(ev);
            action.apply(root);
            handled += action.isHandled() ? '1' : '0';
        }
        return handled;
    }
};

// A polygon of corners clicked one by one, with motion between the clicks,
// closed by a click again on the last corner (or by button 2).
std::vector<Ev> clickedPolygon(const std::vector<SbVec2s>& corners, bool buttonTwo = false)
{
    // corners must not be empty, since the closing click reads corners.back(). Closed by a click,
    // the first corner gives 2 events, each later one 4 and the close 3: four corners make 2 + 12
    // + 3 = 17.
    std::vector<Ev> out;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const SbVec2s c = corners[i];
        if (i > 0) {
            const SbVec2s prev = corners[i - 1];
            // Halfway along the edge: from (40, 30) to (200, 40) the pointer passes (120, 35)
            // before it reaches the corner.
            out.push_back({'m', short((prev[0] + c[0]) / 2), short((prev[1] + c[1]) / 2)});
            out.push_back({'m', c[0], c[1]});
        }
        // Here the last corner is never clicked with button 1; the press of button 2 lands on it
        // instead. The motion 5 pixels further on shows whether the node still takes events after
        // the finish.
        if (buttonTwo && i + 1 == corners.size()) {
            out.push_back({'2', c[0], c[1]});
            out.push_back({'m', short(c[0] + 5), c[1]});
            return out;
        }
        out.push_back({'d', c[0], c[1]});
        out.push_back({'u', c[0], c[1]});
    }
    out.push_back({'d', corners.back()[0], corners.back()[1]});
    out.push_back({'u', corners.back()[0], corners.back()[1]});
    // Motion after the close: its handled flag shows whether the node has let go of the pointer.
    out.push_back({'m', 3, 3});
    return out;
}

// A polygon whose closing click lands off its last corner by (dx, dy),
// then, should that have made a new corner, button 2 to finish.
std::vector<Ev> shakyClose(const std::vector<SbVec2s>& corners, short dx, short dy)
{
    std::vector<Ev> out = clickedPolygon(corners);
    // Drops the last three events of clickedPolygon(), the closing press, release and motion, to
    // make room for the shifted click. This relies on the click-closed form, which always ends
    // with those three.
    out.resize(out.size() - 3);
    const SbVec2s last = corners.back();
    out.push_back({'d', short(last[0] + dx), short(last[1] + dy)});
    out.push_back({'u', short(last[0] + dx), short(last[1] + dy)});
    // If the shifted click closed the polygon, this motion and press reach an idle node; if not,
    // they add an edge and finish. For a last corner at (190, 170) they land on (230, 140).
    out.push_back({'m', short(last[0] + 40), short(last[1] - 30)});
    out.push_back({'2', short(last[0] + 40), short(last[1] - 30)});
    out.push_back({'m', 3, 3});
    return out;
}

// The generator is seeded afresh in every call, so each case of one type replays the same scripts.
// The random ranges overshoot the 240 x 200 viewport by 10 pixels on each side.
std::vector<std::vector<Ev>> scripts(int type)
{
    std::vector<std::vector<Ev>> out;
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> ux(-10, 250), uy(-10, 210);
    if (type == SoExtSelection::LASSO) {
        out.push_back(clickedPolygon({SbVec2s(40, 30), SbVec2s(200, 40), SbVec2s(190, 170), SbVec2s(60, 150)}));
        // Edges one and three cross at (115, 100), so this bow tie compares how the nodes treat a
        // polygon that cuts itself.
        out.push_back(clickedPolygon({SbVec2s(30, 30), SbVec2s(200, 170), SbVec2s(200, 30), SbVec2s(30, 170)}));
        out.push_back(clickedPolygon({SbVec2s(20, 100), SbVec2s(220, 60), SbVec2s(120, 190)}, true));
        // A single corner clicked twice: a polygon without area.
        out.push_back(clickedPolygon({SbVec2s(100, 100)}));
        // A shaky double click: within 2 pixels (|dx| + |dy|) it closes.
        for (const auto& [dx, dy] : {std::pair<short, short>{1, 1}, {2, 0}, {0, -2}, {-1, 1}, {-1, 0}, {2, 1},
                                     {3, 0}, {-2, -1}, {0, 3}})
            out.push_back(shakyClose({SbVec2s(40, 30), SbVec2s(200, 40), SbVec2s(190, 170)}, dx, dy));
        // Gives 3, 5, 7, 9, 11 and 13 corners; those with 5, 9 and 13 are finished by button 2.
        for (int k = 0; k < 6; ++k) {
            std::vector<SbVec2s> corners;
            for (int c = 0; c < 3 + k * 2; ++c)
                corners.emplace_back(short(ux(rng)), short(uy(rng)));
            out.push_back(clickedPolygon(corners, k % 2 == 1));
        }
        // Abandoned with End, then a fresh polygon; a press of button 2
        // with nothing running; motion after the end.
        std::vector<Ev> abandoned = {{'d', 50, 50}, {'u', 50, 50}, {'m', 150, 50}, {'e', 150, 50}, {'m', 100, 100},
                                     {'2', 100, 100}};
        // Appended to the same script, so it runs on the same node and shows whether the abandoned
        // polygon left anything behind.
        const std::vector<Ev> then = clickedPolygon({SbVec2s(60, 60), SbVec2s(180, 70), SbVec2s(120, 160)});
        abandoned.insert(abandoned.end(), then.begin(), then.end());
        out.push_back(abandoned);
    } else {
        out.push_back({{'d', 40, 30}, {'m', 100, 100}, {'m', 200, 170}, {'u', 200, 170}, {'m', 10, 10}});
        // Dragged towards smaller coordinates, and released at a place no motion event had
        // reported.
        out.push_back({{'d', 200, 170}, {'m', 150, 120}, {'u', 30, 20}});
        // The drag leaves the viewport on the right and at the bottom.
        out.push_back({{'d', 50, 50}, {'m', 300, -40}, {'u', 310, -30}});
        // A press and release on one pixel, a rectangle without extent.
        out.push_back({{'d', 80, 80}, {'u', 80, 80}});
        // End arrives in mid-drag, so the release after it belongs to no rectangle; then a fresh
        // drag follows on the same node.
        out.push_back({{'d', 30, 30}, {'m', 150, 150}, {'e', 150, 150}, {'u', 150, 150}, {'d', 60, 40},
                       {'m', 90, 190}, {'u', 90, 190}});
        for (int k = 0; k < 5; ++k) {
            const short x0 = short(ux(rng)), y0 = short(uy(rng)), x1 = short(ux(rng)), y1 = short(uy(rng));
            out.push_back({{'d', x0, y0}, {'m', short((x0 + x1) / 2), y1}, {'m', x1, y1}, {'u', x1, y1}});
        }
    }
    return out;
}

class PolySelection : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The order matters: the database comes first, then SoInteraction, which registers
        // SoSelection, and only then the node classes built on them.
        SoDB::init();
        SoInteraction::init();
        SoPolySelection::initClass();
        // Another suite in the same program may have registered this class already, and it must
        // not be registered twice.
        if (SoIndexedNew::getClassTypeId() == SoType::badType())
            SoIndexedNew::initClass();
    }
};

TEST_F(PolySelection, RegisteredWithTheStockNodesDefaults)
{
    EXPECT_EQ(SoType::fromName("SoPolySelection"), SoPolySelection::getClassTypeId());
    EXPECT_EQ(SoPolySelection::getClassTypeId().getParent(), SoPenSelection::getClassTypeId());
    // Both nodes are built while output is being captured, so a message from either constructor
    // fails the test.
    testsupport::Capture out(1);
    auto* own = new SoPolySelection;
    own->ref();
    auto* stock = new SoExtSelection;
    stock->ref();
    EXPECT_EQ(out.finish(), "") << "nothing printed";
    EXPECT_EQ(own->lassoType.getValue(), stock->lassoType.getValue());
    EXPECT_EQ(own->lassoPolicy.getValue(), stock->lassoPolicy.getValue());
    EXPECT_EQ(own->lassoMode.getValue(), stock->lassoMode.getValue());
    EXPECT_EQ(own->policy.getValue(), stock->policy.getValue());
    EXPECT_EQ(own->getLassoColor(), stock->getLassoColor());
    EXPECT_EQ(own->getLassoWidth(), stock->getLassoWidth());
    EXPECT_EQ(own->getOverlayLassoPattern(), stock->getOverlayLassoPattern());
    EXPECT_EQ(own->isOverlayLassoAnimated(), stock->isOverlayLassoAnimated());
    own->unref();
    stock->unref();
}

TEST_F(PolySelection, SameEventsGiveWhatTheStockNodeGives)
{
    const std::vector<SbVec3f> cloud = randomCloud(20000, 5.0f, 31);
    struct Case {
        int type, policy;
        bool filter;
        int answer;
    };
    // The case answering 1 checks that a non-zero answer from the filter has the same effect in
    // both nodes. The cases without a filter rest on the flags, the start and finish counts and
    // the number selected.
    const std::vector<Case> cases = {
        {SoExtSelection::LASSO, SoExtSelection::PART, true, 0},
        {SoExtSelection::RECTANGLE, SoExtSelection::PART, true, 0},
        {SoExtSelection::LASSO, SoExtSelection::PART, true, 1},
        {SoExtSelection::LASSO, SoExtSelection::PART, false, 0},
        {SoExtSelection::RECTANGLE, SoExtSelection::FULL, false, 0},
        {SoExtSelection::LASSO, SoExtSelection::PART_BBOX, false, 0},
        {SoExtSelection::RECTANGLE, SoExtSelection::FULL_BBOX, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " policy " << c.policy << " filter " << c.filter
                                        << " answering " << c.answer);
        int offered = 0;
        for (const std::vector<Ev>& script : scripts(c.type)) {
            SCOPED_TRACE(testing::Message() << "script of " << script.size() << " events");
            // Both scenes are new for each script, so no selection or half-drawn lasso carries
            // over from the last one.
            Scene stock(new SoExtSelection, cloud, SbVec3f(1, 2, 16), c.type, c.policy, c.filter);
            Scene own(new SoPolySelection, cloud, SbVec3f(1, 2, 16), c.type, c.policy, c.filter);
            stock.log.answer = own.log.answer = c.answer;
            testsupport::Capture quiet(1);
            // One character per event, so the first difference between the strings points to the
            // event that was treated differently. The logs compared below are filled by these two
            // calls.
            EXPECT_EQ(own.play(script), stock.play(script));
            // Comparing the vectors also compares order and repeats, not just which points were
            // offered.
            EXPECT_EQ(own.log.offered, stock.log.offered);
            EXPECT_EQ(own.log.starts, stock.log.starts);
            EXPECT_EQ(own.log.finishes, stock.log.finishes);
            EXPECT_EQ(own.node->getNumSelected(), stock.node->getNumSelected());
            offered += static_cast<int>(stock.log.offered.size());
        }
        // Guards against an empty success: two nodes that offered nothing would agree as well. The
        // sum runs over all scripts of the case, since a single one may catch few points or none.
        if (c.filter && c.answer == 0) {
            EXPECT_GT(offered, 1000);
        }
    }
}

TEST_F(PolySelection, PointsBehindTheEyeAreLeftOutWhereTheStockNodeTakesThem)
{
    // A camera inside the cloud: the stock node's perspective division
    // mirrors points behind the eye into the polygon.
    const std::vector<SbVec3f> cloud = randomCloud(20000, 5.0f, 8);
    // Well inside the cloud, which reaches 5 units each way, so there are points on both sides of
    // the eye.
    const SbVec3f eye(0.3f, -0.2f, 0.5f);
    for (int type : {int(SoExtSelection::LASSO), int(SoExtSelection::RECTANGLE)}) {
        SCOPED_TRACE(type);
        int behind = 0;
        for (const std::vector<Ev>& script : scripts(type)) {
            Scene stock(new SoExtSelection, cloud, eye, type, SoExtSelection::PART, true);
            Scene own(new SoPolySelection, cloud, eye, type, SoExtSelection::PART, true);
            own.play(script);
            stock.play(script);
            // The stock node's answer without the points behind the eye.
            auto* cam = static_cast<SoCamera*>(stock.root->getChild(0));
            // The volume is rebuilt with the viewport's own aspect ratio, 240 / 200 = 1.2. The
            // camera is child 0 because Scene adds it first.
            SbViewVolume vv = cam->getViewVolume(stock.vp.getViewportAspectRatio());
            SbMatrix affine, proj;
            vv.getMatrices(affine, proj);
            std::vector<int> inFront;
            for (int i : stock.log.offered) {
                // Inventor multiplies row vectors, so the affine part stands on the left and
                // applies first. No transform lies above the scan, which lets the cloud's
                // coordinates serve as world coordinates.
                if (ScreenIndex::projectable(affine * proj, cloud[static_cast<std::size_t>(i)]))
                    inFront.push_back(i);
                else
                    ++behind;
            }
            // inFront keeps the stock node's order, so the order of the calls is compared too.
            EXPECT_EQ(own.log.offered, inFront);
        }
        // Counted over all scripts of the type. Were it zero, the comparison above would pass
        // without touching the difference this test is about.
        EXPECT_GT(behind, 0) << "the stock node does take points behind the eye";
    }
}

}  // namespace
