// The labelling tools in the real window: each step writes its labels
// through one edit of the class field; the screen index gives the labels the
// whole-scene methods give, follows the camera, the window and the scene;
// strokes leave no gaps; replaced tools go; points at infinity or NaN harm
// neither the view nor the tools.
#include "tests/app/windowfixture.h"

#include "labelling/seg_hist.h"
#include "app/statusline.h"
#include "nodes/SoIndexedNew.h"
#include "samples/roomgen.h"
#include "screen/ScreenIndex.h"
#include "select/SoPenSelection.h"
#include "select/SoPolySelection.h"
#include "select/brushselect.h"
#include "tests/support/glview.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/sensors/SoFieldSensor.h>

#include <QApplication>
#include <QTest>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

using namespace wintest;

namespace {

// A flat 30 x 40 grid at z = 1, one unit apart, every point a wall.
constexpr int gridRows = 30, gridCols = 40;

// Point (r, c) has index r * gridCols + c, and with no empty position the shown points keep those
// numbers: row 10, column 2 is point 402. The tests below address points this way.
std::vector<Xyz> flatGrid() { return planeGrid(gridRows, gridCols); }

// Counts the class field's notifications as they happen.
// Where two label files part (files too long for a full diff).
std::string firstDifference(const std::string& a, const std::string& b)
{
    std::size_t line = 1, k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k])
        line += a[k++] == '\n';
    const auto rest = [&](const std::string& s) { return s.substr(k, std::min<std::size_t>(40, s.size() - k)); };
    return "first difference on line " + std::to_string(line) + ": \"" + rest(a) + "\" against \"" + rest(b) + "\"";
}

// Holds a sensor on one field and counts its triggers. The sensor gets a pointer to this object as
// its data, so the object must stay where it was made while the sensor is attached.
class FieldNotices {
public:
    explicit FieldNotices(SoField* field) : sensor_(counted, this)
    {
        // With priority 0 the sensor is called at once for each change. A queued sensor would
        // merge several changes into a single call and the counts below would mean nothing.
        sensor_.setPriority(0);
        sensor_.attach(field);
    }
    int count = 0;

private:
    static void counted(void* self, SoSensor*) { ++static_cast<FieldNotices*>(self)->count; }
    SoFieldSensor sensor_;
};

// Fixture for the tool tests: saves through the window and reads the file back, waits until the
// view has its final size, and asks the scene itself for labels and camera.
class Tools : public WindowTest {
protected:
    std::string saved(const std::string& name)
    {
        const std::string path = dir.file(name);
        // The answer has to be queued before the click that opens the file dialog. The text read
        // back is what the tests compare; a file that was not written gives an empty string.
        dialogs.answers << QString::fromStdString(path);
        clickButton(app.window(), "Save labels");
        QApplication::processEvents();
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Until the view keeps its size: choosing a tool or a message in the
    // status line may lay the window out again.
    void settle()
    {
        // A default QSize is invalid and differs from any real size, so the loop waits at least
        // once. It gives up after 50 rounds of 20 ms, about a second, and draws a frame in either
        // case.
        QSize last;
        for (int k = 0; k < 50 && gl()->size() != last; ++k) {
            last = gl()->size();
            QTest::qWait(20);
        }
        render();
    }
    void render()
    {
        testsupport::grabFrame(app.viewer());
        QApplication::processEvents();
    }
    bool finiteCamera() const
    {
        const SbVec3f p = app.viewer()->getCamera()->position.getValue();
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    }
    // How many shown points with finite coordinates the camera puts inside
    // the view.
    int pointsInView() const
    {
        const SbViewportRegion& vp = app.viewer()->getViewportRegion();
        // Projected x and y run from 0 to 1 across the view, which is why they are tested against
        // those bounds whatever the pixel size. Non-finite points are left out first, as
        // projecting them gives no usable position.
        SbViewVolume vv = app.viewer()->getCamera()->getViewVolume(vp.getViewportAspectRatio());
        int in = 0;
        for (int i = 0; i < app.coords()->point.getNum(); ++i) {
            const SbVec3f p = app.coords()->point[i];
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                continue;
            SbVec3f s;
            vv.projectToScreen(p, s);
            in += s[0] >= 0 && s[0] <= 1 && s[1] >= 0 && s[1] <= 1 && s[2] >= -1 && s[2] <= 1;
        }
        return in;
    }

    void openFlat()
    {
        const std::string scan = dir.file("flat.ptx");
        writeScan(scan, gridRows, gridCols, flatGrid());
        const std::string labels = dir.file("flat.lbl");
        // 2 is the id of wall, so the tests start with no point unlabelled and with none in the
        // class they paint.
        writeLabels(labels, std::vector<int>(gridRows * gridCols, 2));
        open(scan, labels);
    }
    int labelled(int cls) const
    {
        int n = 0;
        for (int i = 0; i < app.pointSet()->materialIndex.getNum(); ++i)
            n += classOf(i) == cls;
        return n;
    }
};

TEST_F(Tools, EveryStepWritesItsLabelsThroughOneEdit)
{
    openFlat();
    chooseClass(roof);
    // Attached after the scan is loaded, so the edits made by loading are not counted.
    FieldNotices notices(&app.pointSet()->materialIndex);

    press(pixelOf(gridCols + 5));
    EXPECT_EQ(notices.count, 1) << "the press's paint step";
    EXPECT_GT(labelled(roof), 1);
    moveTo(pixelOf(2 * gridCols + 9));
    moveTo(pixelOf(3 * gridCols + 12));
    // The release comes at the pixel of the last motion and adds no edit: one for the press and
    // two for the motions make 3.
    release(pixelOf(3 * gridCols + 12));
    EXPECT_EQ(notices.count, 3) << "one per motion";

    // Taken before the undo, then checked after it, to show that the single edit of the undo took
    // back more than a handful of points.
    const int before = labelled(roof);
    undo();
    EXPECT_EQ(notices.count, 4);
    EXPECT_EQ(labelled(roof), 0);
    ASSERT_GT(before, 10);

    clickTool("Rectangle");
    // Half-unit corners keep points off the border. From 2.5 to 20.5 are columns 3 to 20, which is
    // 18; from 2.5 to 15.5 are rows 3 to 15, which is 13; together 234 points.
    const QPoint a = pixelOf({2.5f, 2.5f, 1.0f}), b = pixelOf({20.5f, 15.5f, 1.0f});
    press(a);
    moveTo(b);
    release(b);
    QApplication::processEvents();
    EXPECT_EQ(labelled(roof), 18 * 13);
    EXPECT_EQ(notices.count, 5) << "one for the whole selection";
    undo();
    EXPECT_EQ(notices.count, 6);
    EXPECT_EQ(labelled(roof), 0);
}

TEST_F(Tools, LabelsGivenOutsideAToolsStepShowOnceTheEventIsHandled)
{
    openFlat();
    chooseClass(ground);
    FieldNotices notices(&app.pointSet()->materialIndex);
    // Labels given directly to the program, without a mouse event around them. They are gathered
    // and reach the field in one edit when the events run, yet the history holds the 50 points as
    // one stroke.
    app.beginStroke();
    for (int i = 0; i < 50; ++i)
        app.label(i);
    EXPECT_EQ(notices.count, 0);
    QApplication::processEvents();
    EXPECT_EQ(notices.count, 1);
    EXPECT_EQ(labelled(ground), 50);
    ASSERT_EQ(app.history()->segs.size(), 1u);
    EXPECT_EQ(app.history()->segs.back().pts.size(), 50u);
}

// The same gesture through the screen index and through the whole-scene
// method (the pick, the per-point walk) gives byte for byte the same label
// file; the camera is outside the room and the strokes slow, so that the
// mends for points behind the eye and for jumps do not apply.
TEST_F(Tools, EveryToolSavesTheLabelsTheWholeSceneMethodSaves)
{
    // 240,000 grid positions, enough that the check for more than 200,000 shown points leaves room
    // for returns that are missing.
    const int rows = 300, cols = 800;
    const std::string scan = dir.file("room.ptx"), labels = dir.file("room.lbl");
    ASSERT_TRUE(roomgen::write_room_scan(scan, rows, cols, roomgen::scan_kind::intensity));
    ASSERT_TRUE(roomgen::write_room_labels(labels, rows, cols, roomgen::label_set::partial));
    {
        testsupport::Capture quiet(1);
        open(scan, labels);
    }
    ASSERT_GT(app.pointSet()->materialIndex.getNum(), 200000);
    chooseClass(roof);
    // Taken afresh before each gesture: choosing a tool may resize the view.
    QPoint c;
    // The gestures capture c, w and h by reference and therefore use the values measured just
    // before each run, not the zeros they start with.
    int w = 0, h = 0;
    struct Case {
        const char* tool;
        std::function<void()> gesture;
        std::function<void(bool)> useIndex;
    };
    // Each useIndex casts the current tool to its concrete class without a check, so it may be
    // called only after clickTool has chosen the tool of the same entry. Polygon and Rectangle
    // share one class and one switch.
    const std::vector<Case> cases = {
        {"Brush",
         [&] {
             // 40 motions of 3 pixels to the right with a zigzag of up to 8 pixels. Motion 40
             // lands on (120, 0), where the button is released.
             press(c);
             for (int k = 1; k <= 40; ++k)
                 moveTo(c + QPoint(k * 3, (k % 5) * 2));
             release(c + QPoint(120, 0));
         },
         [&](bool on) { static_cast<brushSelect*>(app.tool())->useIndex = on; }},
        {"Lasso",
         [&] {
             press(c + QPoint(-w / 4, -h / 4));
             for (int k = 0; k <= 60; ++k) {
                 // Runs to 2.05 pi and so a little past the full turn, which makes the outline
                 // overlap its own beginning and not stop short of it.
                 const double a = 2.05 * M_PI * k / 60;
                 moveTo(c + QPoint(int(w / 4 * std::cos(a)), int(h / 5 * std::sin(a))));
             }
             press(c + QPoint(w / 4, 0), Qt::RightButton);
             release(c + QPoint(w / 4, 0), Qt::RightButton);
         },
         [&](bool on) { static_cast<SoPenSelection*>(app.tool())->pimpl->useindex = on; }},
        {"Polygon",
         [&] { lasso({c + QPoint(-w / 3, -h / 4), c + QPoint(w / 4, -h / 3), c + QPoint(w / 5, h / 4),
                      c + QPoint(-w / 4, h / 5)}); },
         [&](bool on) { static_cast<SoPolySelection*>(app.tool())->pimpl->useindex = on; }},
        {"Rectangle",
         [&] {
             press(c + QPoint(-w / 5, -h / 6));
             moveTo(c);
             moveTo(c + QPoint(w / 6, h / 5));
             release(c + QPoint(w / 6, h / 5));
         },
         [&](bool on) { static_cast<SoPolySelection*>(app.tool())->pimpl->useindex = on; }},
    };
    // Messages in the status line may widen the window; the gestures need
    // one view.
    app.window()->setFixedSize(app.window()->size() + QSize(200, 0));
    const std::string before = saved("before.lbl");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tool);
        testsupport::Capture quiet(1);
        clickTool(k.tool);
        // The order matters: choose the tool, set its switch, wait for the layout, and only then
        // measure the view the gesture is computed from.
        k.useIndex(true);
        settle();
        c = gl()->rect().center();
        w = gl()->width();
        h = gl()->height();
        k.gesture();
        QApplication::processEvents();
        const std::string fast = saved("fast.lbl");
        undo();
        const std::string undone = saved("undone.lbl");
        // The undo has to bring back the starting labels exactly; otherwise the second gesture
        // would begin from a different state and the two files could not be compared.
        EXPECT_TRUE(undone == before) << firstDifference(undone, before);
        k.useIndex(false);
        settle();
        const QSize second = gl()->size();
        k.gesture();
        QApplication::processEvents();
        const std::string whole = saved("whole.lbl");
        undo();
        quiet.finish();
        ASSERT_EQ(second, QSize(w, h)) << "both gestures on the same view";
        // Two gestures that both miss would also give equal files, so the first one has to have
        // changed something.
        EXPECT_NE(fast, before) << "the gesture labels something";
        EXPECT_TRUE(fast == whole) << firstDifference(fast, whole);
    }
}

TEST_F(Tools, AFastStrokeLeavesNoGaps)
{
    openFlat();
    chooseClass(roof);
    // Row 10 from column 2 to column 37 in one jump.
    testsupport::Capture out(1);
    // From point 402 to point 437 in a single motion, 35 columns apart. The columns between are
    // reached only if the brush fills in the path itself.
    press(pixelOf(10 * gridCols + 2));
    moveTo(pixelOf(10 * gridCols + 37));
    release(pixelOf(10 * gridCols + 37));
    const std::string text = out.finish();
    for (int col = 2; col <= 37; ++col)
        EXPECT_EQ(classOf(10 * gridCols + col), roof) << "column " << col;
    // The fill has to keep to the brush's width: point 500 lies two rows from the path and must
    // still be a wall.
    EXPECT_EQ(classOf(12 * gridCols + 20), wall) << "nothing two rows away";
    int lines = 0;
    // One line comes from the press and one from the motion. The positions filled in between them
    // must not print lines of their own.
    for (std::size_t at = text.find("npts: "); at != std::string::npos; at = text.find("npts: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2) << "one line per reported position";
    ASSERT_EQ(app.history()->segs.size(), 1u);
    undo();
    EXPECT_EQ(labelled(roof), 0);
}

TEST_F(Tools, StrokesFollowTheCameraTheWindowAndTheScene)
{
    openFlat();
    chooseClass(roof);
    // Strokes once at a point and returns the sorted indices of what was labelled, then undoes it
    // so that the next stroke meets the same labels. The history is cleared first, so an entry
    // found afterwards belongs to this stroke.
    auto brushAt = [&](int point) {
        app.history()->segs.clear();
        stroke(pixelOf(point));
        QApplication::processEvents();
        std::vector<int> got;
        if (!app.history()->segs.empty())
            for (const pt_id& p : app.history()->segs.back().pts)
                got.push_back(p.idx);
        std::sort(got.begin(), got.end());
        undo();
        return got;
    };
    // The reference answer for the same place. The switch is set back to true afterwards, because
    // the next brushAt is meant to use the index again.
    auto byWholePick = [&](int point) {
        static_cast<brushSelect*>(app.tool())->useIndex = false;
        const std::vector<int> got = brushAt(point);
        static_cast<brushSelect*>(app.tool())->useIndex = true;
        return got;
    };
    // The changes add up from round to round. The first one does nothing and covers the initial
    // build of the index; the others move the camera, resize the window and move a point.
    const std::vector<std::function<void()>> changes = {
        [] {},
        [&] { app.viewer()->getCamera()->position.setValue(app.viewer()->getCamera()->position.getValue() +
                                                          SbVec3f(3.0f, -2.0f, -4.0f)); },
        [&] { app.window()->resize(app.window()->width() - 130, app.window()->height() + 40); },
        [&] { app.coords()->point.set1Value(5 * gridCols + 7, SbVec3f(20.0f, 14.0f, 1.0f)); },
    };
    // The last target is point 207, the very one the last change moves to (20, 14, 1). An index
    // left over from before would still have it at its old place.
    const int targets[] = {3 * gridCols + 4, 17 * gridCols + 30, 22 * gridCols + 9, 5 * gridCols + 7};
    long builds = 0;
    for (std::size_t k = 0; k < changes.size(); ++k) {
        SCOPED_TRACE(k);
        testsupport::Capture quiet(1);
        changes[k]();
        render();
        const std::vector<int> got = brushAt(targets[k]);
        const std::vector<int> want = byWholePick(targets[k]);
        quiet.finish();
        EXPECT_EQ(got, want);
        // Two empty results would be equal too, so the target itself has to be among the labelled
        // points. The search relies on brushAt returning sorted indices.
        EXPECT_TRUE(std::binary_search(got.begin(), got.end(), targets[k]));
        const ScreenIndex* index = app.pointSet()->lastScreenIndex();
        ASSERT_NE(index, nullptr);
        // The count from the round before is the bar, so an index kept in spite of the change
        // fails even if its result happens to be right.
        EXPECT_GT(index->builds(), builds) << "rebuilt for the change";
        builds = index->builds();
    }
}

TEST_F(Tools, AReplacedToolGoesAfterItsStrokes)
{
    openFlat();
    chooseClass(roof);
    // Started before the stroke and read right after the change of tool, so the destruction has to
    // happen with the replacement and not later, when the window closes.
    testsupport::Capture out(1);
    press(pixelOf(50));
    moveTo(pixelOf(55));
    release(pixelOf(55));
    clickTool("Lasso");
    const std::string text = out.finish();
    EXPECT_NE(text.find("DEST\n"), std::string::npos) << "the brush is destroyed when the lasso replaces it";
}

// A scan holding points at NaN, +inf and -inf among ordinary ones.
TEST_F(Tools, PointsAtInfinityOrNaNHarmNeitherTheViewNorTheTools)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Covers NaN in one coordinate and in all three, and both signs of infinity. The broken points
    // include the first and the last one, which a loop starting from either end meets first.
    std::vector<Xyz> pts = flatGrid();
    pts[0] = {nan, 1, 1};
    pts[7] = {inf, 2, 1};
    pts[100] = {3, -inf, 1};
    pts[555] = {nan, nan, nan};
    pts[gridRows * gridCols - 1] = {1, 1, -inf};
    const std::string scan = dir.file("bad.ptx"), labels = dir.file("bad.lbl");
    writeScan(scan, gridRows, gridCols, pts);
    std::vector<int> ids(gridRows * gridCols, 2);
    ids[gridRows * gridCols - 1] = -20;  // the last unlabelled point is at infinity
    ids[600] = -20;
    writeLabels(labels, ids);
    {
        testsupport::Capture quiet(1);
        open(scan, labels);
    }
    ASSERT_EQ(app.pointSet()->materialIndex.getNum(), gridRows * gridCols) << "non-finite points are shown points";
    EXPECT_TRUE(finiteCamera()) << "framing";
    // 1195 of the 1200 points are finite and at least 1081 of them have to be in view, so a camera
    // that is finite but looks elsewhere fails.
    EXPECT_GT(pointsInView(), gridRows * gridCols * 9 / 10);

    // Moves the camera far off first, so that the Home check cannot pass just because nothing has
    // moved.
    app.viewer()->getCamera()->position.setValue(0, 0, 500);
    app.viewer()->resetToHomePosition();
    EXPECT_TRUE(finiteCamera()) << "Home";
    EXPECT_GT(pointsInView(), gridRows * gridCols * 9 / 10);

    clickButton(app.toolWindow(), "Find unlabeled");
    EXPECT_TRUE(finiteCamera()) << "Find unlabeled";
    {
        SoCamera* camera = app.viewer()->getCamera();
        SbVec3f direction;
        // A camera without rotation looks along -z. Rotating that direction and going the focal
        // distance along it gives the point looked at, which has to be point 600, since the later
        // unlabelled point 1199 is at minus infinity.
        camera->orientation.getValue().multVec(SbVec3f(0, 0, -1), direction);
        const SbVec3f looksAt = camera->position.getValue() + direction * camera->focalDistance.getValue();
        EXPECT_LT((looksAt - app.coords()->point[600]).length(), 1e-3f)
            << "the last unlabelled point that has a place";
    }
    // The search has moved the camera to a single point; the gestures below need the whole grid in
    // view again.
    app.viewer()->resetToHomePosition();
    render();

    chooseClass(roof);
    const QPoint c = gl()->rect().center();
    struct Case {
        const char* tool;
        std::function<void()> gesture;
    };
    const std::vector<Case> cases = {
        {"Brush", [&] { stroke(c); }},
        {"Lasso", [&] {
             press(c - QPoint(60, 60));
             moveTo(c + QPoint(60, -60));
             moveTo(c + QPoint(60, 60));
             moveTo(c + QPoint(-60, 60));
             press(c + QPoint(-60, 60), Qt::RightButton);
             release(c + QPoint(-60, 60), Qt::RightButton);
         }},
        {"Polygon", [&] { lasso({c - QPoint(50, 50), c + QPoint(50, -50), c + QPoint(0, 60)}); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tool);
        testsupport::Capture quiet(1);
        clickTool(k.tool);
        k.gesture();
        QApplication::processEvents();
        quiet.finish();
        // A stroke with no points would pass the loop below without a single check, so the entry
        // and its size are tested first.
        ASSERT_FALSE(app.history()->segs.empty());
        EXPECT_GT(app.history()->segs.back().pts.size(), 0u);
        for (const pt_id& p : app.history()->segs.back().pts) {
            const SbVec3f q = app.coords()->point[p.idx];
            EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2])) << p.idx;
        }
        undo();
    }
    EXPECT_TRUE(finiteCamera());
}

// Scans with no point that has a place: every return at NaN or infinity, or
// no return at all.
TEST_F(Tools, ScansWithoutAFinitePointKeepTheCameraAndTheToolsWhole)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Xyz> nonFinite(gridRows * gridCols);
    // The pattern repeats every three points: NaN in x, both infinities in x and y, minus infinity
    // in z. No point is finite, though single coordinates are.
    for (std::size_t i = 0; i < nonFinite.size(); ++i)
        nonFinite[i] = i % 3 == 0 ? Xyz{nan, 1, 1} : i % 3 == 1 ? Xyz{inf, -inf, 1} : Xyz{1, 2, -inf};
    struct Case {
        const char* name;
        std::vector<Xyz> points;
        int shown;
    };
    // The two cases differ in what is shown: non-finite returns remain as 1200 points, while
    // positions at the origin count as no return and leave an empty point set.
    const std::vector<Case> cases = {
        {"every point at NaN or infinity", nonFinite, gridRows * gridCols},
        {"no return", std::vector<Xyz>(gridRows * gridCols, Xyz{0, 0, 0}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scan = dir.file("none.ptx");
        writeScan(scan, gridRows, gridCols, c.points);
        {
            testsupport::Capture quiet(1);
            testsupport::Capture quietErr(2);
            open(scan);
        }
        ASSERT_EQ(app.pointSet()->materialIndex.getNum(), c.shown);
        EXPECT_TRUE(finiteCamera()) << "framing";
        app.viewer()->resetToHomePosition();
        EXPECT_TRUE(finiteCamera()) << "Home";
        clickButton(app.toolWindow(), "Find unlabeled");
        EXPECT_TRUE(finiteCamera()) << "Find unlabeled";
        if (c.shown > 0) {
            // The expected message spells the number out with its separator, so the grid size is
            // tied to it here; changing gridRows or gridCols means changing the text as well.
            ASSERT_EQ(c.shown, 1200);
            EXPECT_EQ(app.status()->message().toStdString(),
                      "1,200 unlabelled points left, none with a place to look at");
        }
        render();

        chooseClass(roof);
        const QPoint m = gl()->rect().center();
        testsupport::Capture quiet(1);
        // The same mixture of a drag, a clicked polygon and a right click goes to every tool,
        // whether or not it is that tool's own gesture. What counts is that nothing is labelled
        // and the camera stays finite.
        for (const char* tool : {"Brush", "Lasso", "Polygon", "Rectangle"}) {
            clickTool(tool);
            press(m - QPoint(40, 40));
            moveTo(m + QPoint(40, -40));
            moveTo(m + QPoint(40, 40));
            moveTo(m + QPoint(-40, 40));
            release(m + QPoint(-40, 40));
            lasso({m - QPoint(30, 30), m + QPoint(30, -30), m + QPoint(0, 30)});
            press(m, Qt::RightButton);
            release(m, Qt::RightButton);
            QApplication::processEvents();
        }
        quiet.finish();
        EXPECT_EQ(labelled(roof), 0) << "nothing with a place to be picked";
        EXPECT_TRUE(finiteCamera());
    }
}

}  // namespace
