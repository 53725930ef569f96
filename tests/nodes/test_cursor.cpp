// The brush cursor's event tracking and size, and where its ring around a
// found point falls and how long it stays, without a window.
#include "tests/nodes/nodetest.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/sensors/SoSensorManager.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMotion3Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoEventCallback.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

// Puts the cursor ahead of an event callback under one root, so seenAfter tells whether an event
// got past the cursor. The root owns both nodes, and the one unref in the destructor releases
// them.
class CursorTest : public testing::Test {
protected:
    static void SetUpTestSuite() { nodetest::initNodeClasses(); }

    CursorTest()
    {
        root = new SoSeparator;
        root->ref();
        cursor = new SoCursor;
        after = new SoEventCallback;
        // Registering for the base type SoEvent makes countEvent fire for the derived event types
        // too. The counter is already 0, as member initialisers run before the constructor body.
        after->addEventCallback(SoEvent::getClassTypeId(), countEvent, &seenAfter);
        root->addChild(cursor);
        root->addChild(after);
    }
    ~CursorTest() override { root->unref(); }

    static void countEvent(void* data, SoEventCallback*) { ++*static_cast<int*>(data); }

    // Returns whether the action ended with the event handled.
    bool send(SoEvent& event, SbVec2s where)
    {
        event.setPosition(where);
        // Each event gets a new action, so isHandled speaks of this event alone.
        SoHandleEventAction action(SbViewportRegion(640, 480));
        action.setEvent(&event);
        action.apply(root);
        return action.isHandled();
    }

    SoSeparator* root = nullptr;
    SoCursor* cursor = nullptr;
    SoEventCallback* after = nullptr;
    int seenAfter = 0;
};

TEST_F(CursorTest, FieldsAndRegistration)
{
    EXPECT_EQ(SoType::fromName("SoCursor"), SoCursor::getClassTypeId());
    EXPECT_EQ(SoCursor::getClassTypeId().getParent(), SoNode::getClassTypeId());
    EXPECT_EQ(cursor->pos.getValue(), SbVec2s(0, 0));
    EXPECT_EQ(cursor->rad.getValue(), 0.0f);
    EXPECT_EQ(cursor->getField("pos"), &cursor->pos);
    EXPECT_EQ(cursor->getField("rad"), &cursor->rad);
}

// The other events carry the position (7, 9), which would show in pos if the cursor took it. 3D
// motion is among them because it is motion as well, yet not an SoLocation2Event. The last move
// shows that the cursor still follows after them.
TEST_F(CursorTest, FollowsMotionEventsOnlyAndNeverHandlesThem)
{
    SoLocation2Event move;
    EXPECT_FALSE(send(move, SbVec2s(120, 45)));
    EXPECT_EQ(cursor->pos.getValue(), SbVec2s(120, 45));
    EXPECT_EQ(seenAfter, 1) << "nodes after the cursor still see the motion";

    struct Other {
        std::string name;
        std::unique_ptr<SoEvent> event;
    };
    std::vector<Other> others;
    auto press = std::make_unique<SoMouseButtonEvent>();
    press->setButton(SoMouseButtonEvent::BUTTON1);
    press->setState(SoButtonEvent::DOWN);
    others.push_back({"mouse button", std::move(press)});
    auto key = std::make_unique<SoKeyboardEvent>();
    key->setKey(SoKeyboardEvent::A);
    key->setState(SoButtonEvent::DOWN);
    others.push_back({"key", std::move(key)});
    others.push_back({"3D motion", std::make_unique<SoMotion3Event>()});
    for (auto& o : others) {
        SCOPED_TRACE(o.name);
        const int before = seenAfter;
        EXPECT_FALSE(send(*o.event, SbVec2s(7, 9)));
        EXPECT_EQ(cursor->pos.getValue(), SbVec2s(120, 45));
        EXPECT_EQ(seenAfter, before + 1);
    }

    EXPECT_FALSE(send(move, SbVec2s(3, 400)));
    EXPECT_EQ(cursor->pos.getValue(), SbVec2s(3, 400));
}

// The radius is 0.1 * rad / min(w, h), so swapping the sides changes nothing: 50 in 800 x 600 and
// in 600 x 800 both give 5 / 600.
TEST_F(CursorTest, EyeRadiusScalesWithTheSmallerViewportSide)
{
    struct Case {
        float rad;
        int w, h;
        float want;
    };
    const std::vector<Case> cases = {
        {50, 800, 600, 0.1f * 50 / 600},
        {50, 600, 800, 0.1f * 50 / 600},
        {10, 300, 300, 0.1f * 10 / 300},
        {0, 800, 600, 0.0f},
        {100, 1920, 1080, 0.1f * 100 / 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rad << " in " << c.w << "x" << c.h);
        EXPECT_FLOAT_EQ(SoCursor::eyeRadius(c.rad, c.w, c.h), c.want);
    }
    // A literal value, so that one check does not lean on the formula the table uses.
    EXPECT_NEAR(SoCursor::eyeRadius(50, 800, 600), 0.0083333f, 1e-7f);
}

TEST_F(CursorTest, RingPositionSeenThroughTheScenesCamera)
{
    auto* square = nodetest::squareCamera();
    // A new node starts without a reference; this one keeps the camera alive across the calls
    // until the unref.
    square->ref();
    SbVec2f at;
    // One world unit is 10 pixels in all three viewports and just the centre moves. In 100 x 100,
    // x = 3 gives 50 + 30 = 80 and y = -2 gives 50 - 20 = 30; in 200 x 100, x is 100 + 30 = 130;
    // in 100 x 200, y is 100 - 20 = 80.
    ASSERT_TRUE(SoCursor::windowPosition(SbVec3f(3, -2, 0), square, SbViewportRegion(100, 100), at));
    EXPECT_NEAR(at[0], 80.0f, 1e-3f);
    EXPECT_NEAR(at[1], 30.0f, 1e-3f);
    // A wide viewport shows the camera's height, a tall one its width.
    ASSERT_TRUE(SoCursor::windowPosition(SbVec3f(3, -2, 0), square, SbViewportRegion(200, 100), at));
    EXPECT_NEAR(at[0], 130.0f, 1e-3f);
    EXPECT_NEAR(at[1], 30.0f, 1e-3f);
    ASSERT_TRUE(SoCursor::windowPosition(SbVec3f(3, -2, 0), square, SbViewportRegion(100, 200), at));
    EXPECT_NEAR(at[0], 80.0f, 1e-3f);
    EXPECT_NEAR(at[1], 80.0f, 1e-3f);
    square->unref();

    auto* eye = new SoPerspectiveCamera;
    eye->ref();
    eye->position = SbVec3f(0, 0, 10);
    ASSERT_TRUE(SoCursor::windowPosition(SbVec3f(0, 0, 0), eye, SbViewportRegion(100, 100), at));
    EXPECT_NEAR(at[0], 50.0f, 1e-3f);
    EXPECT_NEAR(at[1], 50.0f, 1e-3f);
    EXPECT_FALSE(SoCursor::windowPosition(SbVec3f(0, 0, 20), eye, SbViewportRegion(100, 100), at))
        << "behind the eye";
    // Without a camera there is nothing to project through, and the call says so by returning
    // false.
    EXPECT_FALSE(SoCursor::windowPosition(SbVec3f(0, 0, 0), nullptr, SbViewportRegion(100, 100), at));
    eye->unref();
}

// The mark goes off through a timer. No event loop runs here, so the test has to work the sensor
// manager's timer queue itself. Afterwards mark keeps its last point, while markCamera is cleared.
TEST_F(CursorTest, RingTurnsItselfOffWhenItsTimeIsUp)
{
    EXPECT_FALSE(cursor->markOn.getValue());
    auto* eye = new SoPerspectiveCamera;
    eye->ref();
    cursor->flashMark(SbVec3f(1, 2, 3), eye, 0.05);
    EXPECT_TRUE(cursor->markOn.getValue());
    EXPECT_TRUE(cursor->markFlashing());
    EXPECT_EQ(cursor->mark.getValue(), SbVec3f(1, 2, 3));
    // A second flash starts the time again.
    cursor->flashMark(SbVec3f(4, 5, 6), eye, 0.05);
    // The 20 seconds are a limit against hanging on a slow machine; the loop ends as soon as
    // markOn drops.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (cursor->markOn.getValue() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SoDB::getSensorManager()->processTimerQueue();
    }
    EXPECT_FALSE(cursor->markOn.getValue());
    EXPECT_FALSE(cursor->markFlashing());
    EXPECT_EQ(cursor->mark.getValue(), SbVec3f(4, 5, 6));
    EXPECT_EQ(cursor->markCamera.getValue(), nullptr) << "the camera is not kept";
    eye->unref();
}

}  // namespace
