// How the main window draws a room scan, read back from its viewer: every
// drawing method gives the picture of the immediate path; labels, undo and
// hidden classes show; turning the view draws a subset until it rests; the
// GL objects go with the window.
#include "app/labelviewer.h"
#include "labelling/seg_hist.h"
#include "nodes/SoIndexedNew.h"
#include "render/PointLod.h"
#include "planar/SoBaseSelection.h"
#include "samples/roomgen.h"
#include "tests/app/windowfixture.h"
#include "tests/support/glview.h"
#include "nodes/PointVisibility.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSubNode.h>
#include <Inventor/nodes/SoCamera.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>

#include <iostream>

namespace {

using namespace wintest;
using testsupport::Frame;
using testsupport::Rgb;
using Method = SoIndexedNew::DrawMethod;
using Kind = PointDrawer::Kind;


class Drawing : public WindowTest {
protected:
    void openRoom(int rows, int cols)
    {
        const std::string scan = dir.file("room.ptx"), labels = dir.file("room.lbl");
        ASSERT_TRUE(roomgen::write_room_scan(scan, rows, cols, roomgen::scan_kind::intensity));
        ASSERT_TRUE(roomgen::write_room_labels(labels, rows, cols, roomgen::label_set::full));
        testsupport::Capture quiet(1);
        open(scan, labels);
        quiet.finish();
        shown = app.pointSet()->coordIndex.getNum();
    }

    Frame grab() { return testsupport::grabFrame(app.viewer()); }
    Frame grabWith(Method m)
    {
        app.pointSet()->setDrawMethod(m);
        return grab();
    }
    // Until the viewer itself has drawn a frame at full quality.
    void waitUntilStill()
    {
        QElapsedTimer t;
        t.start();
        while (app.pointSet()->lastFrame().kind == Kind::DRAWN_SUBSET && t.elapsed() < 20000)
            QTest::qWait(20);
    }
    // The picture of drawing every point immediately. The kept image is
    // drawn into a texture, where llvmpipe rounds a point's edge that falls
    // exactly half a subpixel step from a pixel centre the other way than in
    // the window: on the room scan about one pixel in 200 000 differs so.
    void expectLikeImmediate(const Frame& f, const char* what)
    {
        const Method was = app.pointSet()->drawMethod();
        const int differing = f.differences(grabWith(Method::IMMEDIATE));
        app.pointSet()->setDrawMethod(was);
        std::cout << what << ": " << differing << " pixels differ from the immediate path\n";
        EXPECT_GE(differing, 0) << what;
        EXPECT_LE(differing, f.width * f.height / 20000) << what;
    }
    int pixelsOf(const Frame& f, int cls) const
    {
        unsigned char r, g, b;
        classes.getColorByIdx(cls, r, g, b);
        return f.count(Rgb{r, g, b});
    }

    int shown = 0;
};

TEST_F(Drawing, RoomLooksTheSameDrawnEveryWay)
{
    openRoom(300, 400);
    app.pointSet()->setLevelOfDetail(false);
    const Frame immediate = grabWith(Method::IMMEDIATE);
    ASSERT_GT(pixelsOf(immediate, wall), 1000);
    ASSERT_GT(pixelsOf(immediate, ground), 1000);
    const std::pair<Method, const char*> methods[] = {
        {Method::BUFFERS, "buffers"}, {Method::VISIBLE_SET, "visible set"}, {Method::AUTO, "auto"}};
    for (const auto& [m, name] : methods) {
        app.pointSet()->takeFrames();
        const Frame f = grabWith(m);
        const std::vector<PointDrawer::Report> log = app.pointSet()->takeFrames();
        ASSERT_EQ(log.size(), 2u) << "the read-back's two frames";
        std::cout << name << ": " << log.front().points << " of " << shown << " points drawn\n";
        EXPECT_EQ(log.back().kind, Kind::DRAWN_KEPT) << name;
        expectLikeImmediate(f, name);
    }
}

TEST_F(Drawing, BrushStrokeAndUndoShowAtOnce)
{
    openRoom(300, 400);
    const Frame before = grab();
    clickTool("Brush");
    chooseClass(wall);
    const QPoint at(gl()->width() / 2, gl()->height() * 3 / 4);
    stroke(at);
    ASSERT_FALSE(app.history()->segs.empty());
    const Frame painted = grab();
    EXPECT_GT(before.differences(painted), 20);
    EXPECT_GT(pixelsOf(painted, wall), pixelsOf(before, wall));
    expectLikeImmediate(painted, "painted");
    undo();
    EXPECT_EQ(before.differences(grab()), 0) << "undo brings every colour back";
}

// Brush dabs while the camera rests: the first frame on the screen after
// each motion event recolours the kept picture with the dab's points
// instead of drawing the scan again, and is the picture of drawing every
// point; so is the frame after the stroke's undo. Hiding a class changes
// which points can show: that frame draws them again.
TEST_F(Drawing, BrushFramesRecolourTheKeptPicture)
{
    openRoom(300, 400);
    app.pointSet()->setDrawMethod(Method::VISIBLE_SET);
    clickTool("Brush");
    chooseClass(wall);
    auto* viewer = dynamic_cast<LabelViewer*>(app.viewer());
    ASSERT_NE(viewer, nullptr);
    std::vector<PointDrawer::Report> onScreen;
    viewer->onFrameShown = [&] { onScreen.push_back(app.pointSet()->lastFrame()); };
    auto nextFrame = [&] {
        onScreen.clear();
        QElapsedTimer t;
        t.start();
        while (onScreen.empty() && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return onScreen.empty() ? PointDrawer::Report() : onScreen.front();
    };
    // The brush's circle follows the pointer: the picture before the stroke
    // is taken with the pointer where the stroke ends.
    const QPoint at(gl()->width() / 2, gl()->height() * 3 / 4), end = at + QPoint(72, -32);
    moveTo(end);
    const Frame before = grab();
    press(at);
    nextFrame();
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        const std::size_t labelled = app.history()->segs.back().pts.size();
        moveTo(at + QPoint(9 * k, -4 * k));
        ASSERT_GT(app.history()->segs.back().pts.size(), labelled) << "the dab labelled points";
        const PointDrawer::Report r = nextFrame();
        EXPECT_EQ(r.kind, Kind::DRAWN_RECOLOURED);
        EXPECT_GT(r.points, 0);
        if (k % 4 == 0)
            expectLikeImmediate(grab(), "a stroke's dabs, recoloured");
    }
    release(end);
    const Frame painted = grab();
    EXPECT_GT(before.differences(painted), 20);
    EXPECT_GT(pixelsOf(painted, wall), pixelsOf(before, wall));

    undo();
    const PointDrawer::Report undone = nextFrame();

    EXPECT_EQ(undone.kind, Kind::DRAWN_RECOLOURED) << "the undo's points recoloured";
    const Frame back = grab();
    EXPECT_EQ(before.differences(back), 0) << "undo brings every colour back";
    expectLikeImmediate(back, "undone");

    app.visibility().setClassHidden(wall, true);
    EXPECT_EQ(nextFrame().kind, Kind::DRAWN_VISIBLE_SET);
    const Frame hidden = grab();
    EXPECT_EQ(pixelsOf(hidden, wall), 0);
    expectLikeImmediate(hidden, "a class hidden");
    viewer->onFrameShown = nullptr;
}

TEST_F(Drawing, HiddenClassVanishesAndComesBack)
{
    openRoom(300, 400);
    const Frame before = grab();
    ASSERT_GT(pixelsOf(before, wall), 1000);
    app.visibility().setClassHidden(wall, true);
    const Frame hidden = grab();
    EXPECT_EQ(pixelsOf(hidden, wall), 0);
    expectLikeImmediate(hidden, "hidden");
    app.visibility().setClassHidden(wall, false);
    EXPECT_EQ(before.differences(grab()), 0);
}

// While only the brush cursor follows the pointer, or a lasso's outline
// grows, the frames put back the kept picture of the scan instead of
// drawing its points, once per frame; the outline shows over it.
TEST_F(Drawing, OverlayFramesPutBackTheKeptScan)
{
    openRoom(300, 400);
    auto expectOnlyKept = [&](const std::vector<PointDrawer::Report>& log, const char* what) {
        ASSERT_FALSE(log.empty()) << what;
        for (const PointDrawer::Report& r : log) {
            EXPECT_EQ(r.kind, Kind::DRAWN_KEPT) << what;
            EXPECT_EQ(r.points, 0) << what;
        }
    };
    clickTool("Brush");
    grab();
    app.pointSet()->takeFrames();
    const QPoint centre(gl()->width() / 2, gl()->height() / 2);
    for (int k = 1; k <= 5; ++k) {
        QTest::mouseMove(gl(), centre + QPoint(9 * k, 4 * k));
        QTest::qWait(30);
    }
    expectOnlyKept(app.pointSet()->takeFrames(), "the brush cursor follows the pointer");
    grab();
    expectOnlyKept(app.pointSet()->takeFrames(), "a read-back with the cursor");

    clickTool("Lasso");
    app.viewer()->setViewing(FALSE);
    const Frame plain = grab();
    press(centre);
    for (int k = 1; k <= 6; ++k) {
        moveTo(centre + QPoint(12 * k, (k % 2) * 20));
        QTest::qWait(30);
    }
    app.pointSet()->takeFrames();
    const Frame outlined = grab();
    const std::vector<PointDrawer::Report> log = app.pointSet()->takeFrames();
    EXPECT_EQ(log.size(), 2u) << "the read-back's two frames, the scan once in each";
    expectOnlyKept(log, "a lasso stroke");
    EXPECT_GT(plain.differences(outlined), 0) << "the outline is drawn";
    release(centre + QPoint(72, 0));
}

// A drag in the viewer turns the camera frame by frame: those frames draw
// at most the budget; once the pointer rests the whole picture returns by
// itself.
TEST_F(Drawing, TurningTheViewDrawsTheBudgetThenEverything)
{
    openRoom(700, 1000);
    ASSERT_GT(shown, pointlod::kMovingBudget);
    app.viewer()->setAnimationEnabled(FALSE);
    app.viewer()->setViewing(TRUE);
    grab();
    waitUntilStill();

    app.pointSet()->takeFrames();
    const QPoint start(gl()->width() / 2, gl()->height() / 2);
    press(start);
    for (int k = 1; k <= 6; ++k) {
        moveTo(start + QPoint(6 * k, 2 * k));
        QTest::qWait(10);
    }
    release(start + QPoint(36, 12));
    const std::vector<PointDrawer::Report> moving = app.pointSet()->takeFrames();
    ASSERT_FALSE(moving.empty()) << "the viewer drew while the camera turned";
    int subsets = 0;
    for (const PointDrawer::Report& r : moving) {
        if (r.kind == Kind::DRAWN_SUBSET) {
            ++subsets;
            EXPECT_LE(r.points, pointlod::kMovingBudget);
            EXPECT_GT(r.points, 0);
        }
    }
    EXPECT_GT(subsets, 0);

    waitUntilStill();
    EXPECT_NE(app.pointSet()->lastFrame().kind, Kind::DRAWN_SUBSET);
    const Frame still = grab();
    expectLikeImmediate(still, "after the turn");
}

// Counts the bounding-box traversals that reach it: where it stands, a
// box cache above it that stays valid keeps the count still.
class BoxCount : public SoNode {
    SO_NODE_HEADER(BoxCount);

public:
    static void initClass()
    {
        if (getClassTypeId() == SoType::badType())
            SO_NODE_INIT_CLASS(BoxCount, SoNode, "Node");
    }
    BoxCount() { SO_NODE_CONSTRUCTOR(BoxCount); }
    void getBoundingBox(SoGetBoundingBoxAction*) override { ++asked; }
    int asked = 0;

protected:
    ~BoxCount() override = default;
};
SO_NODE_SOURCE(BoxCount);

// Once a plane is fitted its arrow says "bb" at each bounding-box request.
// Moving the pointer over the scan, turning the view and the full picture
// drawn when it rests ask for no box below the planar wrapper: its cache
// stays valid, and nothing is printed.
TEST_F(Drawing, AFittedPlanesBoxesStayCachedThroughPointerMovesTurnsAndStillFrames)
{
    openRoom(700, 1000);
    ASSERT_GT(shown, pointlod::kMovingBudget);
    app.viewer()->setAnimationEnabled(FALSE);
    testsupport::Capture out(1);
    clickButton(app.toolWindow(), "Planar");
    clickTool("Brush");
    const QPoint c(gl()->width() / 2, gl()->height() / 2 + 60);
    lasso({c + QPoint(-20, -10), c + QPoint(20, -10), c + QPoint(20, 10), c + QPoint(-20, 10)});
    ASSERT_TRUE(app.planarWrapper()->hasPlane());
    waitUntilStill();
    BoxCount::initClass();
    auto* count = new BoxCount;
    app.scanSeparator()->insertChild(count, 0);
    // The boxes asked once, as the viewer's clipping asks them; from here on
    // their caches hold them.
    SoGetBoundingBoxAction box(app.viewer()->getViewportRegion());
    box.apply(app.root());
    ASSERT_EQ(1, count->asked);
    count->asked = 0;
    std::printf("-- fitted --\n");

    // The pointer over the scan with the brush, no button held.
    const QPoint start(gl()->width() / 2, gl()->height() / 2);
    for (int k = 1; k <= 6; ++k) {
        moveTo(start + QPoint(8 * k, 3 * k));
        QTest::qWait(20);
    }
    // A turn of the view, and the still frame after it.
    app.viewer()->setViewing(TRUE);
    app.pointSet()->takeFrames();
    press(start);
    for (int k = 1; k <= 6; ++k) {
        moveTo(start + QPoint(6 * k, 2 * k));
        QTest::qWait(10);
    }
    release(start + QPoint(36, 12));
    QTest::qWait(50);
    waitUntilStill();
    const std::vector<PointDrawer::Report> frames = app.pointSet()->takeFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(Kind::DRAWN_SUBSET, frames.front().kind) << "the turn drew the subset first";
    EXPECT_NE(Kind::DRAWN_SUBSET, frames.back().kind) << "and the whole picture when it rested";
    const std::string printed = out.finish();
    EXPECT_EQ(0, count->asked) << "no box below the wrapper was asked again";
    const std::size_t fitted = printed.find("-- fitted --\n");
    ASSERT_NE(std::string::npos, fitted);
    EXPECT_EQ(std::string::npos, printed.find("bb\n", fitted)) << printed.substr(fitted);
}

TEST_F(Drawing, ClosingTheWindowFreesItsGLObjects)
{
    const int before = SoIndexedNew::liveGLObjects();
    openRoom(100, 200);
    grab();
    EXPECT_GT(SoIndexedNew::liveGLObjects(), before);
    app.close();
    EXPECT_EQ(SoIndexedNew::liveGLObjects(), before);
}

}  // namespace
