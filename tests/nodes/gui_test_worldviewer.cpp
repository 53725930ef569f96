// The world viewer driven by synthesized Qt events in a real window.
#include "nodes/SoQtWorldViewer.h"
#include "tests/support/glview.h"
#include "tests/support/testsupport.h"

#include <Inventor/Qt/SoQtCursor.h>
#include <Inventor/SoDB.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoEventCallback.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTranslation.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using testsupport::Capture;
using testsupport::GlView;

namespace {

// Opens processSoEvent to the tests, to see what it answers.
class ProbeViewer : public SoQtWorldViewer {
public:
    using SoQtWorldViewer::SoQtWorldViewer;
    using SoQtWorldViewer::processSoEvent;
};

// Odd sizes, so that the pointer at the widget's centre in Qt's top-down
// coordinates is also the centre in the scene's bottom-up ones.
constexpr int kWidth = 401;
constexpr int kHeight = 301;
// Integer halves give (200, 150). Flipping the row gives 300 - 150 = 150 again; with an even
// height of 300 it would be 299 - 150 = 149, one pixel off the centre.
const SbVec2s kCenter(kWidth / 2, kHeight / 2);

void countSceneEvent(void* data, SoEventCallback*) { ++*static_cast<int*>(data); }

class WorldViewerTest : public testing::Test {
protected:
    WorldViewerTest()
        : view(kWidth, kHeight, [this](QWidget* parent) {
              // Runs while view is being constructed. Were viewer declared after view, its own
              // nullptr initialiser would run later and wipe this pointer.
              viewer = new ProbeViewer(parent);
              return viewer;
          })
    {
        root = new SoSeparator;
        root->ref();
        camera = new SoPerspectiveCamera;
        camera->position = SbVec3f(0, 0, 10);
        root->addChild(camera);
        auto* seen = new SoEventCallback;
        // Registered for the base event class, so it counts every kind of event that reaches the
        // scene. Tests read the counter to see whether the viewer kept an event to itself.
        seen->addEventCallback(SoEvent::getClassTypeId(), countSceneEvent, &sceneEvents);
        root->addChild(seen);
        // A 2 x 2 x 2 cube whose front face is at z = 1.
        root->addChild(new SoCube);
        viewer->setSceneGraph(root);
        gl = viewer->getGLWidget();
        // Rest the real pointer on the centre, where the viewer puts it back,
        // so that its own re-centring produces no X events of its own.
        QCursor::setPos(gl->mapToGlobal(QPoint(kCenter[0], kCenter[1])));
        // Lets the events from opening the window and placing the pointer arrive now, before a
        // test starts to capture output or compare orientations.
        settle();
    }
    ~WorldViewerTest() override
    {
        viewer->setSceneGraph(nullptr);
        root->unref();
    }

    // Window system events arrive asynchronously, so one pass over the queue may find nothing.
    // Five rounds with 10 ms waits give late ones a chance.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTest::qWait(10);
        }
    }

    // Takes scene coordinates and flips the row for Qt: scene y 152 becomes 300 - 152 = 148. The
    // event is delivered synchronously, so its effects can be checked right after the call, and
    // the real pointer does not move.
    void move(SbVec2s p)
    {
        QMouseEvent ev(QEvent::MouseMove, QPointF(p[0], kHeight - 1 - p[1]), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(gl, &ev);
    }

    void tap(Qt::Key key)
    {
        QTest::keyPress(gl, key);
        QTest::keyRelease(gl, key);
    }

    // Returns what is printed while act runs. The viewer reports each stage of its event handling,
    // so comparing the exact text shows which path an event took, and an empty string that it was
    // dropped early.
    std::string captured(const std::function<void()>& act)
    {
        Capture out(1);
        act();
        return out.finish();
    }

    ProbeViewer* viewer = nullptr;  // made by view's constructor, so declared first
    GlView view;
    QWidget* gl = nullptr;
    SoSeparator* root = nullptr;
    SoPerspectiveCamera* camera = nullptr;
    int sceneEvents = 0;
};

// The turn, in the camera's own frame, that takes one orientation to the
// next (Coin's products apply their left operand first).
SbRotation localTurn(const SbRotation& before, const SbRotation& after)
{
    // With after = turn * before, the turn is applied first, in camera space; solving for it puts
    // the inverse on the right. The other order would give the turn in world space.
    return after * before.inverse();
}

SbVec3f rotated(const SbRotation& r, const SbVec3f& v)
{
    SbVec3f out;
    r.multVec(v, out);
    return out;
}

void expectNear(const SbVec3f& got, const SbVec3f& want, float eps = 1e-4f)
{
    EXPECT_NEAR(got[0], want[0], eps) << "x";
    EXPECT_NEAR(got[1], want[1], eps) << "y";
    EXPECT_NEAR(got[2], want[2], eps) << "z";
}

// Not aligned with any axis, so a move or turn made in the world's frame instead of the camera's
// gives a visibly different result.
const SbRotation kTilted = SbRotation(SbVec3f(1, 2, 0.5f), 0.9f);

TEST_F(WorldViewerTest, StartsViewingWithTheCameraOfTheScene)
{
    EXPECT_TRUE(viewer->isViewing());
    EXPECT_EQ(viewer->getCamera(), camera);
    EXPECT_EQ(gl->cursor().shape(), Qt::BitmapCursor) << "the blank pointer";
}

TEST_F(WorldViewerTest, KeysMoveInTheCameraFrameOnPressAndRelease)
{
    struct Case {
        Qt::Key key;
        // Expected step in the camera's frame, where -z is forward; the X entry stands for a key
        // that is handled but moves nothing.
        SbVec3f offset;
    };
    const std::vector<Case> cases = {
        {Qt::Key_A, SbVec3f(-1, 0, 0)}, {Qt::Key_D, SbVec3f(1, 0, 0)},
        {Qt::Key_F, SbVec3f(0, -1, 0)}, {Qt::Key_R, SbVec3f(0, 1, 0)},
        {Qt::Key_S, SbVec3f(0, 0, 1)},  {Qt::Key_W, SbVec3f(0, 0, -1)},
        {Qt::Key_X, SbVec3f(0, 0, 0)},
    };
    for (bool viewing : {true, false}) {
        // The movement keys work in both modes, so each case runs in both and expects the same
        // output and steps.
        viewer->setViewing(viewing);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "key " << c.key << (viewing ? " viewing" : " interacting"));
            // Start every case from the same pose, so that one wrong step does not carry over into
            // the next.
            camera->orientation = kTilted;
            camera->position = SbVec3f(3, -4, 5);
            const SbVec3f step = rotated(kTilted, c.offset);
            std::string out = captured([&] { QTest::keyPress(gl, c.key); });
            // The text has to match what the viewer prints letter by letter, including its
            // spelling.
            EXPECT_EQ(out, "PROCESS\nproccess keyevent\n");
            expectNear(camera->position.getValue(), SbVec3f(3, -4, 5) + step);
            out = captured([&] { QTest::keyRelease(gl, c.key); });
            EXPECT_EQ(out, "PROCESS\nproccess keyevent\n");
            // The release moves the camera again by the same step, so a full keystroke travels two
            // units.
            expectNear(camera->position.getValue(), SbVec3f(3, -4, 5) + 2.0f * step);
            // Only the position may change; the viewing direction has to stay as it was.
            expectNear(rotated(camera->orientation.getValue(), SbVec3f(0, 0, -1)),
                       rotated(kTilted, SbVec3f(0, 0, -1)));
        }
    }
}

TEST_F(WorldViewerTest, EachMotionTurnsByTheSameSmallAngleAcrossItsDirection)
{
    struct Case {
        int dx, dy;  // pointer offset from the centre, scene coordinates (y up)
    };
    // Lengths from 2 to 150 pixels, along the axes and oblique, all have to give the same angle;
    // only the direction of the offset matters.
    const std::vector<Case> cases = {{3, 0}, {150, 0}, {-7, 0}, {0, 2}, {0, -120}, {40, 30}, {-5, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.dx << ", " << c.dy);
        camera->orientation = kTilted;
        const std::string out =
            captured([&] { move(SbVec2s(kCenter[0] + c.dx, kCenter[1] + c.dy)); });
        EXPECT_EQ(out, "PROCESS\nprocess location2\n");

        const SbRotation turn = localTurn(kTilted, camera->orientation.getValue());
        SbVec3f axis;
        float angle = 0;
        turn.getValue(axis, angle);
        // One rotation can be written as an angle about an axis or as the rest of the full circle
        // about the opposite axis. Folding to the short form turns 6.258 into 0.025, with the axis
        // reversed to match.
        if (angle > M_PI) {
            angle = float(2 * M_PI - angle);
            axis.negate();
        }
        EXPECT_NEAR(angle, 0.025f, 1e-4f);
        // The axis lies in the image plane, across the motion.
        const SbVec2f motion = SbVec2f(float(c.dx), float(c.dy)) / float(std::hypot(c.dx, c.dy));
        EXPECT_NEAR(axis[2], 0, 1e-2) << "up to the second-order tilt of the product";
        // A zero dot product means perpendicular. Offset (40, 30) becomes (0.8, 0.6), so the axis
        // must lie along (0.6, -0.8) or its opposite; the next check settles which.
        EXPECT_NEAR(axis[0] * motion[0] + axis[1] * motion[1], 0, 1e-3);
        // The view turns the way the pointer went.
        const SbVec3f look = rotated(turn, SbVec3f(0, 0, -1));
        // The viewing direction shifts sideways by about sin(0.025) = 0.025, so 0.02 demands both
        // the right sign and nearly the full amount.
        EXPECT_GT(look[0] * motion[0] + look[1] * motion[1], 0.02f);

        const SbRotation turned = camera->orientation.getValue();
        // After a turn the viewer skips one event. It has to be used up here, or the next case's
        // motion would be the one that is lost.
        EXPECT_EQ(captured([&] { move(kCenter); }), "") << "the re-centring event is ignored";
        EXPECT_TRUE(camera->orientation.getValue().equals(turned, 1e-7f));
    }
}

TEST_F(WorldViewerTest, MotionAtTheCentreGoesToTheViewerBase)
{
    camera->orientation = kTilted;
    // No turn came before, so this event is processed and reported, unlike a skipped one. An
    // offset of zero has no direction to turn to, and the camera stays put.
    EXPECT_EQ(captured([&] { move(kCenter); }), "PROCESS\nprocess location2\n");
    EXPECT_TRUE(camera->orientation.getValue().equals(kTilted, 1e-7f));
    EXPECT_EQ(sceneEvents, 0);
}

TEST_F(WorldViewerTest, RealPointerMotionTurnsOnceAndThePointerReturnsToTheCentre)
{
    camera->orientation = kTilted;
    const QPoint centre = gl->mapToGlobal(QPoint(kCenter[0], kCenter[1]));
    const std::string out = captured([&] {
        // This time the window system delivers the motion, so the waiting has to happen inside the
        // capture. Putting the pointer back causes a second motion event; seeing the output only
        // once shows that it did not count as another.
        QCursor::setPos(centre + QPoint(60, 0));
        settle();
    });
    EXPECT_EQ(out, "PROCESS\nprocess location2\n");
    EXPECT_EQ(QCursor::pos(), centre);
    float angle = 0;
    SbVec3f axis;
    localTurn(kTilted, camera->orientation.getValue()).getValue(axis, angle);
    // Takes the shorter of the two equivalent angles; the axis is not looked at here.
    EXPECT_NEAR(std::min<double>(angle, 2 * M_PI - angle), 0.025, 1e-4);
}

TEST_F(WorldViewerTest, ResizeMovesTheCentreAndForgetsTheSkip)
{
    camera->orientation = kTilted;
    // This turn leaves the viewer waiting to skip the next event when the resize comes.
    move(SbVec2s(kCenter[0] + 20, kCenter[1]));
    const SbRotation turned = camera->orientation.getValue();
    view.window()->resize(301, 201);
    settle();
    // The coordinates below are valid only if the GL widget really took the new size.
    ASSERT_EQ(gl->width(), 301);
    QCursor::setPos(gl->mapToGlobal(QPoint(150, 100)));
    settle();
    // Placing the real pointer may itself have turned the camera, so the known orientation is
    // restored before the event under test.
    camera->orientation = turned;
    // Built by hand because move() flips rows with the original height.
    QMouseEvent ev(QEvent::MouseMove, QPointF(150, 100), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(captured([&] { QApplication::sendEvent(gl, &ev); }), "PROCESS\nprocess location2\n");
    EXPECT_TRUE(camera->orientation.getValue().equals(turned, 1e-7f)) << "(150, 100) is the new centre";
}

TEST_F(WorldViewerTest, QTogglesBetweenViewingAndPassingEventsToTheScene)
{
    std::string out = captured([&] { QTest::keyPress(gl, Qt::Key_Q); });
    EXPECT_EQ(out, "PROCESS\nproccess keyevent\nenabling cursor\n");
    EXPECT_FALSE(viewer->isViewing());
    EXPECT_TRUE(viewer->isCursorEnabled());
    EXPECT_EQ(gl->cursor().shape(), Qt::ArrowCursor);
    QTest::keyRelease(gl, Qt::Key_Q);
    EXPECT_FALSE(viewer->isViewing()) << "the release does not toggle";

    camera->orientation = kTilted;
    // The count is compared with its value just before the motion, since the key events may have
    // reached the scene as well.
    const int before = sceneEvents;
    EXPECT_EQ(captured([&] { move(SbVec2s(kCenter[0] + 30, kCenter[1] + 5)); }), "PROCESS\n");
    EXPECT_EQ(sceneEvents, before + 1) << "the scene sees the motion";
    EXPECT_TRUE(camera->orientation.getValue().equals(kTilted, 1e-7f));

    out = captured([&] { QTest::keyPress(gl, Qt::Key_Q); });
    // Switching back to viewing prints no cursor line, unlike switching away from it.
    EXPECT_EQ(out, "PROCESS\nproccess keyevent\n");
    EXPECT_TRUE(viewer->isViewing());
    EXPECT_EQ(gl->cursor().shape(), Qt::BitmapCursor);
    QTest::keyRelease(gl, Qt::Key_Q);
    const int viewingBefore = sceneEvents;
    move(SbVec2s(kCenter[0] + 30, kCenter[1] + 5));
    EXPECT_EQ(sceneEvents, viewingBefore) << "viewing keeps motion from the scene";
    EXPECT_FALSE(camera->orientation.getValue().equals(kTilted, 1e-7f));
}

// Where the line of a jump from one camera position to the next meets the
// cube's front face (z = 1), and how far the camera stopped before it.
struct Jump {
    SbVec3f onFace;
    float distance;
};

// Extends the camera's path to the plane z = 1. Going from z = 10 to z = 3, t = -9 / -7, about
// 1.29; it exceeds 1 because the camera stops short of the face. The two z values must differ, or
// this divides by zero.
Jump jumpOnFrontFace(const SbVec3f& from, const SbVec3f& to)
{
    const float t = (1.0f - from[2]) / (to[2] - from[2]);
    const SbVec3f onFace = from + t * (to - from);
    return {onFace, (to - onFace).length()};
}

TEST_F(WorldViewerTest, Button2JumpsTwoUnitsBeforeThePickedPoint)
{
    // The scene library's button 2 is Qt's right button.
    std::string out = captured([&] {
        QTest::mousePress(gl, Qt::RightButton, Qt::NoModifier, QPoint(kCenter[0], kCenter[1]));
    });
    EXPECT_EQ(out, "PROCESS\nprocess button\n");
    // The ray along the axis hits the front face at z = 1, and two units before that is z = 3.
    expectNear(camera->position.getValue(), SbVec3f(0, 0, 3), 0.02f);
    Jump jump = jumpOnFrontFace(SbVec3f(0, 0, 10), camera->position.getValue());
    EXPECT_NEAR(jump.distance, 2.0f, 1e-3f);
    const SbVec3f afterPress = camera->position.getValue();
    out = captured([&] {
        QTest::mouseRelease(gl, Qt::RightButton, Qt::NoModifier, QPoint(kCenter[0], kCenter[1]));
    });
    // The release gets no button handling and must not jump a second time.
    EXPECT_EQ(out, "PROCESS\n");
    EXPECT_EQ(camera->position.getValue(), afterPress);

    // Off the axis the camera moves along the ray, so the point stays under the pointer.
    camera->position = SbVec3f(0, 0, 10);
    // Qt rows run downwards, so subtracting 15 aims above the centre. From nine units away a pixel
    // spans about 0.025 units on the face, which puts the hit near (0.62, 0.37), well inside the
    // cube's edge at 1.
    QTest::mousePress(gl, Qt::RightButton, Qt::NoModifier, QPoint(kCenter[0] + 25, kCenter[1] - 15));
    const SbVec3f to = camera->position.getValue();
    // Makes sure that the camera moved forward before jumpOnFrontFace divides by the change in z.
    ASSERT_LT(to[2], 10.0f);
    jump = jumpOnFrontFace(SbVec3f(0, 0, 10), to);
    EXPECT_NEAR(jump.distance, 2.0f, 1e-3f);
    EXPECT_GT(jump.onFace[0], 0.1f) << "right of the centre";
    EXPECT_GT(jump.onFace[1], 0.1f) << "above the centre";
    EXPECT_LT(jump.onFace[0], 1.0f);
    EXPECT_LT(jump.onFace[1], 1.0f);
    // A jump only translates; the camera does not turn towards the picked point.
    EXPECT_TRUE(camera->orientation.getValue().equals(SbRotation::identity(), 1e-7f));
    EXPECT_EQ(sceneEvents, 0);
}

TEST_F(WorldViewerTest, Button2OnBackgroundChangesNothingButIsHandled)
{
    camera->orientation = kTilted;
    camera->position = SbVec3f(1, 2, 30);
    SoMouseButtonEvent press;
    press.setButton(SoMouseButtonEvent::BUTTON2);
    press.setState(SoButtonEvent::DOWN);
    press.setPosition(SbVec2s(2, 2));
    std::string out;
    SbBool handled = FALSE;
    // Called directly because the return value matters here. The press counts as handled even
    // though the pick finds nothing and the camera stays exactly in place.
    out = captured([&] { handled = viewer->processSoEvent(&press); });
    EXPECT_TRUE(handled);
    EXPECT_EQ(out, "PROCESS\nprocess button\n");
    EXPECT_EQ(camera->position.getValue(), SbVec3f(1, 2, 30));
    EXPECT_TRUE(camera->orientation.getValue().equals(kTilted, 1e-7f));
}

TEST_F(WorldViewerTest, AnswersWhatItHandled)
{
    SoLocation2Event motion;
    motion.setPosition(SbVec2s(kCenter[0] + 9, kCenter[1]));
    SoKeyboardEvent key;
    key.setKey(SoKeyboardEvent::Z);
    key.setState(SoButtonEvent::DOWN);

    EXPECT_TRUE(viewer->processSoEvent(&key)) << "viewing swallows the event";
    EXPECT_TRUE(viewer->processSoEvent(&motion));
    // The skip takes whatever event comes next, not just a motion, so even this key press is
    // dropped and reported as not handled. It lasts for one event: the same key is handled again
    // on the following call.
    EXPECT_FALSE(viewer->processSoEvent(&key)) << "the event after a turn is skipped";
    EXPECT_TRUE(viewer->processSoEvent(&key));
}

}  // namespace
