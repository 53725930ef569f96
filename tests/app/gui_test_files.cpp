/*
 * Drives the labelling window through its own buttons and faked file dialogs, then checks the
 * files written, the nodes in the scene, and which points are shown. Tests start from a small grid
 * with two empty positions, from a scan without labels, or from a larger colour scan, and go on to
 * paint with strokes, save, reopen, search for unlabelled points, overlay lines or open comparison
 * tables. A dialog answer has to be queued before the click that opens the dialog, and expected
 * warnings are cleared so that a later count starts from zero. Label files hold one line for each
 * grid position, while strokes, hiding and counts use the index of the shown point, so expected
 * values often need converting between the two.
 */
#include "tests/app/windowfixture.h"

#include "labelling/seg_hist.h"
#include "nodes/SoIndexedNew.h"
#include "app/statusline.h"
#include "nodes/SoCursor.h"
#include "panels/cmptable.h"
#include "panels/typelist.h"
#include "samples/roomgen.h"
#include "scan/ptx.h"
#include "tests/support/glview.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace wintest;

namespace {

// A 3 x 4 grid, x = column, y = row, z = 1, positions 2 and 7 empty. Shown
// point k is grid position k (k < 2), k + 1 (k < 6), k + 2 after that.
constexpr int rows = 3, cols = 4, shownCount = 10;

// Positions 2 and 7 have no return but still take up a line in a label file: twelve ids are
// written for ten shown points.
std::vector<Xyz> gridPoints() { return planeGrid(rows, cols, {2, 7}); }

// ground, wall, roof and one id (99) the catalogue lacks.
const std::vector<int> gridIds = {1, 2, -20, 3, 1, 99, 2, -20, 1, 1, 3, 2};

// Builds the exact text a saved label file must have: a first line "0", then each id followed by "
// 0". The ids {1, -20} give "0\n1 0\n-20 0\n". Comparing whole files against it also catches a
// wrong line count or a missing last newline.
std::string labelText(const std::vector<int>& ids)
{
    std::string t = "0\n";
    for (int id : ids)
        t += std::to_string(id) + " 0\n";
    return t;
}

// Keeps the paths of the opened scan and label file, so that a test can reopen them or use the
// label file as the other side of a comparison.
class Files : public WindowTest {
protected:
    // Writes the scan and its labels into the test's folder and opens both. With the default ids
    // the shown points 0 to 9 have the classes ground, wall, roof, ground, none, wall, ground,
    // ground, roof, wall; point 4 is the one with id 99. It returns void because the ASSERT inside
    // needs that.
    void openGrid(const std::vector<int>& ids = gridIds)
    {
        scanPath = dir.file("grid.ptx");
        writeScan(scanPath, rows, cols, gridPoints());
        labelPath = dir.file("grid.lbl");
        writeLabels(labelPath, ids);
        open(scanPath, labelPath);
        // An id the catalogue lacks is said once, in a warning of its own.
        if (std::find(ids.begin(), ids.end(), 99) != ids.end()) {
            ASSERT_TRUE(waitFor([&] { return !dialogs.warnings.isEmpty(); }));
            EXPECT_TRUE(dialogs.warnings[0].contains("shown as \"none\": 99 (")) << dialogs.warnings[0].toStdString();
            // The expected warning is dropped here, so tests that count warnings or read
            // warnings[0] see only what they caused themselves.
            dialogs.warnings.clear();
        }
    }

    // Answers the next file dialog with path and clicks the named button.
    void saveThrough(const char* button, const std::string& path)
    {
        // The answer is queued first because the click opens the dialog, which takes it at once. A
        // click with no answer queued counts as a cancelled dialog.
        dialogs.answers << QString::fromStdString(path);
        clickButton(app.window(), button);
    }

    SbVec3f cameraPosition() const { return app.viewer()->getCamera()->position.getValue(); }

    // Set by openGrid; a test that opens a scan of its own fills in scanPath itself.
    std::string scanPath, labelPath;
};

TEST_F(Files, SaveLabelsWritesEveryGridPositionAndReadsBackByteForByte)
{
    openGrid();
    chooseClass(roof);
    stroke(pixelOf(0));
    const std::string first = dir.file("first.lbl");
    saveThrough("Save labels", first);
    EXPECT_EQ(dialogs.captions, QStringList{"Save labels"});
    // Shown point 0 is grid position 0, so the stroke changes the first id. The empty positions 2
    // and 7 keep their lines, with -20.
    std::vector<int> expected = gridIds;
    expected[0] = 3;     // painted roof
    expected[5] = -20;   // the unknown id came back as "none"
    EXPECT_EQ(testsupport::readFile(first), labelText(expected));

    app.close();
    // The reopened file has no id 99 any more, so the second save has nothing left to convert and
    // must equal the first.
    open(scanPath, first);
    const std::string second = dir.file("second.lbl");
    saveThrough("Save labels", second);
    EXPECT_EQ(testsupport::readFile(second), testsupport::readFile(first));
}

TEST_F(Files, SaveCurrentLabelKeepsOnlyTheCurrentClass)
{
    openGrid();
    // cls is a class index as the window uses it, ids are the catalogue ids expected in the file,
    // one for each of the twelve grid positions.
    struct Case {
        int cls;
        std::vector<int> ids;
    };
    // The wall class has id 2 and sits at positions 1, 6 and 11; roof has id 3 at positions 3 and
    // 10. Everything else, the empty positions included, turns into -20.
    const Case cases[] = {
        {wall, {-20, 2, -20, -20, -20, -20, 2, -20, -20, -20, -20, 2}},
        {none, {-20, -20, -20, -20, -20, -20, -20, -20, -20, -20, -20, -20}},
        {roof, {-20, -20, -20, 3, -20, -20, -20, -20, -20, -20, 3, -20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        chooseClass(c.cls);
        // The same name serves all three rounds, so each save also has to replace what the round
        // before left there.
        const std::string path = dir.file("only.lbl");
        saveThrough("Save current label", path);
        EXPECT_EQ(testsupport::readFile(path), labelText(c.ids));
    }
    // "none" points are written with the id of "none": the same file here.
    EXPECT_EQ(classes.getIdByIdx(none), -20);
}

TEST_F(Files, CancelledSaveWritesAndPrintsNothing)
{
    openGrid();
    // Both output streams are captured before the clicks, since a cancelled save must be silent on
    // each of them. No answer is queued for either dialog.
    testsupport::Capture out(1), err(2);
    clickButton(app.window(), "Save labels");
    clickButton(app.window(), "Save current label");
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(dialogs.captions.size(), 2);
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files).size(), 2)
        << "only the scan and its label file";
}

TEST_F(Files, FailedSaveIsReportedAndLeavesNoPartialFile)
{
    openGrid();
    struct Case {
        const char* what;
        std::string path;
    };
    // The first path cannot be created, as its folder does not exist. The second can be opened,
    // but writing to /dev/full fails with "no space left", so the error shows up only once data is
    // written out. The full disk has to stay last: the check after the loop reads the warning of
    // the last round.
    const Case cases[] = {
        {"missing folder", dir.file("no-such-folder/labels.lbl")},
        {"full disk", "/dev/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared at the start of a round and not at its end, which leaves the last warning in
        // place for the check after the loop.
        dialogs.warnings.clear();
        testsupport::Capture err(2);
        saveThrough("Save labels", c.path);
        const std::string text = err.finish();
        EXPECT_NE(text.find("could not save labels to " + c.path), std::string::npos) << text;
        ASSERT_EQ(dialogs.warnings.size(), 1);
        EXPECT_TRUE(dialogs.warnings[0].contains(QString::fromStdString(c.path)));
    }
    EXPECT_NE(dialogs.warnings[0].indexOf("No space left"), -1) << dialogs.warnings[0].toStdString();
}

TEST_F(Files, SaveOverTheFileSizeLimitKeepsThePreviousFile)
{
    openGrid();
    const std::string path = dir.file("labels.lbl");
    testsupport::writeFile(path, "previous\n");

    // The labels take 56 bytes: 2 for the first line, 9 lines of 4 and 3 lines of 6 for the ids of
    // -20. That is past the limit of 32, so the write fails partway, and the 9 bytes already in
    // the file must survive it.
    underFileSizeLimit(32, [&] { saveThrough("Save labels", path); });

    EXPECT_EQ(testsupport::readFile(path), "previous\n");
    ASSERT_EQ(dialogs.warnings.size(), 1);
    EXPECT_TRUE(dialogs.warnings[0].contains(QString::fromStdString(path)));
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files).size(), 3)
        << "scan, its labels and the previous file; no temporary file left";
}

TEST_F(Files, FindUnlabeledShowsTheHighestNonePointFromAViewingDistanceAndSaysWhenItIsHidden)
{
    std::vector<int> labelled = gridIds;
    // Replaces id 99, so no shown point is "none" to begin with. The ids of -20 that remain belong
    // to the empty positions 2 and 7, which the search must not count.
    labelled[5] = 1;
    openGrid(labelled);
    const SbVec3f start = cameraPosition();
    // The search is tried by direct call and then through the button; neither may move the camera
    // or switch the ring on.
    app.findEmpty();
    EXPECT_EQ(cameraPosition(), start) << "no \"none\" point: the camera stays";
    clickButton(app.toolWindow(), "Find unlabeled");
    EXPECT_EQ(cameraPosition(), start);
    EXPECT_FALSE(app.cursor()->markOn.getValue());

    // The grid's box is 3 x 2 (diagonal 3.6): 5 % of it is nearer than 2 m.
    const float distance = 0.05f * std::sqrt(3.0f * 3.0f + 2.0f * 2.0f);
    // Checks that the camera stands at the viewing distance from point k, looks straight at it
    // with the orientation given in turn, and that the ring marks it.
    auto expectInView = [&](int k, const SbRotation& turn) {
        SoCamera* camera = app.viewer()->getCamera();
        const SbVec3f p = app.coords()->point[k];
        EXPECT_NEAR((cameraPosition() - p).length(), distance, 1e-4f) << "not at the camera";
        SbVec3f direction;
        // An Inventor camera looks along its own negative z axis, so turning (0, 0, -1) by the
        // orientation gives the view direction. The offset to the point has the same length as its
        // part along this direction only when the point lies on the axis.
        camera->orientation.getValue().multVec(SbVec3f(0, 0, -1), direction);
        EXPECT_NEAR((p - cameraPosition()).dot(direction), distance, 1e-4f) << "straight ahead";
        EXPECT_NEAR(camera->focalDistance.getValue(), distance, 1e-4f) << "turning turns around it";
        EXPECT_TRUE(camera->orientation.getValue().equals(turn, 1e-6f)) << "the view direction stays";
        // Pending events are handled first, so the view volume and the near and far distances are
        // read after any redraw that was waiting.
        QApplication::processEvents();
        const SbViewVolume volume = camera->getViewVolume(app.viewer()->getViewportRegion().getViewportAspectRatio());
        SbVec3f screen;
        // The projected coordinates run from 0 to 1 across the view, so 0.4 to 0.6 is a band
        // around the middle.
        volume.projectToScreen(p, screen);
        EXPECT_GT(screen[0], 0.4f);
        EXPECT_LT(screen[0], 0.6f);
        EXPECT_GT(screen[1], 0.4f);
        EXPECT_LT(screen[1], 0.6f);
        EXPECT_GT(distance, camera->nearDistance.getValue()) << "in front of the near plane";
        EXPECT_LT(distance, camera->farDistance.getValue());
        EXPECT_TRUE(app.cursor()->markOn.getValue());
        EXPECT_EQ(app.cursor()->mark.getValue(), p);
        EXPECT_EQ(app.cursor()->markCamera.getValue(), camera);
        // The ring is drawn around it.
        const testsupport::Frame f = testsupport::grabFrame(app.viewer());
        // Counts pixels in the ring's yellow; a set field alone would not prove that the ring is
        // drawn.
        EXPECT_GT(f.count(testsupport::Rgb{255, 220, 0}), 20);
    };

    chooseClass(none);
    // Point 3 becomes the only shown "none" point, and the search must move the camera without
    // turning it away from the orientation read next.
    stroke(pixelOf(3));
    const SbRotation first = app.viewer()->getCamera()->orientation.getValue();
    clickButton(app.toolWindow(), "Find unlabeled");
    expectInView(3, first);
    EXPECT_FALSE(app.status()->message().contains("hidden")) << app.status()->message().toStdString();

    // The search left the camera close to point 3. The home position brings the other points back
    // into view, which the strokes need in order to hit them, and switching the ring off makes the
    // next search prove that it turns it on again.
    app.viewer()->resetToHomePosition();
    app.cursor()->markOn = FALSE;
    stroke(pixelOf(8));
    stroke(pixelOf(1));
    // Hidden only after it has been painted, because a hidden point takes no label.
    app.setShown(8, false);
    // Another view direction: the camera comes from that side.
    SoCamera* camera = app.viewer()->getCamera();
    // Tilted by 0.3 radians, about 17 degrees, so a search that went back to a fixed view
    // direction would fail the orientation check.
    const SbRotation turn = SbRotation(SbVec3f(1, 0, 0), 0.3f) * camera->orientation.getValue();
    camera->orientation = turn;
    clickButton(app.toolWindow(), "Find unlabeled");
    expectInView(8, turn);  // the highest index, hidden or not
    // The ring is around nothing to see: the line says why.
    int left = 0;
    // The count comes from the classes on screen. If each stroke touched just the point it aimed
    // at, the result is 3: points 1, 3 and 8.
    for (int k = 0; k < shownCount; ++k)
        left += classOf(k) == none;
    const std::string hiddenSaid = std::to_string(left) +
                                   " unlabelled points left; the view moved onto the last of them, which is hidden: "
                                   "show its class or its cell of the comparison table to see it";
    EXPECT_EQ(app.status()->message().toStdString(), hiddenSaid);
    // Point 8 is shown again and its whole class hidden instead. Both ways of hiding must lead to
    // the same message, and it must lose the word "hidden" once neither applies.
    app.setShown(8, true);
    app.hideClass(none, true);
    clickButton(app.toolWindow(), "Find unlabeled");
    EXPECT_EQ(app.status()->message().toStdString(), hiddenSaid) << "class none hidden";
    app.hideClass(none, false);
    clickButton(app.toolWindow(), "Find unlabeled");
    EXPECT_FALSE(app.status()->message().contains("hidden")) << app.status()->message().toStdString();
    EXPECT_TRUE(waitFor([&] { return !app.cursor()->markOn.getValue(); }, 20000)) << "the ring goes after a while";
}

TEST_F(Files, LineOverlayJoinsTheListedPoints)
{
    openGrid();
    const std::string path = dir.file("lines.txt");
    // The file gives the number of groups, then for each group a count and that many neighbour
    // indices. "2 1 1 0" is two groups: point 0 has one neighbour, point 1, and point 1 has none.
    // That makes a single segment from 0 to 1.
    testsupport::writeFile(path, "2 1 1 0\n");
    testsupport::Capture out(1);
    app.showLines(path);
    EXPECT_EQ(out.finish(), "Will show lines\n");
    SoSeparator* sep = app.scanSeparator();
    // The scan has five children without an overlay, so the three added nodes are children 5, 6
    // and 7. Binding and style have to come before the line set, as an Inventor separator applies
    // its children in order.
    ASSERT_EQ(sep->getNumChildren(), 8);
    auto* binding = static_cast<SoMaterialBinding*>(sep->getChild(5));
    auto* style = static_cast<SoDrawStyle*>(sep->getChild(6));
    auto* lines = static_cast<SoIndexedLineSet*>(sep->getChild(7));
    // The casts above are unchecked, so the node types are asserted before their fields are read.
    ASSERT_TRUE(binding->isOfType(SoMaterialBinding::getClassTypeId()));
    ASSERT_TRUE(style->isOfType(SoDrawStyle::getClassTypeId()));
    ASSERT_TRUE(lines->isOfType(SoIndexedLineSet::getClassTypeId()));
    EXPECT_EQ(binding->value.getValue(), SoMaterialBinding::OVERALL);
    EXPECT_EQ(style->style.getValue(), SoDrawStyle::LINES);
    // A segment takes three entries: its two point indices and the -1 that ends the line.
    ASSERT_EQ(lines->coordIndex.getNum(), 3);
    EXPECT_EQ(lines->coordIndex[0], 0);
    EXPECT_EQ(lines->coordIndex[1], 1);
    EXPECT_EQ(lines->coordIndex[2], -1);

    // Drawn in the colour of class 0, across the empty grid position 2...
    // between points 0 (0, 0) and 1 (1, 0): halfway lies (0.5, 0).
    const QPoint mid = pixelOf({0.5f, 0.0f, 1.0f});
    testsupport::Frame f = testsupport::grabFrame(app.viewer());
    bool found = false;
    // Looks through 5 x 5 pixels around the midpoint, as a thin line may be rasterised slightly
    // beside it. The row is flipped because widget coordinates count from the top and the frame's
    // rows from the bottom.
    for (int dy = -2; dy <= 2 && !found; ++dy)
        for (int dx = -2; dx <= 2 && !found; ++dx)
            found = f.at(mid.x() + dx, f.height - 1 - mid.y() + dy).near({10, 200, 30}, 3);
    EXPECT_TRUE(found);
}

TEST_F(Files, EmptyOverlayStillAddsTheNodes)
{
    openGrid();
    const std::string path = dir.file("lines.txt");
    // Zero groups is a valid file: the three nodes are there, the line set without an index.
    testsupport::writeFile(path, "0\n");
    app.showLines(path);
    ASSERT_EQ(app.scanSeparator()->getNumChildren(), 8);
    EXPECT_EQ(static_cast<SoIndexedLineSet*>(app.scanSeparator()->getChild(7))->coordIndex.getNum(), 0);
}

TEST_F(Files, MalformedOverlayKeepsTheSegmentsBeforeTheFault)
{
    openGrid();
    struct Case {
        const char* what;
        const char* text;
        int kept;  // coordinate indices
        const char* part;
    };
    // In the first text groups 0 and 1 give the segments 0-1 and 1-0, then group 2 names point 10,
    // one past the last index 9. In the second, group 1 promises three neighbours but the text
    // ends after one. Both keep two segments, hence 6 indices. In the third the fault comes before
    // any segment is complete.
    const Case cases[] = {
        {"index past the points", "3 1 1 1 0 1 10\n", 6, "neighbour 10 of group 2"},
        {"missing number", "2 1 1 3 0", 6, "the file ends"},
        {"non-numeric", "2 1 one", 0, "\"one\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Closing and opening again drops the overlay of the round before; otherwise its nodes
        // would add to the child count.
        app.close();
        openGrid();
        const std::string path = dir.file("lines.txt");
        testsupport::writeFile(path, c.text);
        testsupport::Capture err(2);
        app.showLines(path);
        const std::string text = err.finish();
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find(c.part), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one message";
        ASSERT_EQ(app.scanSeparator()->getNumChildren(), 8);
        auto* lines = static_cast<SoIndexedLineSet*>(app.scanSeparator()->getChild(7));
        EXPECT_EQ(lines->coordIndex.getNum(), c.kept);
        // Kept indices have to stay below the ten points; the -1 that ends each segment passes as
        // well.
        for (int i = 0; i < lines->coordIndex.getNum(); ++i)
            EXPECT_LT(lines->coordIndex[i], shownCount);
    }

    app.close();
    openGrid();
    testsupport::Capture err(2);
    app.showLines(dir.file("missing.txt"));
    EXPECT_NE(err.finish().find(dir.file("missing.txt")), std::string::npos);
    EXPECT_EQ(app.scanSeparator()->getNumChildren(), 5) << "nothing added for a file that cannot be read";
}

// A colour scan, real or generated: labelled, saved, opened again with the
// saved file (named, or beside the scan as SCAN.ptx.lbl): the same points
// in the same places with the same labels, and a second save byte for byte
// the first.
TEST_F(Files, ColourScansKeepTheirPointsAndLabelsThroughSaveAndReopen)
{
    const std::string generated = dir.file("room.ptx");
    ASSERT_TRUE(roomgen::write_room_scan(generated, 30, 40, roomgen::scan_kind::colour));
    // The real scan is only read. For the round that saves beside the scan, a copy in the test's
    // folder is used, so nothing is written next to the original.
    const std::string real = testsupport::realScanPath("libptx_points.ptx");
    struct Case {
        const char* what;
        std::string scan;
        bool beside;  // the saved labels lie beside a copy of the scan
    };
    const Case cases[] = {{"real, named", real, false},
                          {"real, beside", real, true},
                          {"generated, named", generated, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string scan = c.scan;
        if (c.beside) {
            scan = dir.file("copy.ptx");
            testsupport::writeFile(scan, testsupport::readFile(c.scan));
        }
        // The name the window looks for by itself is the scan's full name with ".lbl" added:
        // copy.ptx gives copy.ptx.lbl. It does not exist yet at the first open, so that one starts
        // without labels.
        const std::string saved = c.beside ? scan + ".lbl" : dir.file("saved.lbl");
        // Runs a step with both output streams captured and thrown away; the captures end with the
        // lambda.
        const auto quietly = [](const std::function<void()>& f) {
            testsupport::Capture out(1), err(2);
            f();
        };
        quietly([&] { open(scan); });
        ASSERT_NE(nullptr, dynamic_cast<color_ptx*>(app.scan()));
        // The material index has one entry for each shown point, so its length is the number of
        // points.
        const int n = app.pointSet()->materialIndex.getNum();
        ASSERT_GT(n, 100);
        // Copied out of the scene, because the arrays behind these pointers belong to nodes that
        // do not outlast app.close().
        const std::vector<SbVec3f> where(app.coords()->point.getValues(0), app.coords()->point.getValues(0) + n);
        // Three points spread through the scan get different classes, so labels shifted or swapped
        // on the way through the file would be noticed.
        for (const auto& [cls, k] : {std::pair<int, int>{wall, n / 3}, {roof, n / 2}, {ground, 2 * n / 3}}) {
            chooseClass(cls);
            quietly([&] { stroke(pixelOf(k)); });
            ASSERT_EQ(classOf(k), cls);
        }
        // The whole array is kept, not just the three chosen points: a stroke in a dense scan may
        // also label neighbours, and those have to come back too.
        const std::vector<int32_t> labelled(app.pointSet()->materialIndex.getValues(0),
                                            app.pointSet()->materialIndex.getValues(0) + n);
        quietly([&] { saveThrough("Save labels", saved); });
        app.close();
        dialogs.warnings.clear();

        // With an empty label name the window must find the file beside the scan by itself;
        // otherwise the name is passed in.
        quietly([&] { open(scan, c.beside ? "" : saved); });
        ASSERT_NE(nullptr, dynamic_cast<labelled_color_ptx*>(app.scan())) << "still a colour scan, with labels";
        ASSERT_EQ(n, app.pointSet()->materialIndex.getNum());
        EXPECT_TRUE(std::equal(where.begin(), where.end(), app.coords()->point.getValues(0)))
            << "the same points in the same places";
        EXPECT_TRUE(std::equal(labelled.begin(), labelled.end(), app.pointSet()->materialIndex.getValues(0)))
            << "the same labels";
        const std::string again = dir.file("again.lbl");
        quietly([&] { saveThrough("Save labels", again); });
        EXPECT_EQ(testsupport::readFile(saved), testsupport::readFile(again));
        app.close();
    }
}

// Adds the comparison table to the grid tests. A cell's row is the class on screen and its column
// the class in the other file; its check box hides or shows the points that have this pair.
class Compare : public Files {
protected:
    // Answers the dialog with path and returns the table that opened, or nullptr if the number of
    // open comparisons did not grow, as after a cancelled dialog or an unreadable file. The table
    // remains the window's own.
    CmpTable* compareWith(const std::string& path)
    {
        const std::size_t before = app.comparisons().size();
        dialogs.answers << QString::fromStdString(path);
        clickButton(app.toolWindow(), "Compare labels");
        if (app.comparisons().size() == before)
            return nullptr;
        CmpTable* t = app.comparisons().back();
        EXPECT_TRUE(testsupport::waitExposed(t));
        return t;
    }
    // Clicks half a row height in from the cell's left edge, where the check box is, since a click
    // on the number would not toggle it. The cell is scrolled into view first, because its
    // rectangle is in viewport coordinates and the click has to land inside them.
    void clickCell(CmpTable* t, int row, int col)
    {
        QTableWidget* table = t->table;
        table->scrollToItem(table->item(row, col));
        QRect r = table->visualItemRect(table->item(row, col));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(r.left() + r.height() / 2, r.center().y()));
    }
    // Lists the hidden points as shown-point indices in ascending order, so the result can be
    // compared directly with a literal list.
    std::vector<int> hidden() const
    {
        std::vector<int> v;
        for (int k = 0; k < shownCount; ++k)
            if (!shown(k))
                v.push_back(k);
        return v;
    }
};

TEST_F(Compare, TableAgainstItselfHidesByTheDiagonalOnly)
{
    openGrid();
    CmpTable* t = compareWith(labelPath);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(dialogs.captions, QStringList{"Open labels"});
    ASSERT_EQ(t->table->rowCount(), 4);
    ASSERT_EQ(t->table->columnCount(), 4);
    EXPECT_EQ(t->table->horizontalHeaderItem(1)->text(), "wall");
    EXPECT_EQ(t->table->verticalHeaderItem(3)->text(), "none");
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t->table->item(r, c)->checkState(), Qt::Checked);

    // The catalogue also reports the unknown id while the cell is walked.
    testsupport::Capture out(1);
    clickCell(t, wall, wall);
    const std::string text = out.finish();
    // Only the start of the output is compared, as more text may follow it. A first click unchecks
    // the cell and hides its points; "showing" is printed when a click checks it again.
    EXPECT_EQ(text.rfind("pressed row 1 col 1\n", 0), 0u) << text;
    EXPECT_EQ(text.find("showing"), std::string::npos);
    EXPECT_EQ(hidden(), (std::vector<int>{1, 5, 9}));  // grid positions 1, 6 and 11

    clickCell(t, wall, ground);
    EXPECT_EQ(hidden(), (std::vector<int>{1, 5, 9})) << "an off-diagonal cell holds no point";

    clickCell(t, none, none);
    EXPECT_EQ(hidden(), (std::vector<int>{1, 4, 5, 9})) << "the unknown id counts as \"none\"";

    testsupport::Capture again(1);
    clickCell(t, wall, wall);
    EXPECT_EQ(again.finish().rfind("pressed row 1 col 1\nshowing\n", 0), 0u);
    EXPECT_EQ(hidden(), (std::vector<int>{4}));
}

TEST_F(Compare, HiddenPointsRefuseLabelsUntilShowAll)
{
    openGrid();
    CmpTable* t = compareWith(labelPath);
    ASSERT_NE(t, nullptr);
    // Hides points 2 and 8, the two roof points.
    clickCell(t, roof, roof);
    ASSERT_FALSE(shown(2));
    chooseClass(ground);
    stroke(pixelOf(2));
    EXPECT_EQ(classOf(2), roof) << "hidden: not labelled";
    // The stroke still opens an entry in the history, but one without points, so undoing it would
    // change no label.
    ASSERT_EQ(app.history()->segs.size(), 1u);
    EXPECT_TRUE(app.history()->segs.back().pts.empty()) << "and not recorded";

    clickButton(t, "Show all points");
    EXPECT_TRUE(hidden().empty());
    // The box stays unchecked although its points are visible again: visibility and check state
    // can differ after "Show all points".
    EXPECT_EQ(t->table->item(roof, roof)->checkState(), Qt::Unchecked) << "cells are not reset";
    stroke(pixelOf(2));
    EXPECT_EQ(classOf(2), ground);
}

// The table is opened, and a warning says what does not fit, naming the
// file and the problem, as the terminal does: a short or long file is likely
// another scan's, ids without a class another catalogue's.
TEST_F(Compare, ShortComparisonFileCountsTheRestAsNoneAndSaysSo)
{
    openGrid();
    const std::string fitting = dir.file("fits.lbl");
    std::vector<int> known = gridIds;
    // Replacing 99 by 1 leaves twelve known ids, a file with nothing to warn about.
    std::replace(known.begin(), known.end(), 99, 1);
    testsupport::writeFile(fitting, labelText(known));
    ASSERT_NE(compareWith(fitting), nullptr);
    EXPECT_TRUE(dialogs.warnings.isEmpty()) << "a file that fits is opened without a word";

    {
        // The block ends this capture of standard error before the next one on the same stream
        // begins.
        testsupport::Capture err(2);
        ASSERT_NE(compareWith(labelPath), nullptr);
        const std::string line = labelPath + ": label ids the classes file has no class for, shown as \"none\": 99 (1 point)";
        EXPECT_NE(err.finish().find(line + "\n"), std::string::npos);
        ASSERT_EQ(dialogs.warnings.size(), 1);
        EXPECT_TRUE(dialogs.warnings[0].contains(QString::fromStdString(line))) << dialogs.warnings[0].toStdString();
        dialogs.warnings.clear();
    }
    const std::string longFile = dir.file("long.lbl");
    std::vector<int> more = gridIds;
    // Thirteen ids for twelve grid positions: the last one is left over.
    more.push_back(1);
    testsupport::writeFile(longFile, labelText(more));
    testsupport::Capture err(2);
    ASSERT_NE(compareWith(longFile), nullptr);
    const std::string leftOver = err.finish();
    ASSERT_EQ(dialogs.warnings.size(), 1);
    EXPECT_TRUE(dialogs.warnings[0].contains(QString::fromStdString(longFile + ": warning: "))) << leftOver;
    EXPECT_NE(leftOver.find(longFile + ": warning: "), std::string::npos);
    dialogs.warnings.clear();

    const std::string shortFile = dir.file("short.lbl");
    testsupport::writeFile(shortFile, labelText({1, 2, -20, 3}));
    CmpTable* t = compareWith(shortFile);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(dialogs.warnings.size(), 1);
    EXPECT_TRUE(dialogs.warnings[0].contains(QString::fromStdString(shortFile + ": warning: reading labels stopped at "
                                                                                "line 5: the file ends")))
        << dialogs.warnings[0].toStdString();

    // The ground points on screen are 0, 3, 6 and 7. Only point 0 has an id in the short file, so
    // the other three are in this cell and point 0 is in ground/ground.
    clickCell(t, ground, none);
    EXPECT_EQ(hidden(), (std::vector<int>{3, 6, 7})) << "ground points past the file's end";
    clickCell(t, ground, ground);
    EXPECT_EQ(hidden(), (std::vector<int>{0, 3, 6, 7}));
}

TEST_F(Compare, UnopenableFileOpensNoTable)
{
    openGrid();
    const std::string missing = dir.file("missing.lbl");
    // This message goes to standard output, while the warnings about misfitting files are looked
    // for on standard error.
    testsupport::Capture out(1);
    EXPECT_EQ(compareWith(missing), nullptr);
    EXPECT_NE(out.finish().find("could not open label file " + missing), std::string::npos);
    ASSERT_EQ(dialogs.warnings.size(), 1);
    EXPECT_TRUE(dialogs.warnings[0].contains(QString::fromStdString(missing)));
    EXPECT_TRUE(hidden().empty());
}

TEST_F(Compare, FailedComparisonLeavesOpenTablesAsTheyWere)
{
    openGrid();
    const std::string other = dir.file("other.lbl");
    // With every id on the other side ground, all points fall into the ground column: the wall row
    // holds 1, 5 and 9, the roof row 2 and 8.
    writeLabels(other, std::vector<int>(gridIds.size(), 1));  // all ground
    CmpTable* t = compareWith(other);
    ASSERT_NE(t, nullptr);
    clickCell(t, wall, ground);
    const std::vector<int> hiddenBefore = hidden();
    ASSERT_EQ(hiddenBefore, (std::vector<int>{1, 5, 9}));

    const std::string missing = dir.file("missing.lbl");
    testsupport::Capture out(1);
    EXPECT_EQ(compareWith(missing), nullptr);
    out.finish();
    EXPECT_EQ(dialogs.warnings.size(), 1);
    EXPECT_EQ(app.comparisons().size(), 1u);
    EXPECT_EQ(hidden(), hiddenBefore);

    // The open table still pairs the scan's labels with other.lbl's.
    clickCell(t, roof, ground);
    // Points 2 and 8 join the hidden ones only if the table still uses other.lbl after the failed
    // attempt.
    EXPECT_EQ(hidden(), (std::vector<int>{1, 2, 5, 8, 9}));
}

// Every cell's text is its count, and the counts cover every shown point.
void expectCellsShowCounts(CmpTable* t)
{
    // A sum of ten means that no shown point is missing or counted twice and that the empty
    // positions are left out.
    long long total = 0;
    for (int r = 0; r < t->table->rowCount(); ++r)
        for (int c = 0; c < t->table->columnCount(); ++c) {
            EXPECT_EQ(t->table->item(r, c)->text().toStdString(), std::to_string(t->count(r, c))) << r << "," << c;
            total += t->count(r, c);
        }
    EXPECT_EQ(total, shownCount);
}

TEST_F(Compare, RowsAreTheLabellingOnScreenAndFollowItWhileOpen)
{
    openGrid();
    chooseClass(roof);
    stroke(pixelOf(0));  // ground in the file, roof on screen
    CmpTable* t = compareWith(labelPath);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->windowTitle().toStdString(), "Compare labels \u2014 " + labelPath);
    // Point 0 has moved from ground/ground to roof/ground, which leaves 3, 6 and 7 there. With the
    // three wall points the cells add up to ten.
    EXPECT_EQ(t->count(roof, ground), 1);
    EXPECT_EQ(t->count(ground, ground), 3);
    EXPECT_EQ(t->count(roof, roof), 2);
    EXPECT_EQ(t->count(none, none), 1) << "the unknown id counts as \"none\"";
    expectCellsShowCounts(t);
    testsupport::Capture quiet(1);
    clickCell(t, roof, ground);
    EXPECT_EQ(hidden(), (std::vector<int>{0})) << "the point painted since the file was read";

    // Labelled while the table is open: the counts follow.
    stroke(pixelOf(3));
    ASSERT_EQ(classOf(3), roof);
    // The counts may be updated some time after the stroke, so the test waits for them; once one
    // is right, the others are compared directly.
    EXPECT_TRUE(waitFor([&] { return t->count(roof, ground) == 2; }));
    EXPECT_EQ(t->count(ground, ground), 2);
    expectCellsShowCounts(t);
    // The cell is still unchecked from before. The first click shows its points, the second hides
    // those it holds now, which are 0 and 3.
    clickCell(t, roof, ground);
    clickCell(t, roof, ground);
    EXPECT_EQ(hidden(), (std::vector<int>{0, 3}));
    undo();
    EXPECT_TRUE(waitFor([&] { return t->count(roof, ground) == 1; }));
    expectCellsShowCounts(t);
}

TEST_F(Compare, ScanWithoutLabelsComparesTheLabelsOnScreen)
{
    scanPath = dir.file("plain.ptx");
    writeScan(scanPath, rows, cols, gridPoints());
    open(scanPath);
    const std::string other = dir.file("other.lbl");
    writeLabels(other, gridIds);
    testsupport::Capture out(1);
    CmpTable* t = compareWith(other);
    ASSERT_NE(t, nullptr);
    // Own labels all "none" at first: one row holds every point.
    EXPECT_EQ(t->count(none, ground), 4);
    EXPECT_EQ(t->count(none, wall), 3);
    EXPECT_EQ(t->count(none, roof), 2);
    EXPECT_EQ(t->count(none, none), 1);
    expectCellsShowCounts(t);
    chooseClass(wall);
    stroke(pixelOf(1));
    EXPECT_TRUE(waitFor([&] { return t->count(wall, wall) == 1; }));
    clickCell(t, wall, wall);
    EXPECT_EQ(hidden(), (std::vector<int>{1}));
    // Only the one id the catalogue lacks is worth a word.
    ASSERT_EQ(dialogs.warnings.size(), 1);
    EXPECT_TRUE(dialogs.warnings[0].contains("has no class for, shown as \"none\": 99 (1 point)"))
        << dialogs.warnings[0].toStdString();
}

TEST_F(Compare, TableOpensShowingEightByEightCellsWithoutScrolling)
{
    const char* names[] = {"floor", "wall", "ceiling", "door", "window", "table", "chair", "lamp", "shelf"};
    // The catalogue is replaced before the scan is opened, so window and table are built with
    // these classes. Nine named ones and "none" make a table of ten by ten, larger than the eight
    // by eight that must fit.
    classes = classify();
    for (int i = 0; i < 9; ++i)
        classes.addClass(names[i], 20 * i, 100, 200 - 20 * i, i + 1);
    classes.addClass("none", 160, 32, 240, -20);
    // The ids 9 and 8 are in this catalogue and 99 is not used, so openGrid waits for no warning.
    openGrid({1, 2, -20, 3, 1, 9, 2, -20, 1, 1, 3, 8});
    CmpTable* t = compareWith(labelPath);
    ASSERT_NE(t, nullptr);
    QTableWidget* table = t->table;
    const QRect view = table->viewport()->rect();
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_TRUE(view.contains(table->visualItemRect(table->item(r, c)))) << r << "," << c;
    EXPECT_EQ(table->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(table->verticalScrollBar()->value(), 0);
    // Numbers are not cut off.
    EXPECT_GE(table->columnWidth(0), table->fontMetrics().horizontalAdvance(table->item(0, 0)->text()));
}

TEST_F(Compare, SmallTableShowsWhole)
{
    openGrid();
    CmpTable* t = compareWith(labelPath);
    ASSERT_NE(t, nullptr);
    // With four classes the table must fit into its window completely, so neither scroll bar may
    // appear.
    EXPECT_FALSE(t->table->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(t->table->verticalScrollBar()->isVisible());
}

TEST_F(Compare, CancelledDialogDoesNothing)
{
    openGrid();
    // An empty path stands for a cancelled dialog.
    EXPECT_EQ(compareWith(""), nullptr);
    EXPECT_TRUE(app.comparisons().empty());
}

}  // namespace
