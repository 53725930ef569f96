/*
 * Drives the application window through its planar mode: a lasso picks points, a plane is fitted
 * to them, and the chosen tool then labels only points on one side of a distance from that plane.
 * The tests share a small synthetic scan whose heights above a flat floor are known, so the
 * expected classes follow from comparing a height with the distance box. The order of the helper
 * calls matters: open the scan, tick the planar box, choose a tool, lasso the floor, and only then
 * label. Results are read back from the point classes, the stroke history, the scene graph,
 * captured console text and files in a temporary folder.
 */
#include "tests/app/windowfixture.h"

#include "app/statusline.h"

#include "labelling/seg_hist.h"
#include "nodes/SoArrow.h"
#include "nodes/SoIndexedNew.h"
#include "planar/SoBaseSelection.h"
#include "planar/planeselect.h"
#include "select/brushselect.h"

#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include "select/SoPolySelection.h"
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSeparator.h>

#include <Eigen/Eigenvalues>

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QGroupBox>
#include <QLayout>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

using namespace wintest;

namespace {

// A 4 x 6 grid, x = column, y = row: a floor at z = -1.5 on rows 0 and 1 and
// points at these heights above it on rows 2 and 3. Grid positions 3 and 20
// are empty.
constexpr int rows = 4, cols = 6;
constexpr float floorZ = -1.5f;
// A marker, compared exactly: it is stored and tested as the same double, and no real height in
// the table is negative.
constexpr double empty = -1.0;
const double heights[rows * cols] = {
    0,    0,   0,    empty, 0,   0,    //
    0,    0,   0,    0,     0,   0,    //
    0.05, 0.3, 0.05, 0.6,   0.3, 1.0,  //
    2.0,  0.05, empty, 0.3, 0.05, 0.3,
};

// Shown point of a grid position (the k-th non-empty one).
int shownAt(int r, int c)
{
    // Positions count along the rows, while shown points skip the empty ones. Row 2, column 0 is
    // position 12 but shown point 11, because position 3 is empty; row 3, column 3 is position 21
    // but shown point 19, because position 20 is empty as well.
    const int j = r * cols + c;
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_NE(heights[j], empty) << "position " << j << " is empty";
    int k = 0;
    for (int i = 0; i < j; ++i)
        k += heights[i] != empty;
    return k;
}

// Empty positions are written as three zeros so that the grid keeps its full 24 entries. No real
// point can be taken for one: the only one with x = 0 and y = 0 lies at z = -1.5.
std::vector<Xyz> floorScan()
{
    std::vector<Xyz> pts;
    for (int j = 0; j < rows * cols; ++j) {
        if (heights[j] == empty)
            pts.push_back({0, 0, 0});
        else
            pts.push_back({double(j % cols), double(j / cols), floorZ + heights[j]});
    }
    return pts;
}

// Floor points are ground, the points above it wall.
std::vector<int> floorLabels()
{
    std::vector<int> ids;
    // One label per grid position, empty ones included, to stay in step with the scan. Emptiness
    // is tested first, so position 3 gets -20 although it lies in a floor row.
    for (int j = 0; j < rows * cols; ++j)
        ids.push_back(heights[j] == empty ? -20 : j < 2 * cols ? 1 : 2);
    return ids;
}

// Fixture for the planar tests: helpers that bring the window to a given stage and helpers that
// read its state as plain vectors. A fatal assertion inside a helper ends only that helper, so a
// test goes on after it, already marked as failed.
class Planar : public WindowTest {
protected:
    void openFloor()
    {
        scanPath = dir.file("floor.ptx");
        writeScan(scanPath, rows, cols, floorScan());
        const std::string labels = dir.file("floor.lbl");
        writeLabels(labels, floorLabels());
        open(scanPath, labels);
    }

    // Ticks "Planar" and chooses a tool, which puts it under a new wrapper.
    void choosePlanar(const char* tool)
    {
        // A click toggles the box, so it is clicked only when unticked; a second call would
        // otherwise turn planar mode off.
        if (!app.planarBox()->isChecked())
            clickButton(app.toolWindow(), "Planar");
        ASSERT_TRUE(app.planarBox()->isChecked());
        clickTool(tool);
        ASSERT_NE(app.planarWrapper(), nullptr);
    }

    // Lassos the floor rows; the points above lie outside the lasso.
    void lassoFloor()
    {
        // Choosing the points prints an index for each one gathered; the capture keeps that out of
        // the test's output.
        testsupport::Capture quiet(1);
        // The corners lie half a cell outside columns 0 to 5 and rows 0 to 1. That takes in the 11
        // floor points, while row 2 at y = 2 stays beyond the edge at y = 1.5.
        lasso({pixelOf({-0.5f, -0.5f, floorZ}), pixelOf({5.5f, -0.5f, floorZ}),
               pixelOf({5.5f, 1.5f, floorZ}), pixelOf({-0.5f, 1.5f, floorZ})});
    }

    // A brush on a fitted floor, the current class roof.
    void brushOnTheFloor()
    {
        // The tool must be chosen before the lasso, because the wrapper that fits the plane comes
        // with it. The class is chosen last and matters only to the strokes that follow, as the
        // fit labels nothing.
        openFloor();
        choosePlanar("Brush");
        lassoFloor();
        ASSERT_TRUE(app.planarWrapper()->hasPlane());
        chooseClass(roof);
    }

    // One brush stroke through the points of row 2, left to right.
    void brushRowTwo()
    {
        testsupport::Capture quiet(1);
        press(pixelOf(shownAt(2, 0)));
        for (int c = 1; c < cols; ++c)
            moveTo(pixelOf(shownAt(2, c)));
        // Released where the last move ended. The release adds no record of its own, so the stroke
        // holds six records, one per point.
        release(pixelOf(shownAt(2, cols - 1)));
    }

    // The classes of row 2, left to right.
    std::vector<int> rowTwo() const
    {
        std::vector<int> out;
        for (int c = 0; c < cols; ++c)
            out.push_back(classOf(shownAt(2, c)));
        return out;
    }

    std::vector<int> allClasses() const
    {
        // Indexed by shown point, so the floor scan gives 22 entries for its 24 positions.
        std::vector<int> out;
        for (int k = 0; k < app.pointSet()->materialIndex.getNum(); ++k)
            out.push_back(classOf(k));
        return out;
    }

    // Every record of the history as (point, new class, old class).
    std::vector<std::array<int, 3>> records() const
    {
        // Strokes are flattened oldest first with their points in recorded order, so comparing two
        // results also catches a reordering.
        std::vector<std::array<int, 3>> out;
        for (const seg& s : app.history()->segs)
            for (const pt_id& r : s.pts)
                out.push_back({r.idx, r.type, r.old_type});
        return out;
    }

    // Returns what the change printed. A spin box signals only when its value really changes, so
    // setting the present value gives an empty string.
    std::string setDistance(double d)
    {
        testsupport::Capture out(1);
        app.distanceBox()->setValue(d);
        return out.finish();
    }

    std::vector<SoNode*> wrapperChildren() const
    {
        std::vector<SoNode*> out;
        for (int i = 0; i < app.planarWrapper()->getNumChildren(); ++i)
            out.push_back(app.planarWrapper()->getChild(i));
        return out;
    }

    std::vector<std::string> filesInDir() const
    {
        std::vector<std::string> out;
        // QDir sorts by name by default, so callers can compare against a list in alphabetical
        // order.
        for (const QString& f : QDir(QString::fromStdString(dir.path())).entryList(QDir::Files))
            out.push_back(f.toStdString());
        return out;
    }

    std::string scanPath;
};

const std::vector<std::string> planarSettings = {"label:Max Distance", "QDoubleSpinBox",
                                                 "QCheckBox:Invert", "QPushButton:Save heights"};
// The tools' own "Visible only", before the planar settings.
const std::vector<std::string> visibleOnly = {"QCheckBox:Visible only", "label:Depth", "QDoubleSpinBox"};

// The first list is taken by value, so the shared constants passed in stay unchanged.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Planar, ChosenToolsShowTheirOwnSettingsThenThePlanarOnes)
{
    openFloor();
    clickButton(app.toolWindow(), "Planar");
    testsupport::Capture poly(1);
    clickTool("Polygon");
    // The console text is compared as a whole, spelling included, so any change to the messages or
    // their order shows here. With no earlier tool to replace, the root lookup line seen in the
    // later switch is absent.
    EXPECT_EQ(poly.finish(), "entering polyon mode\nIn replace\nIn planesel\nDone with replace\nDEST\nReplaced\n");
    EXPECT_EQ(settingsTexts(), joined(visibleOnly, planarSettings));
    ASSERT_NE(app.planarWrapper(), nullptr);
    EXPECT_TRUE(app.tool()->isOfType(SoPolySelection::getClassTypeId()));
    EXPECT_EQ(app.planarWrapper()->tool, app.tool());

    ASSERT_NE(app.distanceBox(), nullptr);
    EXPECT_DOUBLE_EQ(app.distanceBox()->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(app.distanceBox()->maximum(), 100000.0);
    EXPECT_DOUBLE_EQ(app.distanceBox()->singleStep(), 0.1);
    EXPECT_DOUBLE_EQ(app.distanceBox()->value(), 0.1);
    EXPECT_EQ(app.distanceBox()->decimals(), 2);
    ASSERT_NE(app.invertBox(), nullptr);
    EXPECT_FALSE(app.invertBox()->isChecked());
    EXPECT_EQ(app.settingsBox()->layout()->sizeConstraint(), QLayout::SetMinimumSize);
    const QLabel* label = nullptr;
    for (const QLabel* l : app.settingsBox()->findChildren<QLabel*>())
        if (l->text() == "Max Distance")
            label = l;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);

    // Kept only to compare addresses: the next tool choice replaces this wrapper, so it must not
    // be dereferenced afterwards.
    SoBaseSelection* first = app.planarWrapper();
    testsupport::Capture brush(1);
    clickTool("Brush");
    EXPECT_EQ(brush.finish(), "entering brush mode\nIn replace\nIn root find child\nDone with replace\nReplaced\n")
        << "no distance is reported while the settings are made";
    EXPECT_EQ(settingsTexts(), joined(joined({"label:Brush Size", "slider", "label:10 px"}, visibleOnly), planarSettings));
    EXPECT_NE(app.planarWrapper(), first);
    EXPECT_TRUE(app.tool()->isOfType(brushSelect::getClassTypeId()));
    EXPECT_EQ(app.root()->getNumChildren(), 5);
    EXPECT_EQ(app.root()->getChild(1), app.planarWrapper()) << "the wrapper stands in the tool's place";
    // Before a fit the wrapper holds its plane selector in front of the scan, so the tool itself
    // is not among its children yet.
    EXPECT_EQ(wrapperChildren(), (std::vector<SoNode*>{app.planarWrapper()->selector, app.scanSeparator()}));
    EXPECT_EQ(scanCopiesInGraph(), 1);
    EXPECT_FLOAT_EQ(app.planarWrapper()->selector->dist.getValue(), 0.1f);
}

TEST_F(Planar, LassoOnTheFloorFitsThePlaneAndSwapsTheToolIn)
{
    openFloor();
    choosePlanar("Brush");
    SoGroup* brush = app.tool();
    SoBaseSelection* wrapper = app.planarWrapper();
    EXPECT_FALSE(wrapper->hasPlane());

    lassoFloor();
    ASSERT_TRUE(wrapper->hasPlane());
    EXPECT_EQ(wrapper->active, brush);
    SoChildList* shown = wrapper->selector->getChildren();
    ASSERT_EQ(shown->getLength(), 2);
    EXPECT_TRUE((*shown)[0]->isOfType(SoMaterial::getClassTypeId()));
    // After the fit the brush stands where the selector stood, followed by the scan and then the
    // selector's own two children, which draw the plane. The comparison is by pointer, so the very
    // same nodes must have been moved in.
    EXPECT_EQ(wrapperChildren(), (std::vector<SoNode*>{brush, app.scanSeparator(), (*shown)[0], (*shown)[1]}));
    EXPECT_EQ(scanCopiesInGraph(), 1);
    // Two rows of six positions, less the empty position 3, make 11.
    EXPECT_EQ(wrapper->selector->chosen.size(), 11u) << "only the floor was gathered";
    EXPECT_TRUE(app.history()->segs.empty()) << "choosing the plane labels nothing";
    SoArrow* arrow = wrapper->selector->arrow;
    ASSERT_NE(arrow, nullptr);
    // For a level floor the arrow must be the unit normal (0, 0, 1). The sign is checked too, so a
    // normal pointing down fails.
    const SbVec3f up = arrow->tip - arrow->base;
    EXPECT_NEAR(up[0], 0.0f, 1e-4f);
    EXPECT_NEAR(up[1], 0.0f, 1e-4f);
    EXPECT_NEAR(up[2], 1.0f, 1e-4f);
    // The plane has no edge: a point far outside the lassoed rows, at z = -1.5 + 0.6 = -0.9, still
    // measures 0.6 from it.
    EXPECT_NEAR(wrapper->getDist(SbVec3f(9, -4, floorZ + 0.6f)), 0.6f, 1e-5f);

    // The brush now gets the events.
    chooseClass(roof);
    stroke(pixelOf(shownAt(2, 0)));
    EXPECT_EQ(classOf(shownAt(2, 0)), roof);
    ASSERT_EQ(app.history()->segs.size(), 1u);
    EXPECT_EQ(app.history()->segs.back().sel, brush);
}

TEST_F(Planar, FittedPlaneRestrictsTheBrushButRecordsEveryPoint)
{
    brushOnTheFloor();
    brushRowTwo();
    // Heights 0.05, 0.3, 0.05, 0.6, 0.3, 1.0 against the distance 0.1.
    EXPECT_EQ(rowTwo(), (std::vector<int>{roof, wall, roof, wall, wall, wall}));
    ASSERT_EQ(app.history()->segs.size(), 1u);
    // All six points are recorded as going from wall to roof, although only the two at height 0.05
    // changed class. The later tests rely on these full records when a new distance or side judges
    // the stroke again.
    std::vector<std::array<int, 3>> expected;
    for (int c = 0; c < cols; ++c)
        expected.push_back({shownAt(2, c), roof, wall});
    EXPECT_EQ(records(), expected);

    undo();
    EXPECT_EQ(rowTwo(), std::vector<int>(cols, wall));
}

TEST_F(Planar, MaxDistanceAndInvertJudgeTheLastStrokeAgain)
{
    brushOnTheFloor();
    const int floorPoint = shownAt(1, 2);
    stroke(pixelOf(floorPoint));  // an older stroke, left alone from now on
    ASSERT_EQ(classOf(floorPoint), roof);
    brushRowTwo();
    const auto history = records();
    ASSERT_EQ(app.history()->segs.size(), 2u);

    struct Step {
        double dist;
        bool invert;
        std::vector<int> row;  // heights 0.05, 0.3, 0.05, 0.6, 0.3, 1.0
    };
    // Without invert a point within the distance becomes roof; with invert the points beyond it
    // do. At 0.5 the heights 0.05, 0.3, 0.05 and 0.3 lie within, so inverting leaves roof only on
    // 0.6 and 1.0. Points that do not qualify go back to wall, their class before the stroke.
    const Step steps[] = {
        {0.5, false, {roof, roof, roof, wall, roof, wall}},
        {0.1, false, {roof, wall, roof, wall, wall, wall}},
        {0.01, false, {wall, wall, wall, wall, wall, wall}},
        {2.0, false, {roof, roof, roof, roof, roof, roof}},
        {0.1, true, {wall, roof, wall, roof, roof, roof}},
        {0.5, true, {wall, wall, wall, roof, wall, roof}},
        {0.5, false, {roof, roof, roof, wall, roof, wall}},
    };
    // The steps build on each other: each starts from the distance and side the one before left,
    // the first from 0.1 and not inverted. Going from step four to five changes both, the side
    // first.
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "distance " << s.dist << " invert " << s.invert);
        if (app.invertBox()->isChecked() != s.invert)
            clickButton(app.toolWindow(), "Invert");
        ASSERT_EQ(app.invertBox()->isChecked(), s.invert);
        // The last step changes only the side. Setting 0.5 again would print nothing, and the
        // comparison with the expected line would fail.
        if (app.distanceBox()->value() != s.dist) {
            char line[64];
            std::snprintf(line, sizeof line, "new dist: %f\n", s.dist);
            EXPECT_EQ(setDistance(s.dist), line);
        }
        EXPECT_EQ(rowTwo(), s.row);
        EXPECT_EQ(app.planarWrapper()->selector->invert, s.invert);
        EXPECT_FLOAT_EQ(app.planarWrapper()->selector->dist.getValue(), float(s.dist));
        EXPECT_FLOAT_EQ(app.planarWrapper()->selector->arrow->cylLength.getValue(), float(s.dist))
            << "the band shows the threshold";
        EXPECT_EQ(classOf(floorPoint), roof);
        EXPECT_EQ(records(), history) << "the history holds the same strokes";
    }

    // The newest stroke is undone first, so row 2 goes back to wall before the older floor point
    // goes back to ground.
    undo();
    EXPECT_EQ(rowTwo(), std::vector<int>(cols, wall));
    undo();
    EXPECT_EQ(classOf(floorPoint), ground);
}

TEST_F(Planar, PointBrushedTwiceGoesBackToItsClassFromBeforeTheStroke)
{
    brushOnTheFloor();
    const int p = shownAt(2, 0);  // 0.05 above the floor
    press(pixelOf(p));
    moveTo(pixelOf(p) + QPoint(1, 0));
    release(pixelOf(p));
    // The second pass finds the point already roof and records roof as its old class. Going back
    // by that last record would leave it roof, so the class to restore must come from the first
    // record, which says wall.
    ASSERT_EQ(records(), (std::vector<std::array<int, 3>>{{p, roof, wall}, {p, roof, roof}}));

    setDistance(0.01);
    EXPECT_EQ(classOf(p), wall) << "now beyond the distance";
    setDistance(0.1);
    EXPECT_EQ(classOf(p), roof);
    clickButton(app.toolWindow(), "Invert");
    EXPECT_EQ(classOf(p), wall);
    undo();
    EXPECT_EQ(classOf(p), wall);
}

TEST_F(Planar, RedoAfterAToolSwitchChangesNothing)
{
    brushOnTheFloor();
    brushRowTwo();
    const std::vector<int> before = allClasses();
    const auto history = records();

    // The second new brush is likely to be given the first one's memory,
    // and must not take the first one's stroke for its own.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        clickTool("Brush");
        ASSERT_NE(app.planarWrapper(), nullptr);
        // The distance and side the last wrapper had, kept across the switch.
        EXPECT_DOUBLE_EQ(app.distanceBox()->value(), i == 0 ? 0.1 : 5.0);
        EXPECT_EQ(app.invertBox()->isChecked(), i == 1);
        EXPECT_FLOAT_EQ(app.planarWrapper()->selector->dist.getValue(), i == 0 ? 0.1f : 5.0f);
        EXPECT_EQ(app.planarWrapper()->selector->invert, i == 1);
        // A different distance each round makes sure the box reports a change. At 5 or 6 every
        // point of row 2 is within reach, so judging the old stroke again would make the row all
        // roof or all wall, neither of which matches the mixed classes kept in before.
        EXPECT_EQ(setDistance(5.0 + i), i == 0 ? "new dist: 5.000000\n" : "new dist: 6.000000\n");
        clickButton(app.toolWindow(), "Invert");
        EXPECT_EQ(allClasses(), before);
        EXPECT_EQ(records(), history);
        app.redoLastSegment();
        EXPECT_EQ(allClasses(), before);
        EXPECT_EQ(records(), history);
    }
    undo();
    EXPECT_EQ(rowTwo(), std::vector<int>(cols, wall)) << "the stroke can still be undone";
}

TEST_F(Planar, UntickingAndChoosingAToolRemovesTheWrapper)
{
    brushOnTheFloor();
    clickButton(app.toolWindow(), "Planar");
    ASSERT_FALSE(app.planarBox()->isChecked());
    EXPECT_NE(app.planarWrapper(), nullptr) << "unticking alone changes no tool";

    testsupport::Capture out(1);
    clickTool("Polygon");
    // The brush goes, so its wrapper, which holds it, has gone too.
    EXPECT_EQ(out.finish(), "entering polyon mode\nIn replace\nIn root find child\nDone with replace\nDEST\nReplaced\n");
    EXPECT_EQ(app.planarWrapper(), nullptr);
    EXPECT_EQ(app.distanceBox(), nullptr);
    EXPECT_EQ(app.invertBox(), nullptr);
    EXPECT_EQ(settingsTexts(), visibleOnly) << "the polygon's own, no planar ones";
    // The root keeps five children with or without a wrapper: the tool takes the slot at index 1,
    // and the scan hangs under the tool instead of under the wrapper.
    EXPECT_EQ(app.root()->getNumChildren(), 5);
    EXPECT_EQ(app.root()->getChild(1), app.tool());
    EXPECT_TRUE(app.tool()->isOfType(SoPolySelection::getClassTypeId()));
    EXPECT_EQ(app.tool()->getChild(app.tool()->getNumChildren() - 1), app.scanSeparator());
    EXPECT_EQ(scanCopiesInGraph(), 1);

    // The polygon labels without a plane.
    const QPoint a = pixelOf(shownAt(2, 0)) + QPoint(-8, -8), b = pixelOf(shownAt(2, 1)) + QPoint(8, 8);
    // A rectangle eight pixels around two points at heights 0.05 and 0.3. With the plane still in
    // force at distance 0.1 the second would have stayed wall, so both turning roof shows that the
    // restriction is gone.
    lasso({a, QPoint(b.x(), a.y()), b, QPoint(a.x(), b.y())});
    EXPECT_EQ(classOf(shownAt(2, 0)), roof);
    EXPECT_EQ(classOf(shownAt(2, 1)), roof);
}

TEST_F(Planar, PolygonUnderAFittedPlaneLabelsOnlyThePointsNearIt)
{
    openFloor();
    choosePlanar("Polygon");
    SoGroup* polygon = app.tool();
    lassoFloor();
    ASSERT_TRUE(app.planarWrapper()->hasPlane());
    EXPECT_EQ(app.planarWrapper()->getChild(0), polygon);
    chooseClass(roof);

    // Around rows 2 and 3, below which the floor's row 1 lies.
    int left = 10000, right = -10000, top = 10000, bottom = -10000;
    // Finds the pixel bounds of the points in rows 2 and 3. Empty positions are skipped because
    // they have no shown point to project.
    for (int j = 2 * cols; j < rows * cols; ++j) {
        if (heights[j] == empty)
            continue;
        const QPoint p = pixelOf(shownAt(j / cols, j % cols));
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    int rowOne = -10000;
    for (int c = 0; c < cols; ++c)
        rowOne = std::max(rowOne, pixelOf(shownAt(1, c)).y());
    // Pixel y grows downwards, so row 1 has the larger values. The lower edge runs midway between
    // the lowest point of rows 2 and 3 and the lowest of row 1: with 300 and 340 it would be 320.
    // The assertions below stop the test if the view does not leave that gap.
    const int edge = (bottom + rowOne) / 2;
    ASSERT_GT(pixelOf(shownAt(1, 0)).y(), bottom) << "row 1 lies below row 2 in the picture";
    ASSERT_GT(rowOne, edge);
    lasso({QPoint(left - 10, top - 10), QPoint(right + 10, top - 10), QPoint(right + 10, edge),
           QPoint(left - 10, edge)});

    EXPECT_EQ(rowTwo(), (std::vector<int>{roof, wall, roof, wall, wall, wall}));
    const int rowThree[] = {wall, roof, -1, wall, roof, wall};  // 2.0, 0.05, empty, 0.3, 0.05, 0.3
    for (int c = 0; c < cols; ++c)
        if (rowThree[c] >= 0) {
            EXPECT_EQ(classOf(shownAt(3, c)), rowThree[c]) << c;
        }
    for (int c = 0; c < cols; ++c)
        EXPECT_EQ(classOf(shownAt(1, c)), ground) << "outside the lasso";
    ASSERT_EQ(app.history()->segs.size(), 1u);
    EXPECT_EQ(app.history()->segs.back().sel, polygon);
    // Twelve positions less the empty position 20 make 11, whatever their distance from the plane.
    EXPECT_EQ(app.history()->segs.back().pts.size(), 11u) << "every point inside is recorded";
}

TEST_F(Planar, SaveHeightsBeforeAFitRefusesAndWritesNothing)
{
    openFloor();
    choosePlanar("Brush");
    const std::string path = dir.file("heights.txt");
    // An answer is ready although none should be asked for: if the dialog did open, the save would
    // go ahead and leave a file that the last check finds.
    dialogs.answers << QString::fromStdString(path);
    testsupport::Capture out(1), err(2);
    clickButton(app.toolWindow(), "Save heights");
    EXPECT_EQ(out.finish(), "cool\n");
    EXPECT_NE(err.finish().find("no plane has been fitted"), std::string::npos);
    ASSERT_EQ(dialogs.warnings.size(), 1);
    EXPECT_TRUE(dialogs.warnings[0].contains("No plane has been fitted yet")) << dialogs.warnings[0].toStdString();
    EXPECT_TRUE(dialogs.captions.isEmpty()) << "no file name is asked for";
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"floor.lbl", "floor.ptx"}));
}

TEST_F(Planar, SaveHeightsWritesEveryGridPosition)
{
    brushOnTheFloor();
    // No answer is queued here, which plays a cancelled dialog: the click prints its line but no
    // file appears. It still counts as one of the two captions expected below.
    testsupport::Capture cancelled(1);
    clickButton(app.toolWindow(), "Save heights");
    EXPECT_EQ(cancelled.finish(), "cool\n");
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"floor.lbl", "floor.ptx"}));

    const std::string path = dir.file("heights.txt");
    testsupport::writeFile(path, "an older file\n");
    dialogs.answers << QString::fromStdString(path);
    testsupport::Capture out(1);
    clickButton(app.toolWindow(), "Save heights");
    EXPECT_EQ(out.finish(), "cool\nsaved!\n");
    EXPECT_EQ(dialogs.captions, (QStringList{"Save elevation map", "Save elevation map"}));
    EXPECT_TRUE(dialogs.warnings.isEmpty());
    // Beside the scan, under its name, text files offered first; said with
    // the file and the count.
    EXPECT_EQ(dialogs.starts.back(), QDir(QString::fromStdString(dir.path())).absoluteFilePath("floor.ptx.heights.txt"));
    ASSERT_FALSE(dialogs.filterLists.empty());
    EXPECT_EQ(dialogs.filterLists.back().front().toStdString(), "Text files (*.txt)");
    EXPECT_EQ(app.status()->message().toStdString(),
              "Saved the heights of " + std::to_string(app.pointSet()->materialIndex.getNum()) + " points to " + path);

    std::istringstream text(testsupport::readFile(path));
    std::string line;
    int j = 0, k = 0;
    for (; std::getline(text, line); ++j) {
        SCOPED_TRACE(::testing::Message() << "line " << j + 1 << ": " << line);
        // Must be fatal, since a surplus line would index past the end of the heights table.
        ASSERT_LT(j, rows * cols);
        if (heights[j] == empty) {
            EXPECT_EQ(line, "-1.000000");
            continue;
        }
        // Six decimals, the distance of the point from the fitted plane.
        char expected[64];
        std::snprintf(expected, sizeof expected, "%f", app.planarWrapper()->getDist(app.coords()->point[k++]));
        EXPECT_EQ(line, expected);
        EXPECT_NEAR(std::stod(line), heights[j], 2e-6);
    }
    // The loop only checks lines that exist; this catches a file that stops short of 24.
    EXPECT_EQ(j, rows * cols);
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"floor.lbl", "floor.ptx", "heights.txt"}));
}

// The heights file of a fit made through the window, against one written
// here from the same gathered points by the general eigen solver of the
// fit's method: the same bytes. (The symmetric solver parts from it in the
// sixth decimal on this rough, tilted plane far from the origin.)
// The plane selector's polygon closes on a shaky double click too.
TEST_F(Planar, PlaneLassoClosesOnAShakyDoubleClick)
{
    openFloor();
    choosePlanar("Brush");
    const std::vector<QPoint> corners = {pixelOf({-0.5f, -0.5f, floorZ}), pixelOf({5.5f, -0.5f, floorZ}),
                                         pixelOf({5.5f, 1.5f, floorZ}), pixelOf({-0.5f, 1.5f, floorZ})};
    testsupport::Capture quiet(1);
    for (const QPoint& c : corners) {
        moveTo(c);
        stroke(c);
    }
    // The second click of the pair lands one pixel off in both directions, and must still close
    // the polygon instead of adding a fifth corner.
    stroke(corners.back() + QPoint(-1, 1));
    QApplication::processEvents();
    EXPECT_TRUE(app.planarWrapper()->hasPlane());
}

TEST_F(Planar, SavedHeightsAreThoseOfTheGeneralEigenSolverToTheByte)
{
    constexpr int R = 12, C = 16;
    constexpr float step = 0.25f;
    // Takes offsets from the grid's corner, not scan coordinates; the shift to (40, -15) is added
    // when the points are built.
    auto planeZ = [](double x, double y) { return 2.0 + 0.3 * x - 0.2 * y; };
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> rough(-0.004, 0.004);
    std::vector<Xyz> pts;
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            pts.push_back({40 + c * step, -15 + r * step, planeZ(c * step, r * step) + rough(gen)});
    scanPath = dir.file("tilted.ptx");
    writeScan(scanPath, R, C, pts);
    open(scanPath);
    choosePlanar("Brush");
    std::vector<QPoint> corners;
    // Corners in grid units, half a cell outside the grid, then scaled by the step: -0.5 gives an
    // offset of -0.125 and so x = 39.875. Each is projected from the smooth plane, without the
    // roughness.
    for (const auto& [c, r] : {std::pair<float, float>{-0.5f, -0.5f}, {C - 0.5f, -0.5f}, {C - 0.5f, R - 0.5f},
                               {-0.5f, R - 0.5f}}) {
        const float x = c * step, y = r * step;
        corners.push_back(pixelOf({40 + x, -15 + y, static_cast<float>(planeZ(x, y))}));
    }
    testsupport::Capture out(1);
    lasso(corners);
    const std::string printed = out.finish();
    ASSERT_TRUE(app.planarWrapper()->hasPlane());

    // The gathered points, in the order the fit summed them: one printed
    // index each.
    std::vector<SbVec3f> gathered;
    std::istringstream lines(printed);
    // Only lines made up wholly of digits are point indices; other messages are skipped. The order
    // is kept because float sums depend on it, and a different rounding could change the last
    // decimal of the file.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            gathered.push_back(app.coords()->point[std::stoi(line)]);
    ASSERT_GT(gathered.size(), std::size_t(R * C / 2));

    // The reference heights of either solver, in the file's format.
    auto heightsBy = [&](bool general) {
        // Works on a copy, as the lambda runs once per solver and both runs must start from the
        // same points.
        std::vector<SbVec3f> centred = gathered;
        const SbVec3f centre = center(centred);
        const SbMatrix m = cov(centred);
        Eigen::Matrix3f scatter;
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                scatter(j, k) = m[j][k];
        // The general solver returns complex results. Those of the symmetric one are cast to the
        // same types, so that bestIdx and the code after it treat both alike.
        Eigen::Vector3cf values;
        Eigen::Matrix3cf vectors;
        if (general) {
            Eigen::EigenSolver<Eigen::Matrix3f> solver(scatter, true);
            values = solver.eigenvalues();
            vectors = solver.eigenvectors();
        } else {
            Eigen::SelfAdjointEigenSolver<Eigen::Matrix3f> solver(scatter);
            values = solver.eigenvalues().cast<std::complex<float>>();
            vectors = solver.eigenvectors().cast<std::complex<float>>();
        }
        const int k = planeSelect::bestIdx(values);
        // Eigenvectors are stored in columns, so column k gives the normal. Its sign is arbitrary,
        // which is why the heights are written as absolute distances.
        const SbPlane plane(SbVec3f(vectors(0, k).real(), vectors(1, k).real(), vectors(2, k).real()), centre);
        std::string text;
        char line[64];
        for (int i = 0; i < app.coords()->point.getNum(); ++i) {
            std::snprintf(line, sizeof line, "%f\n", std::fabs(plane.getDistance(app.coords()->point[i])));
            text += line;
        }
        return text;
    };
    const std::string want = heightsBy(true);
    // Guards the test itself: if both solvers gave the same text, a match with the saved file
    // would not show which one the program uses.
    ASSERT_NE(want, heightsBy(false)) << "the fixture tells the two solvers apart";

    const std::string path = dir.file("heights.txt");
    dialogs.answers << QString::fromStdString(path);
    testsupport::Capture quiet(1);
    clickButton(app.toolWindow(), "Save heights");
    quiet.finish();
    EXPECT_EQ(want, testsupport::readFile(path));
}

TEST_F(Planar, FailedHeightsSaveIsReportedAndKeepsAPreviousFile)
{
    brushOnTheFloor();
    struct Case {
        const char* what;
        std::string path;
        long sizeLimit;  // 0: none; else below the file's 200 bytes, above the message's
        const char* reason;
    };
    // The three failures strike at different points: the folder does not exist, /dev/full is a
    // Linux device whose writes fail as if the disk were full, and the size limit of 150 bytes
    // cuts off a file of 24 lines with at least nine bytes each.
    const Case cases[] = {
        {"missing folder", dir.file("no-such-folder/heights.txt"), 0, "No such file"},
        {"full disk", "/dev/full", 0, "No space left"},
        {"file too large", dir.file("heights.txt"), 150, "too large"},
    };
    // Written before the loop because the last case saves to this very path; its content must
    // survive the failed save.
    testsupport::writeFile(dir.file("heights.txt"), "previous\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that the count of one below refers to this save alone.
        dialogs.warnings.clear();
        dialogs.answers << QString::fromStdString(c.path);
        testsupport::Capture out(1), err(2);
        if (c.sizeLimit)
            underFileSizeLimit(c.sizeLimit, [&] { clickButton(app.toolWindow(), "Save heights"); });
        else
            clickButton(app.toolWindow(), "Save heights");
        EXPECT_EQ(out.finish(), "cool\n") << "nothing was saved";
        const std::string text = err.finish();
        EXPECT_NE(text.find("could not save heights to " + c.path), std::string::npos) << text;
        ASSERT_EQ(dialogs.warnings.size(), 1);
        EXPECT_TRUE(dialogs.warnings[0].contains(QString::fromStdString(c.path)));
        EXPECT_TRUE(dialogs.warnings[0].contains(c.reason)) << dialogs.warnings[0].toStdString();
    }
    EXPECT_EQ(testsupport::readFile(dir.file("heights.txt")), "previous\n");
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"floor.lbl", "floor.ptx", "heights.txt"}))
        << "no temporary file is left";
}

}  // namespace
