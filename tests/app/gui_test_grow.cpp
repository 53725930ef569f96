// The "Grow" tool in the real window on the bundled sample room: real clicks
// in the viewer, the generator's own classes as the truth.
#include "app/statusline.h"
#include "labelling/labelling.h"
#include "labelling/seg_hist.h"
#include "nodes/SoIndexedNew.h"
#include "panels/typelist.h"
#include "planar/SoBaseSelection.h"
#include "samples/roomgen.h"
#include "scan/ptx.h"
#include "tests/app/windowfixture.h"
#include "labelling/shownmap.h"
#include "planar/regiongrow.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QCursor>
#include <QGroupBox>
#include <QLocale>
#include <QGuiApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace wintest;

constexpr int rows = 180, cols = 240;  // the sample room's grid

class Grow : public WindowTest {
protected:
    Grow()
    {
        classes = classify();
        classes.loadClasses(testsupport::samplePath("classes.txt"));
        classes.addClass("none", 160, 32, 240, -20);
    }

    void openRoom()
    {
        open(testsupport::samplePath("room.ptx"));
        // From just under the ceiling, looking down at the floor with a wide
        // lens: the floor fills the view and nothing stands before it.
        auto* camera = static_cast<SoPerspectiveCamera*>(app.viewer()->getCamera());
        camera->position.setValue(0.2f, 0.1f, 1.1f);
        camera->orientation.setValue(SbRotation::identity());
        camera->heightAngle = 1.9f;
        camera->nearDistance = 0.05f;
        camera->farDistance = 20.0f;
        QApplication::processEvents();
        for (int k = 0, pos = 0; pos < rows * cols; ++pos)
            if (app.shownMap().shown(pos)) {
                truth.push_back(roomgen::room_class(rows, cols, pos / cols, pos % cols));
                position.push_back(pos);
                ++k;
            }
        ASSERT_EQ(static_cast<int>(truth.size()), app.pointSet()->materialIndex.getNum());
    }

    int idx(const char* name) const { return classes.getIdxByName(name); }

    // A floor point whose whole grid neighbourhood is floor, at or after
    // (row, col) in grid order.
    int cleanFloorPoint(int row0, int col0) const
    {
        for (int at = row0 * cols + col0; at < rows * cols; ++at) {
            const int row = at / cols, c = at % cols;
            if (c == 0 || c == cols - 1)
                continue;
            bool clean = true;
            int centre = -1;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int pos = ((row + dr + rows) % rows) * cols + c + dc;
                    const auto it = std::lower_bound(position.begin(), position.end(), pos);
                    const bool here = it != position.end() && *it == pos;
                    if (here && truth[it - position.begin()] != roomgen::floor_id)
                        clean = false;
                    if (dr == 0 && dc == 0)
                        centre = here ? static_cast<int>(it - position.begin()) : -1;
                }
            if (clean && centre >= 0)
                return centre;
        }
        return -1;
    }

    // One Grow click in "table" on a clean floor point an eighth into the
    // grid; strokesBefore: the strokes the history held before it.
    void growTableFromTheFloor()
    {
        chooseClass(idx("table"));
        clickTool("Grow");
        const int seed = cleanFloorPoint(rows / 8, cols / 10);
        ASSERT_GE(seed, 0);
        strokesBefore = app.history()->segs.size();
        stroke(pixelOf(seed));
    }

    // Whether shown point k lies on the floor or next to a floor point.
    bool onOrBesideFloor(int k) const
    {
        const int row = position[k] / cols, col = position[k] % cols;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const int c = col + dc;
                if (c < 0 || c >= cols)
                    continue;
                const int pos = ((row + dr + rows) % rows) * cols + c;
                const auto it = std::lower_bound(position.begin(), position.end(), pos);
                if (it != position.end() && *it == pos && truth[it - position.begin()] == roomgen::floor_id)
                    return true;
            }
        return false;
    }

    int floorPoints() const { return static_cast<int>(std::count(truth.begin(), truth.end(), roomgen::floor_id)); }

    std::vector<int> truth;     // generator class id per shown point
    std::vector<int> position;  // grid position per shown point
    std::size_t strokesBefore = 0;
};

// The normals are computed in the background once the scan is shown, the
// status line says so, and they are those of the build a click used to
// start: the same normals to the bit, the same grid.
TEST_F(Grow, NormalsAreReadyInTheBackgroundBeforeTheFirstClick)
{
    testsupport::Capture out(1);
    openRoom();
    ASSERT_TRUE(waitFor([&] { return app.growReady(); }, 30000));
    EXPECT_FALSE(app.growBuilding());
    ASSERT_TRUE(waitFor([&] { return app.status()->message().startsWith("Grow is ready"); }));
    EXPECT_EQ(app.status()->message(),
              QString("Grow is ready: the normals of %1 points are computed")
                  .arg(QLocale(QLocale::English).toString(static_cast<qlonglong>(truth.size()))));
    EXPECT_NE(out.finish().find("Grow: normals of " + std::to_string(truth.size()) + " points in "),
              std::string::npos);

    const GrowGrid* grid = app.growGrid();
    ASSERT_NE(grid, nullptr);
    double phi0, dphi, theta0, dtheta;
    app.scan()->get_params(phi0, dphi, theta0, dtheta);
    GrowGrid plain;
    plain.build(std::make_shared<const ShownMap>(app.shownMap()), app.coords()->point.getValues(0), dphi, dtheta);
    ASSERT_EQ(grid->normals.positions(), plain.normals.positions());
    EXPECT_TRUE(std::equal(plain.normals.data(), plain.normals.data() + plain.normals.positions(),
                           grid->normals.data()));
    EXPECT_EQ(grid->angularStep, plain.angularStep);
    EXPECT_EQ(grid->wrapRows, plain.wrapRows);
    EXPECT_EQ(grid->window.rowStep, plain.window.rowStep);
    EXPECT_EQ(grid->window.colStep, plain.window.colStep);
}

// A click while the normals are still being computed waits for them with
// a busy cursor and a word in the status line, its own thread taking part,
// and then grows as always.
TEST_F(Grow, AClickBeforeTheNormalsAreReadyWaitsWithABusyCursor)
{
    std::atomic<bool> helped{false};
    std::atomic<int> waitCursor{0}, onGuiThread{0};
    std::string said;  // the status line while the click waits
    // The build's own threads are held until the click's thread has taken
    // a task: the click surely comes first.
    app.setGrowTaskHook([&] {
        if (QThread::currentThread() == qApp->thread()) {
            ++onGuiThread;
            const QCursor* c = QGuiApplication::overrideCursor();
            waitCursor += c && c->shape() == Qt::WaitCursor;
            said = app.status()->message().toStdString();
            helped = true;
            return;
        }
        for (int k = 0; k < 30000 && !helped; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    openRoom();
    EXPECT_TRUE(app.growBuilding());
    ASSERT_NO_FATAL_FAILURE(growTableFromTheFloor());
    EXPECT_GT(onGuiThread, 0) << "the waiting thread took tasks";
    EXPECT_EQ(waitCursor, onGuiThread.load()) << "with the busy cursor up";
    EXPECT_EQ(said, "Computing surface normals\u2026");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "and put back after";
    EXPECT_TRUE(app.growReady());
    ASSERT_EQ(app.history()->segs.size(), strokesBefore + 1);
    EXPECT_GT(app.history()->segs.back().pts.size(), 0.95 * floorPoints());
}

// A click on a big surface walks and labels millions of points on the GUI
// thread: the busy cursor is up from the walk until the stroke stands, also
// when the normals were long ready.
TEST_F(Grow, EveryClickShowsABusyCursorWhileItGrows)
{
    struct CursorAtWrites : LabellingListener {
        int steps = 0, busy = 0;
        void stepOpened() override
        {
            ++steps;
            const QCursor* c = QGuiApplication::overrideCursor();
            busy += c && c->shape() == Qt::WaitCursor;
        }
    } seen;
    openRoom();
    ASSERT_TRUE(waitFor([&] { return app.growReady(); }, 30000));
    app.labelling().addListener(&seen);
    ASSERT_NO_FATAL_FAILURE(growTableFromTheFloor());
    app.labelling().removeListener(&seen);
    ASSERT_EQ(app.history()->segs.size(), strokesBefore + 1);
    EXPECT_GT(seen.steps, 0);
    EXPECT_EQ(seen.busy, seen.steps) << "the labels were written with the busy cursor up";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "and put back after";
}

// Closing the window while the normals are computed cancels them: the tasks
// not started are dropped, nothing of the build runs after the window is
// gone, and nothing says they are ready.
TEST_F(Grow, ClosingTheWindowCancelsTheNormals)
{
    const int gridRows = 400, gridCols = 60;  // 100 tasks of 4 rows
    const std::string scan = dir.file("plane.ptx");
    writeScan(scan, gridRows, gridCols, planeGrid(gridRows, gridCols));
    std::atomic<bool> released{false};
    std::atomic<int> started{0}, ran{0};
    app.setGrowTaskHook([&] {
        ++started;
        for (int k = 0; k < 30000 && !released; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++ran;
    });
    testsupport::Capture out(1);
    open(scan);
    ASSERT_TRUE(waitFor([&] { return started > 0; }));
    EXPECT_TRUE(app.growBuilding());
    released = true;
    app.close();
    const int after = ran;
    EXPECT_EQ(started.load(), after) << "every task started has ended";
    EXPECT_LT(after, 100) << "the tasks not started were dropped";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QApplication::processEvents();
    EXPECT_EQ(ran.load(), after) << "nothing runs after the window is gone";
    EXPECT_EQ(out.finish().find("Grow: normals of"), std::string::npos);
}

TEST_F(Grow, SettingsFollowKeyboardAndKeepTheirValues)
{
    openRoom();
    clickTool("Grow");
    EXPECT_EQ(settingsTexts(), (std::vector<std::string>{"label:Max step", "QDoubleSpinBox", "label:Max angle",
                                                         "QDoubleSpinBox", "QCheckBox:Follow curves",
                                                         "QCheckBox:Visible only", "label:Depth", "QDoubleSpinBox"}));
    auto* angle = app.settingsBox()->findChild<QDoubleSpinBox*>("growMaxAngle");
    ASSERT_NE(angle, nullptr);
    EXPECT_DOUBLE_EQ(angle->value(), GrowSettings().maxAngle);
    angle->setValue(25);
    app.settingsBox()->findChild<QCheckBox*>("growFollowCurves")->setChecked(true);
    EXPECT_EQ(app.growSettings().maxAngle, 25);
    EXPECT_TRUE(app.growSettings().followCurves);
    clickTool("Brush");
    clickTool("Grow");
    EXPECT_DOUBLE_EQ(app.settingsBox()->findChild<QDoubleSpinBox*>("growMaxAngle")->value(), 25);
    EXPECT_TRUE(app.settingsBox()->findChild<QCheckBox*>("growFollowCurves")->isChecked());
}

TEST_F(Grow, OneClickLabelsTheFloorAndOneUndoTakesItBack)
{
    openRoom();
    // The sample's own labels have the floor and walls; grow into "table"
    // so that every labelled point shows.
    const std::vector<int32_t> before(app.pointSet()->materialIndex.getValues(0),
                                      app.pointSet()->materialIndex.getValues(0) + truth.size());
    ASSERT_NO_FATAL_FAILURE(growTableFromTheFloor());
    ASSERT_EQ(app.history()->segs.size(), strokesBefore + 1) << "one stroke";

    int labelled = 0, stray = 0;
    for (int k = 0; k < static_cast<int>(truth.size()); ++k) {
        if (classOf(k) != idx("table"))
            continue;
        ++labelled;
        stray += truth[k] != roomgen::floor_id && !onOrBesideFloor(k);
    }
    EXPECT_EQ(stray, 0) << "points off the floor labelled";
    EXPECT_GT(labelled, 0.95 * floorPoints());
    EXPECT_EQ(static_cast<std::size_t>(labelled), app.history()->segs.back().pts.size());

    undo();
    for (int k = 0; k < static_cast<int>(truth.size()); ++k)
        ASSERT_EQ(classOf(k), before[k]) << k;
}

TEST_F(Grow, ProtectedPointsAreWalkedThroughButKeepTheirClass)
{
    openRoom();
    // A ring of floor in the chair class all the way round: the walk must
    // cross it to reach the floor beyond.
    const int band = cols / 10 + 8;
    int32_t* mi = app.pointSet()->materialIndex.startEditing();
    for (int k = 0; k < static_cast<int>(truth.size()); ++k)
        if (position[k] % cols >= band && position[k] % cols < band + 2)
            mi[k] = idx("chair");
    app.pointSet()->materialIndex.finishEditing();
    protectClass(idx("chair"));
    ASSERT_TRUE(app.labelList()->badType(idx("chair")));
    ASSERT_NO_FATAL_FAILURE(growTableFromTheFloor());

    int beyond = 0, ring = 0;
    for (int k = 0; k < static_cast<int>(truth.size()); ++k) {
        const int col = position[k] % cols;
        if (col >= band && col < band + 2)
            ring += classOf(k) != idx("chair");
        else if (col >= band + 2 && classOf(k) == idx("table"))
            ++beyond;
    }
    EXPECT_EQ(ring, 0);
    EXPECT_GT(beyond, 1000);
}

TEST_F(Grow, ClickOnNothingStartsNoStroke)
{
    openRoom();
    clickTool("Grow");
    const std::size_t before = app.history()->segs.size();
    // Straight down, inside the scanner's blind cone: no point there.
    stroke(pixelOf({0.2f, 0.1f, -1.5f}));
    EXPECT_EQ(app.history()->segs.size(), before);
}

// A floor 1.5 m below the scanner meeting a wall at x = 3, seen over
// 120 degrees of azimuth (rows) and 70 of elevation (columns).
std::vector<Xyz> floorAndWall(int rows, int cols)
{
    std::vector<Xyz> pts;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double az = (-60.0 + 120.0 * r / rows) * M_PI / 180;
            const double el = (-70.0 + 70.0 * (c + 0.5) / cols) * M_PI / 180;
            const double d[3] = {std::cos(el) * std::cos(az), -std::cos(el) * std::sin(az), std::sin(el)};
            const double toFloor = -1.5 / d[2], toWall = 3 / d[0];
            const double t = toWall > 0 && toWall < toFloor ? toWall : toFloor;
            pts.push_back({d[0] * t, d[1] * t, d[2] * t});
        }
    return pts;
}

TEST_F(Grow, UnderAFittedPlaneOnlyPointsNearItTakeTheClass)
{
    const std::string scan = dir.file("corner.ptx");
    const int rows = 120, cols = 70;
    const std::vector<Xyz> pts = floorAndWall(rows, cols);
    writeScan(scan, rows, cols, pts);
    open(scan);
    // From above: nothing behind the camera, only floor under the lasso.
    auto* camera = app.viewer()->getCamera();
    camera->position.setValue(1.0f, 0.0f, 6.0f);
    camera->orientation.setValue(SbRotation::identity());
    QApplication::processEvents();

    clickButton(app.toolWindow(), "Planar");
    clickTool("Grow");
    ASSERT_NE(app.planarWrapper(), nullptr);
    EXPECT_EQ(settingsTexts(), (std::vector<std::string>{"label:Max step", "QDoubleSpinBox", "label:Max angle",
                                                         "QDoubleSpinBox", "QCheckBox:Follow curves",
                                                         "QCheckBox:Visible only", "label:Depth", "QDoubleSpinBox",
                                                         "label:Max Distance", "QDoubleSpinBox",
                                                         "QCheckBox:Invert", "QPushButton:Save heights"}));
    const QPoint at = pixelOf({1.0f, 0.0f, -1.5f});
    {
        testsupport::Capture quiet(1);
        lasso({at + QPoint(-15, -15), at + QPoint(15, -15), at + QPoint(15, 15), at + QPoint(-15, 15)});
    }
    ASSERT_TRUE(app.planarWrapper()->hasPlane());
    EXPECT_NEAR(app.planarWrapper()->getDist(SbVec3f(2, 1, -1.5f)), 0.0f, 0.01f);

    // With the angle wide open the walk runs on up the wall; the plane lets
    // only what lies within its distance (0.1) take the class.
    app.settingsBox()->findChild<QDoubleSpinBox*>("growMaxAngle")->setValue(90);
    chooseClass(wall);
    stroke(at);
    ASSERT_FALSE(app.history()->segs.empty());
    const std::size_t recorded = app.history()->segs.back().pts.size();
    std::size_t labelled = 0;
    for (int k = 0; k < app.pointSet()->materialIndex.getNum(); ++k)
        if (classOf(k) == wall) {
            ++labelled;
            EXPECT_LT(std::fabs(app.coords()->point[k][2] + 1.5f), 0.1f) << k;
        }
    const auto onFloor = std::count_if(pts.begin(), pts.end(), [](const Xyz& p) { return p[2] < -1.49; });
    EXPECT_GE(labelled, static_cast<std::size_t>(0.95 * onFloor));
    EXPECT_GT(recorded, labelled + 500) << "the wall's points are recorded too";
}

}  // namespace
