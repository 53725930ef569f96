// Moving the view without leaving the tool, in a real window with real
// events: while labelling, the wheel zooms, a middle drag pans and Alt with a
// left drag turns exactly as viewing does; Ctrl with the wheel and the keys
// [ and ] change the brush size; a middle click still reaches the tool; a
// turn let go while moving does not spin on (viewing may be asked to), and
// Home stops any motion.
#include "tests/app/windowfixture.h"

#include "app/labelviewer.h"
#include "tests/support/glview.h"
#include "labelling/seg_hist.h"
#include "app/statusline.h"
#include "nodes/SoCursor.h"
#include "panels/typelist.h"
#include "select/brushselect.h"

#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoEventCallback.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include <functional>
#include <ostream>

#include <string>
#include <vector>

using namespace wintest;

namespace {

constexpr int rows = 12, cols = 16;

// What a camera shows from: compared bit for bit.
struct Pose {
    SbVec3f position;
    SbRotation orientation;
    float focal;
    bool operator==(const Pose& o) const
    {
        return position == o.position && orientation == o.orientation && focal == o.focal;
    }
};

std::ostream& operator<<(std::ostream& out, const Pose& p)
{
    const SbVec4f q(p.orientation.getValue());
    return out << "at (" << p.position[0] << ", " << p.position[1] << ", " << p.position[2] << ") turned (" << q[0]
               << ", " << q[1] << ", " << q[2] << ", " << q[3] << ") focal " << p.focal;
}

class Navigation : public WindowTest {
protected:
    void SetUp() override
    {
        const std::string scan = dir.file("wall.ptx");
        writeScan(scan, rows, cols, planeGrid(rows, cols));
        open(scan);
        viewer = static_cast<LabelViewer*>(app.viewer());
        // What reaches the scene's event handling.
        auto* listen = new SoEventCallback;
        listen->addEventCallback(SoMouseButtonEvent::getClassTypeId(), heard, this);
        app.root()->insertChild(listen, 0);
        start = pose();
    }

    static void heard(void* self, SoEventCallback* cb)
    {
        const auto* e = static_cast<const SoMouseButtonEvent*>(cb->getEvent());
        static_cast<Navigation*>(self)->sceneButtons.push_back((e->getState() == SoButtonEvent::DOWN ? "press " : "release ") +
                                                               std::to_string(e->getButton()));
    }

    Pose pose() const
    {
        SoCamera* c = app.viewer()->getCamera();
        return {c->position.getValue(), c->orientation.getValue(), c->focalDistance.getValue()};
    }
    void setPose(const Pose& p)
    {
        SoCamera* c = app.viewer()->getCamera();
        c->position = p.position;
        c->orientation = p.orientation;
        c->focalDistance = p.focal;
    }

    void wheel(QPoint at, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWheelEvent ev(QPointF(at), QPointF(gl()->mapToGlobal(at)), QPoint(0, 0), QPoint(0, delta), Qt::NoButton, mods,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(gl(), &ev);
        QApplication::processEvents();
    }
    // A drag with the button held from `from` to `to` in `steps` moves,
    // `pause` ms apart, let go `pause` ms after the last.
    void drag(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint from, QPoint to, int steps, int pause)
    {
        QTest::mousePress(gl(), button, mods, from);
        for (int k = 1; k <= steps; ++k) {
            const QPoint at = from + (to - from) * k / steps;
            QMouseEvent ev(QEvent::MouseMove, at, gl()->mapToGlobal(at), Qt::NoButton, button, mods);
            QApplication::sendEvent(gl(), &ev);
            if (pause > 0)
                QTest::qWait(pause);
        }
        QTest::mouseRelease(gl(), button, mods, to);
        QApplication::processEvents();
    }

    // Runs the gesture once viewing and once labelling from the same pose;
    // the pose it leaves while viewing, and whether labelling left the same.
    Pose sameBothWays(const std::function<void()>& viewingGesture, const std::function<void()>& labellingGesture)
    {
        setPose(start);
        viewer->setViewing(TRUE);
        viewingGesture();
        const Pose viewed = pose();
        setPose(start);
        viewer->setViewing(FALSE);
        sceneButtons.clear();
        const std::size_t strokes = app.history()->segs.size();
        labellingGesture();
        EXPECT_EQ(pose(), viewed);
        EXPECT_FALSE(viewer->isViewing()) << "still labelling";
        EXPECT_FALSE(viewer->lendingView());
        EXPECT_EQ(app.history()->segs.size(), strokes) << "no stroke begun";
        return viewed;
    }

    LabelViewer* viewer = nullptr;
    Pose start;
    std::vector<std::string> sceneButtons;
};

TEST_F(Navigation, TheWheelZoomsWhileLabellingAsItDoesWhileViewing)
{
    const QPoint mid(270, 190), corner(40, 30);
    auto gesture = [&] {
        wheel(mid, 120);
        wheel(corner, 120);
        wheel(mid, -240);
        wheel(mid, -120);
    };
    const Pose zoomed = sameBothWays(gesture, gesture);
    EXPECT_FALSE(zoomed == start);
    EXPECT_TRUE(sceneButtons.empty()) << "the tool heard nothing of it";
    EXPECT_EQ(app.status()->mode().toStdString(), "Labelling with Brush \u2014 Esc to turn the view");
}

TEST_F(Navigation, AMiddleDragPansAndAMiddleClickStillReachesTheTool)
{
    const QPoint from(200, 150), to(320, 220);
    auto gesture = [&] { drag(Qt::MiddleButton, Qt::NoModifier, from, to, 12, 0); };
    const Pose panned = sameBothWays(gesture, gesture);
    EXPECT_FALSE(panned == start);
    EXPECT_TRUE(sceneButtons.empty());

    // A click, and one that shakes by a pixel or two: the scene hears both
    // whole, and the view stays.
    const Pose before = pose();
    stroke(from);
    QTest::mouseClick(gl(), Qt::MiddleButton, Qt::NoModifier, from);
    drag(Qt::MiddleButton, Qt::NoModifier, from, from + QPoint(2, -2), 2, 0);
    EXPECT_EQ(pose(), before);
    EXPECT_EQ(sceneButtons, (std::vector<std::string>{"press 1", "release 1", "press 3", "release 3", "press 3",
                                                      "release 3"}));
}

TEST_F(Navigation, AltWithALeftDragTurnsAsALeftDragDoesWhileViewing)
{
    const QPoint from(200, 180), to(300, 120);
    const std::vector<int> classesBefore = [&] {
        std::vector<int> c;
        for (int i = 0; i < rows * cols; ++i)
            c.push_back(classOf(i));
        return c;
    }();
    const Pose turned = sameBothWays([&] { drag(Qt::LeftButton, Qt::NoModifier, from, to, 10, 0); },
                                     [&] { drag(Qt::LeftButton, Qt::AltModifier, from, to, 10, 0); });
    EXPECT_FALSE(turned.orientation == start.orientation);
    EXPECT_TRUE(sceneButtons.empty()) << "the brush painted nothing";
    for (int i = 0; i < rows * cols; ++i)
        EXPECT_EQ(classOf(i), classesBefore[static_cast<std::size_t>(i)]) << i;

    // The brush paints again at once.
    stroke(pixelOf(20));
    EXPECT_EQ(classOf(20), app.labelList()->getType());
}

TEST_F(Navigation, ATurnLetGoWhileMovingStopsThereUnlessSpinningIsAskedFor)
{
    const QPoint from(150, 190), to(390, 190);
    EXPECT_FALSE(viewer->spinAfterRelease()) << "off by default";
    struct Case {
        const char* name;
        bool viewing;
        Qt::KeyboardModifiers mods;
    };
    for (const Case& c : {Case{"labelling, Alt", false, Qt::AltModifier}, Case{"viewing", true, Qt::NoModifier}}) {
        SCOPED_TRACE(c.name);
        setPose(start);
        viewer->setViewing(c.viewing);
        drag(Qt::LeftButton, c.mods, from, to, 12, 4);
        const Pose released = pose();
        EXPECT_FALSE(released == start);
        EXPECT_FALSE(viewer->isAnimating());
        QTest::qWait(150);
        EXPECT_EQ(pose(), released) << "no spin";
    }

    // Asked for, a turn of viewing spins on; Home stops it and goes back to
    // the first view. A turn of labelling still stops where it is let go:
    // the tool is waiting for the scan to hold still.
    viewer->setSpinAfterRelease(true);
    viewer->setViewing(TRUE);
    drag(Qt::LeftButton, Qt::NoModifier, from, to, 12, 4);
    ASSERT_TRUE(viewer->isAnimating());
    const Pose spinning = pose();
    QTest::qWait(100);
    EXPECT_FALSE(pose() == spinning);
    key(Qt::Key_Home);
    EXPECT_FALSE(viewer->isAnimating());
    Pose home = pose();
    QTest::qWait(100);
    EXPECT_EQ(pose(), home);
    EXPECT_EQ(home, start) << "the first view";
    EXPECT_TRUE(viewer->isViewing());

    viewer->setViewing(FALSE);
    drag(Qt::LeftButton, Qt::AltModifier, from, to, 12, 4);
    EXPECT_FALSE(viewer->isAnimating());
    EXPECT_FALSE(pose() == start);
    key(Qt::Key_Home);
    EXPECT_EQ(pose(), start) << "Home while labelling goes back too";
    EXPECT_FALSE(viewer->isViewing());
}

TEST_F(Navigation, CtrlWheelAndTheBracketKeysChangeTheBrushSizeAndTheCircleFollows)
{
    auto radius = [&] {
        auto* brush = static_cast<brushSelect*>(app.tool());
        EXPECT_EQ(app.cursor()->rad.getValue(), brush->rad.getValue()) << "the circle follows the brush";
        return static_cast<int>(brush->rad.getValue());
    };
    const QPoint mid(270, 190);
    ASSERT_EQ(radius(), 10) << "the first brush's";
    // The first brush, before any settings are shown.
    wheel(mid, 120, Qt::ControlModifier);
    EXPECT_EQ(radius(), 12);
    EXPECT_EQ(pose(), start) << "Ctrl with the wheel does not zoom";
    EXPECT_TRUE(sceneButtons.empty());

    // A brush chosen again keeps the size, and its slider says it.
    clickTool("Brush");
    ASSERT_NE(app.brushSlider(), nullptr);
    EXPECT_EQ(app.brushSlider()->value(), 12);
    struct Step {
        const char* what;
        std::function<void()> act;
        int radius;
    };
    const std::vector<Step> steps = {
        {"]", [&] { key(Qt::Key_BracketRight); }, 14},
        {"] again", [&] { key(Qt::Key_BracketRight); }, 16},
        {"[", [&] { key(Qt::Key_BracketLeft); }, 14},
        {"Ctrl + wheel back", [&] { wheel(mid, -120, Qt::ControlModifier); }, 12},
        {"Ctrl + wheel back again", [&] { wheel(mid, -120, Qt::ControlModifier); }, 10},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(radius(), s.radius);
        EXPECT_EQ(app.brushSlider()->value(), s.radius);
        EXPECT_EQ(app.brushSize(), s.radius);
    }
    const QLabel* shown = nullptr;
    for (QLabel* l : app.settingsBox()->findChildren<QLabel*>())
        if (l->text().endsWith(" px"))
            shown = l;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), "10 px");

    // The ends of the slider's range hold.
    app.setBrushSize(1);
    key(Qt::Key_BracketLeft);
    key(Qt::Key_BracketLeft);
    EXPECT_EQ(radius(), 0);
    app.setBrushSize(99);
    key(Qt::Key_BracketRight);
    key(Qt::Key_BracketRight);
    EXPECT_EQ(radius(), 100);
    EXPECT_EQ(pose(), start);
}

// The brush's circle over a wall of points that fills the view: the wall is
// the nearest thing the camera sees, as the surface being labelled usually
// is, and the circle must show over it.
class BrushCircle : public WindowTest {
protected:
    void SetUp() override
    {
        const std::string scan = dir.file("dense.ptx");
        // The wall's corners far behind it: the view is deep, so the
        // near plane lies at the wall.
        std::vector<Xyz> pts = planeGrid(kRows, kCols);
        for (int idx : {0, kCols - 1, (kRows - 1) * kCols, kRows * kCols - 1})
            pts[std::size_t(idx)][2] = -40;
        writeScan(scan, kRows, kCols, pts);
        open(scan);
    }
    static constexpr int kRows = 150, kCols = 200;
};

TEST_F(BrushCircle, TheCircleShowsOverTheNearestPoints)
{
    // The pointer over the middle of the wall, then a little further, as a
    // person moves it.
    const QPoint at = pixelOf(kRows / 2 * kCols + kCols / 2);
    moveTo(at - QPoint(4, 4));
    moveTo(at);
    ASSERT_EQ(app.cursor()->rad.getValue(), 10.0f);
    const testsupport::Frame f = testsupport::grabFrame(app.viewer());
    ASSERT_FALSE(f.empty());
    const int cx = at.x(), cy = f.height - 1 - at.y();
    const SbColor bg = app.viewer()->getBackgroundColor();
    const testsupport::Rgb background{int(bg[0] * 255 + 0.5f), int(bg[1] * 255 + 0.5f), int(bg[2] * 255 + 0.5f)};
    // The points are not black: every black pixel is the circle's.
    int onRing = 0;
    double sx = 0, sy = 0, minR = 1e9, maxR = 0;
    int covered = 0, near = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const double r = std::hypot(x - cx, y - cy);
            if (r < 30) {
                ++near;
                covered += !f.at(x, y).near(background, 2);
            }
            if (!f.at(x, y).near(testsupport::Rgb{0, 0, 0}, 40))
                continue;
            ++onRing;
            sx += x;
            sy += y;
            minR = std::min(minR, r);
            maxR = std::max(maxR, r);
        }
    EXPECT_GT(covered, near * 9 / 10) << "the wall's points cover the place around the pointer";
    ASSERT_GT(onRing, 30) << "a closed circle around the pointer";
    EXPECT_NEAR(sx / onRing, cx, 1.5);
    EXPECT_NEAR(sy / onRing, cy, 1.5);
    EXPECT_GT(minR, 4);
    EXPECT_LT(maxR, 25);
}

}  // namespace
