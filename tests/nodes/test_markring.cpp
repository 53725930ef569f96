// The ring that marks a found point: where it falls in a viewport, and its
// turning itself off once its time is up.
#include "tests/nodes/nodetest.h"

#include <Inventor/SbViewVolume.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/sensors/SoSensorManager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Checks the ring through its public calls alone, with no scene rendered. One test reads its type
// and fields, one projects points through an orthographic and a perspective view volume, and one
// flashes the ring and drives the timer queue by hand until it goes off.
class MarkRing : public testing::Test {
protected:
    static void SetUpTestSuite() { nodetest::initNodeClasses(); }
};

TEST_F(MarkRing, FieldsAndRegistration)
{
    auto* ring = new SoMarkRing;
    ring->ref();
    EXPECT_EQ(SoType::fromName("SoMarkRing"), SoMarkRing::getClassTypeId());
    EXPECT_FALSE(ring->on.getValue());
    EXPECT_EQ(ring->getField("point"), &ring->point);
    EXPECT_EQ(ring->getField("radius"), &ring->radius);
    ring->unref();
}

TEST_F(MarkRing, WindowPositionOfPointsInFrontAndBehind)
{
    auto* camera = nodetest::squareCamera();
    camera->ref();
    const SbViewportRegion vp(100, 100);
    SbVec2f at;
    // The square camera maps a coordinate c to pixel 10 c + 50, so x = 3 gives 80 and y = -2 gives
    // 30.
    ASSERT_TRUE(SoMarkRing::windowPosition(SbVec3f(3, -2, 0), camera->getViewVolume(1.0f), vp, at));
    EXPECT_NEAR(at[0], 80.0f, 1e-3f);
    EXPECT_NEAR(at[1], 30.0f, 1e-3f);
    camera->unref();

    auto* eye = new SoPerspectiveCamera;
    eye->ref();
    eye->position = SbVec3f(0, 0, 10);
    const SbViewVolume volume = eye->getViewVolume(1.0f);
    ASSERT_TRUE(SoMarkRing::windowPosition(SbVec3f(0, 0, 0), volume, vp, at));
    EXPECT_NEAR(at[0], 50.0f, 1e-3f);
    EXPECT_NEAR(at[1], 50.0f, 1e-3f);
    // The eye at z = 10 looks down -z, so z = 20 lies behind it; dividing by depth alone would
    // still yield a position there, hence the false result.
    EXPECT_FALSE(SoMarkRing::windowPosition(SbVec3f(0, 0, 20), volume, vp, at)) << "behind the eye";
    eye->unref();
}

TEST_F(MarkRing, TurnsItselfOffWhenItsTimeIsUp)
{
    auto* ring = new SoMarkRing;
    ring->ref();
    ring->flash(SbVec3f(1, 2, 3), 0.05);
    EXPECT_TRUE(ring->on.getValue());
    EXPECT_TRUE(ring->flashing());
    EXPECT_EQ(ring->point.getValue(), SbVec3f(1, 2, 3));
    // A second flash starts the time again.
    ring->flash(SbVec3f(4, 5, 6), 0.05);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // No event loop runs here, so the timer fires only when the queue is processed by hand; the 20
    // second limit keeps a ring that stays on from hanging the test.
    while (ring->on.getValue() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SoDB::getSensorManager()->processTimerQueue();
    }
    EXPECT_FALSE(ring->on.getValue());
    EXPECT_FALSE(ring->flashing());
    EXPECT_EQ(ring->point.getValue(), SbVec3f(4, 5, 6));
    ring->unref();
}

}  // namespace
