/*
 * Drives the labelling window with mouse, key and widget events, then checks point classes, the
 * scene graph, the undo history, the printed lines and the drawn frame. The Window tests load one
 * small grid through openGrid, aim at a point by the pixel pixelOf gives, and read the result back
 * with classOf. Shown indices written as plain numbers in the tests follow from gridPoints, so a
 * change there shifts them. A Capture has to stand before the action whose output it collects. The
 * EmptyScan tests run the same window on scans without a valid point.
 */
#include "tests/app/windowfixture.h"

#include "labelling/seg_hist.h"
#include "nodes/SoCursor.h"
#include "panels/lookpanel.h"
#include "nodes/SoIndexedNew.h"
#include "panels/typelist.h"
#include "select/SoKeySelect.h"
#include "select/brushselect.h"
#include "tests/support/glview.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoEventCallback.h>
#include "select/SoPolySelection.h"
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>

using namespace wintest;

namespace {

// A 4 x 5 grid, x = column, y = row, z = 1, with positions 1 and 19 empty and
// position 7 moved behind position 12. Shown point k is grid position k + 1
// from position 2 on.
constexpr int rows = 4, cols = 5, shownCount = 18;
// Only position 1 is dropped ahead of these two, so the shown indices are 7 - 1 = 6 and 12 - 1 =
// 11. Another empty position before them would shift both, and many plain indices in the tests as
// well.
constexpr int behind = 6, front = 11;  // shown indices of positions 7 and 12

std::vector<Xyz> gridPoints()
{
    std::vector<Xyz> pts = planeGrid(rows, cols, {1, 19});
    // Takes the x and y of position 12, which is row 2, column 2, and lies half a unit lower in z,
    // so one brush dab reaches both. The grid place (2, 1) is left without a point.
    pts[7] = {2, 2, 0.5};
    return pts;
}

// Grid labels: walls on row 3, an id unknown to the catalogue at position 5.
std::vector<int> gridLabels()
{
    std::vector<int> ids(rows * cols, 1);
    // Fills positions 15 to 19, so the -20 for position 19 has to be written after this loop or
    // the wall id would replace it.
    for (int c = 0; c < cols; ++c)
        ids[15 + c] = 2;
    ids[1] = -20;
    ids[19] = -20;
    ids[5] = 99;
    return ids;
}

// Writes the scan, and the labels if asked, into dir at each openGrid, so a test can close the
// window and open the same grid again.
class Window : public WindowTest {
protected:
    void openGrid(bool withLabels = true)
    {
        scanPath = dir.file("grid.ptx");
        writeScan(scanPath, rows, cols, gridPoints());
        std::string labels;
        if (withLabels) {
            labels = dir.file("grid.lbl");
            writeLabels(labels, gridLabels());
        }
        open(scanPath, labels);
    }

    // Kept beyond openGrid because the window title is compared with the full path.
    std::string scanPath;
};

// Walks grid positions j and shown indices k side by side. k moves on only at a valid position, so
// j = 0 gives k = 0 and j = 2 gives k = 1. This also checks that the points are shown in scan
// order.
TEST_F(Window, OpeningShowsEveryValidPointInItsClass)
{
    testsupport::Capture out(1);
    openGrid();
    const std::string text = out.finish();
    EXPECT_NE(text.find("Showing 18 pts\n"), std::string::npos) << text;
    // When the first and the last occurrence are the same place, the message has not been
    // repeated.
    EXPECT_EQ(text.find("NO NAME FOUND!! getIdxById id was 99\n"),
              text.rfind("NO NAME FOUND!! getIdxById id was 99\n"));

    EXPECT_EQ(app.window()->windowTitle().toStdString(), scanPath);
    ASSERT_EQ(app.pointSet()->coordIndex.getNum(), shownCount);
    ASSERT_EQ(app.pointSet()->materialIndex.getNum(), shownCount);
    ASSERT_EQ(app.coords()->point.getNum(), shownCount);
    const std::vector<Xyz> pts = gridPoints();
    const std::vector<int> ids = gridLabels();
    int k = 0;
    for (int j = 0; j < rows * cols; ++j) {
        if (j == 1 || j == 19)
            continue;
        SCOPED_TRACE(j);
        EXPECT_EQ(app.coords()->point[k], SbVec3f(pts[j][0], pts[j][1], pts[j][2]));
        EXPECT_EQ(app.pointSet()->coordIndex[k], k);
        EXPECT_TRUE(app.shown(k));
        // Id 99 at position 5 ends as none: an unknown id must neither drop the point nor give it
        // another class.
        const int expected = ids[j] == 1 ? ground : ids[j] == 2 ? wall : none;
        EXPECT_EQ(classOf(k), expected);
        ++k;
    }
}

// The tool is expected at child 1 because a tool change swaps the node there and leaves the other
// children where they are.
TEST_F(Window, SceneGraphIsAssembledInOrder)
{
    openGrid();
    SoSeparator* root = app.root();
    ASSERT_EQ(root->getNumChildren(), 5);
    EXPECT_TRUE(root->getChild(0)->isOfType(SoPerspectiveCamera::getClassTypeId()));
    EXPECT_EQ(root->getChild(0), app.viewer()->getCamera()) << "the viewer drives the first camera";
    EXPECT_TRUE(root->getChild(1)->isOfType(brushSelect::getClassTypeId()));
    EXPECT_EQ(root->getChild(1), app.tool());
    EXPECT_TRUE(root->getChild(2)->isOfType(SoEventCallback::getClassTypeId()));
    auto* second = static_cast<SoPerspectiveCamera*>(root->getChild(3));
    ASSERT_TRUE(second->isOfType(SoPerspectiveCamera::getClassTypeId()));
    EXPECT_EQ(second->position.getValue(), SbVec3f(0, 0, 5));
    EXPECT_FLOAT_EQ(second->nearDistance.getValue(), 0.1f);
    EXPECT_FLOAT_EQ(second->farDistance.getValue(), 10.0f);
    EXPECT_EQ(root->getChild(4), app.cursor());
    // The first brush shows its real circle: its 10 px pick radius.
    EXPECT_FLOAT_EQ(app.cursor()->rad.getValue(), 10.0f);
    // An equal radius could be a value copied once. The field connection is what makes the cursor
    // follow later changes of the brush.
    SoField* feed = nullptr;
    ASSERT_TRUE(app.cursor()->rad.getConnectedField(feed));
    EXPECT_EQ(feed, &static_cast<brushSelect*>(app.tool())->rad);

    ASSERT_EQ(app.tool()->getNumChildren(), 1);
    EXPECT_EQ(app.tool()->getChild(0), app.scanSeparator());
    SoSeparator* sep = app.scanSeparator();
    // Inventor visits children in order and a property node acts on what comes after it, so
    // material, binding, style and coordinates must stand before the point set.
    ASSERT_EQ(sep->getNumChildren(), 5);
    EXPECT_EQ(sep->getChild(0), app.material());
    auto* binding = static_cast<SoMaterialBinding*>(sep->getChild(1));
    ASSERT_TRUE(binding->isOfType(SoMaterialBinding::getClassTypeId()));
    // With this binding a point picks its colour by an index into the material's colours, so the
    // colour table needs one entry per class and not one per point.
    EXPECT_EQ(binding->value.getValue(), SoMaterialBinding::PER_VERTEX_INDEXED);
    auto* style = static_cast<SoDrawStyle*>(sep->getChild(2));
    ASSERT_TRUE(style->isOfType(SoDrawStyle::getClassTypeId()));
    EXPECT_EQ(style->style.getValue(), SoDrawStyle::POINTS);
    EXPECT_FLOAT_EQ(style->pointSize.getValue(), 2.0f);
    EXPECT_EQ(sep->getChild(3), app.coords());
    EXPECT_EQ(sep->getChild(4), app.pointSet());

    ASSERT_EQ(app.material()->diffuseColor.getNum(), 5);
    EXPECT_EQ(app.material()->diffuseColor[wall], SbColor(250 / 255.0f, 0, 5 / 255.0f));
    EXPECT_EQ(app.material()->diffuseColor[4], SbColor(0.5f, 0.2f, 0.1f));

    const SbColor bg = app.viewer()->getBackgroundColor();
    EXPECT_NEAR(bg[0], 0.7843137f, 1e-6);
    EXPECT_NEAR(bg[2], 0.7843137f, 1e-6);
}

// Widgets are found by their place in the layout, so adding or moving one shifts the numbers of
// the later checks. A nested row counts as one item, which is why items 9 and 12 are read as
// layouts.
TEST_F(Window, ToolWindowIsBuiltWhole)
{
    openGrid();
    QWidget* tools = app.toolWindow();
    EXPECT_TRUE(tools->isVisible());
    EXPECT_TRUE(tools->isWindow());
    // 200 x 700, or as much taller as every class row needs.
    EXPECT_EQ(tools->width(), 200);
    EXPECT_GE(tools->height(), 700);
    // Hides the grid's row count of the same name for the rest of this test.
    const QListWidget* rows = app.labelList()->list;
    // Above 700 the window has grown for the class list, and the fit must be tight: room for each
    // row but not for one more. With 10 rows of 20 pixels the viewport would have to be 200 to 219
    // pixels high.
    if (tools->height() > 700) {
        EXPECT_GE(rows->viewport()->height(), rows->sizeHintForRow(0) * rows->count());
        EXPECT_LT(rows->viewport()->height(), rows->sizeHintForRow(0) * (rows->count() + 1));
    }
    QLayout* l = tools->layout();
    ASSERT_EQ(l->count(), 14);
    const char* radios[] = {"Brush", "Polygon", "Rectangle", "Lasso", "Keyboard", "Grow"};
    for (int i = 0; i < 6; ++i) {
        auto* b = qobject_cast<QRadioButton*>(l->itemAt(i)->widget());
        ASSERT_NE(b, nullptr) << i;
        EXPECT_EQ(b->text().toStdString(), radios[i]);
        EXPECT_EQ(b->isChecked(), i == 0) << "the first tool, a brush, is chosen";
    }
    EXPECT_EQ(l->itemAt(6)->widget(), app.planarBox());
    EXPECT_EQ(app.planarBox()->text().toStdString(), "Planar");
    EXPECT_FALSE(app.planarBox()->isChecked());
    auto* holder = qobject_cast<QScrollArea*>(l->itemAt(7)->widget());
    ASSERT_NE(holder, nullptr) << "the settings box sits in a fixed-height holder";
    EXPECT_TRUE(holder->isAncestorOf(app.settingsBox()));
    EXPECT_EQ(app.settingsBox()->title().toStdString(), "Settings");
    EXPECT_EQ(settingsTexts()[0], "label:Brush Size") << "with the brush's settings";
    EXPECT_EQ(l->itemAt(8)->widget(), app.labelList());
    EXPECT_EQ(app.labelList()->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(app.labelList()->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(app.settingsBox()->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(app.labelList()->getType(), none);
    ASSERT_NE(l->itemAt(9)->layout(), nullptr);
    EXPECT_EQ(l->itemAt(9)->layout()->itemAt(0)->widget(), static_cast<QWidget*>(app.lookPanel()))
        << "how the scan is drawn, below the classes";
    auto* compare = qobject_cast<QPushButton*>(l->itemAt(10)->widget());
    auto* find = qobject_cast<QPushButton*>(l->itemAt(11)->widget());
    ASSERT_TRUE(compare && find);
    EXPECT_EQ(compare->text().toStdString(), "Compare labels");
    EXPECT_EQ(find->text().toStdString(), "Find unlabeled");
    auto* undoRow = l->itemAt(12)->layout();
    ASSERT_NE(undoRow, nullptr);
    ASSERT_EQ(undoRow->count(), 2);
    EXPECT_EQ(qobject_cast<QLabel*>(undoRow->itemAt(0)->widget())->text().toStdString(), "Undo steps");
    auto* steps = qobject_cast<QSpinBox*>(undoRow->itemAt(1)->widget());
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(steps->value(), 10);
    EXPECT_EQ(steps->minimum(), 10);
    EXPECT_EQ(steps->maximum(), 1000);
    auto* help = qobject_cast<QPushButton*>(l->itemAt(13)->widget());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text().toStdString(), "Keys and mouse");

    std::vector<std::string> mainButtons;
    // The search stops at direct children, because a deeper one could pick up buttons that belong
    // to nested widgets. The order of the names is checked too.
    for (QPushButton* b : app.window()->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        mainButtons.push_back(b->text().toStdString());
    EXPECT_EQ(mainButtons, (std::vector<std::string>{"Save labels", "Save current label", "Export\u2026", "Tools"}));
}

// There are no ids to tell which positions are empty here, so that has to come from the
// coordinates alone.
TEST_F(Window, ScanWithoutLabelsShowsEveryPointAsNone)
{
    openGrid(false);
    for (int k = 0; k < shownCount; ++k)
        EXPECT_EQ(classOf(k), none) << k;
}

// The brush picks on the screen and not by depth, so a dab on the front point takes both points at
// that place. Their two records share one history entry, and a single undo restores both.
TEST_F(Window, BrushPaintsTheCurrentClassAtEveryDepthAndUndoRestores)
{
    openGrid();
    chooseClass(roof);
    testsupport::Capture out(1);
    stroke(pixelOf(front));
    const std::string text = out.finish();
    EXPECT_NE(text.find("npts: 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("left mouse released!\n"), std::string::npos);
    EXPECT_EQ(classOf(front), roof);
    EXPECT_EQ(classOf(behind), roof) << "the point behind is painted as well";
    // The next column is more than 20 px away on the screen, so a radius of 10 px does not reach
    // it.
    EXPECT_EQ(classOf(front + 1), ground);
    ASSERT_EQ(app.history()->segs.size(), 1u);
    EXPECT_EQ(app.history()->segs.back().pts.size(), 2u);
    EXPECT_EQ(app.history()->segs.back().sel, app.tool());

    undo();
    EXPECT_EQ(classOf(front), ground);
    EXPECT_EQ(classOf(behind), ground);
    EXPECT_TRUE(app.history()->segs.empty());
    undo();  // empty history: nothing happens
    EXPECT_EQ(classOf(front), ground);
}

// Press, moves and release make one history entry, so one undo takes back all three points. The
// last move comes with no button down and must paint nothing.
TEST_F(Window, DraggingPaintsAlongThePathInOneStroke)
{
    openGrid();
    chooseClass(wall);
    press(pixelOf(0));
    moveTo(pixelOf(1));
    moveTo(pixelOf(2));
    release(pixelOf(2));
    moveTo(pixelOf(3));
    EXPECT_EQ(classOf(0), wall);
    EXPECT_EQ(classOf(1), wall);
    EXPECT_EQ(classOf(2), wall);
    EXPECT_EQ(classOf(3), ground) << "no painting after the release";
    ASSERT_EQ(app.history()->segs.size(), 1u);
    undo();
    for (int k : {0, 1, 2})
        EXPECT_EQ(classOf(k), ground) << k;
}

TEST_F(Window, ProtectedAndHiddenPointsAreRefusedAndNotRecorded)
{
    struct Case {
        const char* what;
        bool protect;
        bool hide;
    };
    const Case cases[] = {{"protected", true, false}, {"hidden", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openGrid();
        if (c.protect)
            protectClass(ground);
        chooseClass(roof);
        if (c.hide)
            app.setShown(front, false);
        const int wallPoint = 14;  // grid position 15, row 3
        ASSERT_EQ(classOf(wallPoint), wall);

        // Protected: points 11 and 6 are both ground, so this stroke records nothing, its empty
        // entry serves the next stroke, and the history holds 1. Hidden: only point 11 is masked,
        // point 6 behind it is still labelled, and the history holds 2.
        stroke(pixelOf(front));
        stroke(pixelOf(wallPoint));
        EXPECT_EQ(classOf(front), ground);
        EXPECT_EQ(classOf(wallPoint), roof);
        // A stroke that recorded nothing is taken over by the next one.
        ASSERT_EQ(app.history()->segs.size(), c.hide ? 2u : 1u);
        if (c.hide) {
            ASSERT_EQ(app.history()->segs.front().pts.size(), 1u) << "only the point behind is recorded";
            EXPECT_EQ(app.history()->segs.front().pts[0].idx, behind);
        }
        for (const seg& s : app.history()->segs)
            for (const pt_id& r : s.pts)
                EXPECT_NE(r.idx, front);

        undo();
        // The protected case has a single entry, so there this second undo meets an empty history
        // and must change nothing.
        undo();
        EXPECT_EQ(classOf(front), ground);
        EXPECT_EQ(classOf(wallPoint), wall);
        // The next case must start without this one's protection: with ground still protected, the
        // point behind would be refused too and the count of 2 would fail.
        app.close();
    }
}

// The class is chosen before the box is ticked, so getType shows whether the tick moved the
// current row. The two strokes then test both sides: a ground point is refused and a wall point is
// taken.
TEST_F(Window, TickingAClassBoxWhileLabellingProtectsItAndKeepsTheCurrentClass)
{
    openGrid();
    chooseClass(roof);
    protectClass(ground);
    EXPECT_EQ(app.labelList()->getType(), roof) << "the box must not make ground current";
    EXPECT_TRUE(app.labelList()->badType(ground));
    const int wallPoint = 14;
    stroke(pixelOf(0));
    stroke(pixelOf(wallPoint));
    EXPECT_EQ(classOf(0), ground) << "a protected point keeps its class";
    EXPECT_EQ(classOf(wallPoint), roof) << "the next stroke still labels with the current class";
}

// Protection guards the points that already have a class and does not close the class as a target.
// Point 0 is ground, which is not protected, so it may become wall.
TEST_F(Window, ProtectingTheCurrentClassStillLabelsOthersIntoIt)
{
    openGrid();
    chooseClass(wall);
    protectClass(wall);
    stroke(pixelOf(0));
    EXPECT_EQ(classOf(0), wall);
}

TEST_F(Window, PointBrushedTwiceInAStrokeReturnsToItsFirstClass)
{
    openGrid();
    chooseClass(roof);
    press(pixelOf(0));
    // One pixel is far less than the radius of 10 px, so the move takes point 0 a second time, now
    // with roof as its old class.
    moveTo(pixelOf(0) + QPoint(1, 0));
    release(pixelOf(0));
    ASSERT_EQ(app.history()->segs.size(), 1u);
    const seg_records& recs = app.history()->segs.back().pts;
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].old_type, ground);
    EXPECT_EQ(recs[1].old_type, roof);
    // The records hold ground and then roof, so they must be put back newest first. In the order
    // of recording, point 0 would end as roof.
    undo();
    EXPECT_EQ(classOf(0), ground);
}

TEST_F(Window, OnlyTheLastTenStrokesUndo)
{
    openGrid();
    chooseClass(roof);
    // Indices 6 and 11 are left out because a dab on either takes both points. Point 4 starts as
    // none, so the old classes are stored instead of being taken for ground.
    const int strokes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12};  // eleven single points
    std::vector<int> original;
    for (int k : strokes) {
        original.push_back(classOf(k));
        stroke(pixelOf(k));
    }
    for (int k : strokes)
        ASSERT_EQ(classOf(k), roof) << k;
    EXPECT_EQ(app.history()->segs.size(), 10u);
    // Ten undos use up the history and the eleventh finds it empty. The entry of strokes[0] was
    // dropped when the eleventh stroke came in, so the loop below starts at 1.
    for (int i = 0; i < 11; ++i)
        undo();
    EXPECT_EQ(classOf(0), roof) << "the first stroke can no longer be undone";
    for (int i = 1; i < 11; ++i)
        EXPECT_EQ(classOf(strokes[i]), original[i]) << strokes[i];
}

TEST_F(Window, CtrlZInTheMiddleOfAStrokeLetsTheStrokeGoOn)
{
    openGrid();
    chooseClass(roof);
    press(pixelOf(0));
    // Removes the entry the held stroke was filling. The next move has to begin a new entry, since
    // writing to the removed one would lose the points or worse.
    undo();
    EXPECT_TRUE(app.history()->segs.empty());
    moveTo(pixelOf(2));
    release(pixelOf(2));
    EXPECT_EQ(classOf(2), roof);
    ASSERT_EQ(app.history()->segs.size(), 1u);
    // The jump from point 0 to point 2 is painted along its path: 0, 1, 2
    // (the press took point 0 before the undo).
    ASSERT_EQ(app.history()->segs.back().pts.size(), 2u);
    undo();
    EXPECT_EQ(classOf(1), ground);
    EXPECT_EQ(classOf(2), ground);
}

// No plane has been set up, so there is nothing to judge a point by, and the ticked box alone must
// not stop the brush.
TEST_F(Window, PlanarCheckedWithoutAWrapperLabelsPlainly)
{
    openGrid();
    chooseClass(wall);
    app.planarBox()->setChecked(true);
    stroke(pixelOf(0));
    EXPECT_EQ(classOf(0), wall);
}

TEST_F(Window, ToolSwitchesKeepTheScanOnceAndTheHistory)
{
    openGrid();
    chooseClass(roof);
    stroke(pixelOf(0));
    stroke(pixelOf(2));
    ASSERT_EQ(app.history()->segs.size(), 2u);

    struct Case {
        const char* button;
        const char* line;
        SoType type;
        std::vector<std::string> settings;
        // Speaks of the tool being replaced and not of the one chosen. It holds for the first
        // three cases, which start with a brush in place, and not for the last, where a brush
        // replaces the keyboard tool.
        bool destroysBrush;
    };
    const std::vector<std::string> visibleOnly = {"QCheckBox:Visible only", "label:Depth", "QDoubleSpinBox"};
    const std::vector<std::string> brushSettings = {"label:Brush Size", "slider",      "label:10 px",
                                                    "QCheckBox:Visible only", "label:Depth", "QDoubleSpinBox"};
    // Each case starts from the tool the case before it left, so the order of these rows matters.
    // Rectangle follows Polygon with the same node type, so the type alone would not show that the
    // tool was changed; the pointer is compared as well.
    const Case cases[] = {
        {"Brush", "entering brush mode", brushSelect::getClassTypeId(), brushSettings, true},
        {"Brush", "entering brush mode", brushSelect::getClassTypeId(), brushSettings, true},
        {"Polygon", "entering polyon mode", SoPolySelection::getClassTypeId(), visibleOnly, true},
        {"Rectangle", "entering rect mode", SoPolySelection::getClassTypeId(), visibleOnly, false},
        {"Keyboard", "entering keyboard mode", SoKeySelect::getClassTypeId(), {}, false},
        {"Brush", "entering brush mode", brushSelect::getClassTypeId(), brushSettings, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        SoGroup* before = app.tool();
        testsupport::Capture out(1);
        clickTool(c.button);
        const std::string text = out.finish();
        std::string expected = std::string(c.line) + "\nIn replace\nIn planesel\nDone with replace\n";
        if (c.destroysBrush)
            expected += "DEST\n";
        expected += "Replaced\n";
        EXPECT_EQ(text, expected);
        EXPECT_NE(app.tool(), before);
        EXPECT_TRUE(app.tool()->isOfType(c.type));
        EXPECT_EQ(app.root()->getNumChildren(), 5);
        EXPECT_EQ(app.root()->getChild(1), app.tool());
        EXPECT_EQ(scanCopiesInGraph(), 1);
        // The scan has to be the tool's last child, however many children of its own the tool puts
        // before it.
        EXPECT_EQ(app.tool()->findChild(app.scanSeparator()), app.tool()->getNumChildren() - 1);
        EXPECT_EQ(settingsTexts(), c.settings);
        EXPECT_EQ(app.history()->segs.size(), 2u);
        // The cursor's radius is fed by a field of the brush, so the link has to go when the brush
        // goes and be made again for a new one.
        EXPECT_EQ(app.cursor()->rad.isConnected(), c.type == brushSelect::getClassTypeId());
    }
    // Both strokes were made with a brush that has since been replaced, so undoing them must work
    // without that tool in the graph.
    undo();
    undo();
    EXPECT_EQ(classOf(0), ground);
    EXPECT_EQ(classOf(2), ground);
}

// The slot is called directly, as the tool window has no radio button for it. The dragger takes
// child 0 and the scan comes after it.
TEST_F(Window, BoxSlotPutsADraggerInTheToolsPlace)
{
    openGrid();
    testsupport::Capture out(1);
    app.boxClicked();
    EXPECT_EQ(out.finish(), "entering box mode\nIn replace\nIn planesel\nDone with replace\nDEST\nReplaced\n");
    ASSERT_EQ(app.tool()->getNumChildren(), 2);
    EXPECT_EQ(app.tool()->getChild(1), app.scanSeparator());
    EXPECT_EQ(scanCopiesInGraph(), 1);
}

// While the handle is held, only the label follows the value; the brush waits for the release. A
// click on the track or a key has no held handle, so it must reach the brush at once. Each way
// prints one line.
TEST_F(Window, BrushSliderAppliesOnReleaseOfADragAndAtOnceOtherwise)
{
    openGrid();
    clickTool("Brush");
    ASSERT_NE(app.brushSlider(), nullptr);
    QSlider* slider = app.brushSlider();
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    auto* brush = static_cast<brushSelect*>(app.tool());
    EXPECT_EQ(slider->value(), 10) << "the slider starts at the new brush's radius";
    EXPECT_FLOAT_EQ(brush->rad.getValue(), 10.0f);
    EXPECT_FLOAT_EQ(app.cursor()->rad.getValue(), 10.0f);
    EXPECT_EQ(settingsTexts()[2], "label:10 px");

    // A drag: the value moves with the handle, the brush on release.
    {
        testsupport::Capture out(1);
        slider->setSliderDown(true);
        slider->setValue(60);
        EXPECT_FLOAT_EQ(brush->rad.getValue(), 10.0f) << "nothing changes while dragging";
        EXPECT_EQ(settingsTexts()[2], "label:60 px");
        slider->setSliderDown(false);  // releases: sliderReleased
        EXPECT_EQ(out.finish(), "brush pos: 60\n");
        EXPECT_FLOAT_EQ(brush->rad.getValue(), 60.0f);
        EXPECT_FLOAT_EQ(app.cursor()->rad.getValue(), 60.0f) << "the cursor follows the brush";
    }
    // A click on the track left of the handle: one page down, at once.
    {
        testsupport::Capture out(1);
        // Three pixels from the left end is well left of the handle at 60. The value reached is
        // read back from the slider, so the test does not depend on the size of a page.
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(3, slider->height() / 2));
        const int v = slider->value();
        EXPECT_LT(v, 60);
        EXPECT_EQ(out.finish(), "brush pos: " + std::to_string(v) + "\n");
        EXPECT_FLOAT_EQ(brush->rad.getValue(), float(v));
        EXPECT_FLOAT_EQ(app.cursor()->rad.getValue(), float(v));
    }
    // A key.
    {
        testsupport::Capture out(1);
        const int before = slider->value();
        QTest::keyClick(slider, Qt::Key_Right);
        EXPECT_EQ(out.finish(), "brush pos: " + std::to_string(before + 1) + "\n");
        EXPECT_FLOAT_EQ(brush->rad.getValue(), float(before + 1));
    }

    // A radius of 1.2 grid steps reaches the four neighbours of grid
    // position 13 (3, 2) but not its diagonal neighbours.
    const QPoint centre = pixelOf(12), right = pixelOf(13);
    const int step = right.x() - centre.x();
    // The factor 1.2 lies between 1, a straight neighbour, and about 1.41, a diagonal one. A step
    // of 50 px gives 50 * 6 / 5 = 60. The result must stay within the slider's 100, so 84 px is
    // the largest step that passes.
    ASSERT_GT(step, 20);
    ASSERT_LE(step * 6 / 5, 100);
    {
        testsupport::Capture quiet(1);
        app.brushSlider()->setValue(step * 6 / 5);
    }
    chooseClass(roof);
    stroke(centre);
    for (int k : {12, 11, 13, 7, 17})  // grid positions 13, 12, 14, 8 and 18
        EXPECT_EQ(classOf(k), roof) << k;
    // The other two diagonals cannot be used: position 19 is empty, and position 7 has been moved
    // to (2, 2), right beside the centre.
    for (int k : {16, 8, 10, 2})  // diagonal: 17 and 9; two steps: 11 and 3
        EXPECT_NE(classOf(k), roof) << k;
}

// Up adds one and Down takes one away, wrapping at the ends: 0, 17, 0, then Page Up stays at 0,
// then 1 and 2. Shown point 2 is grid position 3, so its line reads 3 0 1.
TEST_F(Window, KeyboardToolStepsAndLabelsWithShift)
{
    openGrid();
    clickTool("Keyboard");
    auto* tool = static_cast<SoKeySelect*>(app.tool());
    chooseClass(wall);

    testsupport::Capture out(1);
    key(Qt::Key_Down);
    EXPECT_EQ(tool->current, shownCount - 1) << "Down from point 0 wraps to the last point";
    key(Qt::Key_Up);
    EXPECT_EQ(tool->current, 0);
    key(Qt::Key_PageUp);
    EXPECT_EQ(tool->current, 0) << "fewer than 25 points: Page Up goes to point 0";
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(tool->current, 2);
    const std::string text = out.finish();
    EXPECT_NE(text.find("Point: 3 0 1 \n"), std::string::npos) << text;
    EXPECT_TRUE(app.history()->segs.empty());

    // Qt Test presses Shift before the arrow and lets it go after.
    QTest::keyClick(gl(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(tool->current, 3);
    EXPECT_EQ(classOf(2), wall) << "Shift labels the current point";
    EXPECT_EQ(classOf(3), wall) << "Shift+Up labels the point reached";
    EXPECT_EQ(classOf(5), ground);
    // The label from pressing Shift and the one from the arrow belong to one entry, so the single
    // undo below restores points 2 and 3 together.
    ASSERT_EQ(app.history()->segs.size(), 1u);
    EXPECT_EQ(app.history()->segs.back().sel, app.tool());
    EXPECT_EQ(tool->markerMaterial->ambientColor[0], app.material()->diffuseColor[wall]);

    undo();
    EXPECT_EQ(classOf(2), ground);
    EXPECT_EQ(classOf(3), ground);
}

TEST_F(Window, KeyboardToolSeesTheWindowsOwnKeysAndCtrlZUndoesOnce)
{
    openGrid();
    clickTool("Keyboard");
    auto* tool = static_cast<SoKeySelect*>(app.tool());
    chooseClass(wall);
    // Hidden first, so that finding it visible later shows that T did its work in the window.
    app.toolWindow()->hide();
    const auto pointLines = [](const std::string& text) {
        std::size_t n = 0;
        // Going on from one past the last find keeps the loop from finding the same line for ever.
        for (std::size_t at = text.find("Point: "); at != std::string::npos; at = text.find("Point: ", at + 1))
            ++n;
        return n;
    };

    // T and F1 do their window work and the tool still hears them.
    for (Qt::Key k : {Qt::Key_T, Qt::Key_F1}) {
        SCOPED_TRACE(k == Qt::Key_T ? "T" : "F1");
        testsupport::Capture out(1);
        key(k);
        EXPECT_EQ(pointLines(out.finish()), 2u) << "a line for the press and one for the release";
    }
    EXPECT_TRUE(app.toolWindow()->isVisible());
    auto* sheet = app.toolWindow()->findChild<QWidget*>("keysAndMouse");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    sheet->hide();

    // Shift+F1 and Shift+T label like Shift with any other key: two strokes.
    testsupport::Capture quiet(1);
    // Up goes to point 1, which Shift with F1 labels, and the next Up to point 2, which Shift with
    // T labels. F1 and T do not move the current point, so it ends at 2.
    key(Qt::Key_Up);
    QTest::keyClick(gl(), Qt::Key_F1, Qt::ShiftModifier);
    key(Qt::Key_Up);
    QTest::keyClick(gl(), Qt::Key_T, Qt::ShiftModifier);
    EXPECT_EQ(tool->current, 2);
    EXPECT_EQ(classOf(1), wall);
    EXPECT_EQ(classOf(2), wall);
    ASSERT_EQ(app.history()->segs.size(), 2u);

    // One Ctrl+Z, through the window and the scene, takes back one stroke.
    testsupport::Capture out(1);
    // Window and tool both receive this key. If each of them undid a stroke, point 1 would be
    // ground again and the history empty.
    undo();
    EXPECT_GE(pointLines(out.finish()), 1u) << "the tool hears Ctrl+Z as well";
    EXPECT_EQ(classOf(2), ground);
    EXPECT_EQ(classOf(1), wall) << "only the newest stroke is taken back";
    EXPECT_EQ(app.history()->segs.size(), 1u);
}

TEST_F(Window, RectangleLassoLabelsThePointsInside)
{
    openGrid();
    clickTool("Rectangle");
    chooseClass(roof);
    // Around shown point 0 only: row 0, x up to 1.5 (grid position 1 is empty).
    const QPoint a = pixelOf({-0.5f, -0.5f, 1.0f});
    const QPoint b = pixelOf({1.5f, 0.5f, 1.0f});
    press(a);
    moveTo((a + b) / 2);
    moveTo(b);
    release(b);
    QApplication::processEvents();
    EXPECT_EQ(classOf(0), roof);
    EXPECT_EQ(classOf(1), ground);
    // Point 5 is grid position 6, at (1, 1): inside the rectangle in x but outside in y. Point 1,
    // at (2, 0), is inside in y but outside in x.
    EXPECT_EQ(classOf(5), ground);
    ASSERT_EQ(app.history()->segs.size(), 1u);
    undo();
    EXPECT_EQ(classOf(0), ground);
}

// A double click whose second click lands a pixel or two off the first
// (|dx| + |dy| up to 2) closes the polygon; three pixels off it is one more
// corner, and a click again on that corner closes it.
TEST_F(Window, PolygonClosesOnAShakyDoubleClick)
{
    openGrid();
    clickTool("Polygon");
    chooseClass(roof);
    const std::vector<QPoint> corners = {pixelOf({-0.5f, -0.5f, 1.0f}), pixelOf({1.5f, -0.5f, 1.0f}),
                                         pixelOf({1.5f, 0.5f, 1.0f}), pixelOf({-0.5f, 0.5f, 1.0f})};
    const auto clickCorners = [&] {
        for (const QPoint& c : corners) {
            moveTo(c);
            stroke(c);
        }
    };
    testsupport::Capture quiet(1);
    clickCorners();
    // 1 + 1 = 2 is still within the limit, so this counts as a second click on the last corner.
    stroke(corners.back() + QPoint(1, 1));
    QApplication::processEvents();
    EXPECT_EQ(classOf(0), roof) << "closed two pixels off";
    EXPECT_EQ(classOf(5), ground);
    undo();
    ASSERT_EQ(classOf(0), ground);

    clickCorners();
    // 2 + 1 = 3 is past the limit, so the click adds a fifth corner. It lies so near the fourth
    // that the polygon, once closed, still holds point 0.
    const QPoint off = corners.back() + QPoint(2, 1);
    stroke(off);
    QApplication::processEvents();
    EXPECT_EQ(classOf(0), ground) << "three pixels off: still open";
    stroke(off);
    QApplication::processEvents();
    EXPECT_EQ(classOf(0), roof);
}

TEST_F(Window, PenLassoLabelsWhatItEncircles)
{
    openGrid();
    testsupport::Capture out(1);
    clickTool("Lasso");
    const std::string text = out.finish();
    // With a start of 0, rfind can match only at the beginning, so this asks that the text starts
    // with these lines and leaves the rest open.
    EXPECT_EQ(text.rfind("entering lasso mode\nusing this sopenselection\nIn replace\n", 0), 0u) << text;
    chooseClass(roof);
    // A loop around shown point 0 at (0, 0), closed by crossing its first side.
    const std::array<float, 3> corners[] = {
        {-0.4f, -0.4f, 1}, {0.4f, -0.4f, 1}, {0.4f, 0.4f, 1}, {-0.4f, 0.4f, 1}, {-0.2f, -0.6f, 1}};
    QTest::mouseClick(gl(), Qt::LeftButton, Qt::NoModifier, pixelOf(corners[0]));
    // The last leg runs from (-0.4, 0.4) to (-0.2, -0.6) and meets the first side, y = -0.4, at x
    // = -0.24. That is between the side's ends at -0.4 and 0.4, so the loop closes around (0, 0).
    for (const auto& c : corners)
        moveTo(pixelOf(c));
    // Coin's button 2 is Qt's right button.
    press(pixelOf(corners[4]), Qt::RightButton);
    release(pixelOf(corners[4]), Qt::RightButton);
    EXPECT_EQ(classOf(0), roof);
    EXPECT_EQ(classOf(1), ground);
    // Point 4 is grid position 5, which its unknown id made none from the start. It would be roof
    // if the loop had reached it.
    EXPECT_EQ(classOf(4), none);
    ASSERT_EQ(app.history()->segs.size(), 1u);
    EXPECT_EQ(app.history()->segs.back().sel, app.tool());
    undo();
    EXPECT_EQ(classOf(0), ground);
}

TEST_F(Window, RenderingShowsClassColoursAndHidesMaskedPoints)
{
    openGrid();
    const testsupport::Rgb groundRgb{10, 200, 30}, roofRgb{20, 40, 250};
    // Neighbours on row 0, at x = 3 and x = 4, both ground. One is relabelled and the other
    // hidden, so one later frame shows both effects.
    const QPoint p = pixelOf(2), q = pixelOf(3);

    testsupport::Frame before = testsupport::grabFrame(app.viewer());
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(colourNear(before, p, groundRgb));
    EXPECT_TRUE(colourNear(before, q, groundRgb));

    chooseClass(roof);
    stroke(p);
    app.setShown(3, false);
    testsupport::Frame after = testsupport::grabFrame(app.viewer());
    EXPECT_TRUE(colourNear(after, p, roofRgb)) << "the relabelled point changes colour";
    EXPECT_FALSE(colourNear(after, p, groundRgb));
    EXPECT_FALSE(colourNear(after, q, groundRgb)) << "the hidden point is not drawn";
}

// Uses scans whose points all lie at the origin, which the window takes for empty grid positions.
class EmptyScan : public WindowTest {};

TEST_F(EmptyScan, OpensWithNoPointsAndToolsDoNothingHarmful)
{
    const std::string path = dir.file("empty.ptx");
    writeScan(path, 2, 2, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    testsupport::Capture out(1);
    open(path);
    EXPECT_NE(out.finish().find("Showing 0 pts\n"), std::string::npos);
    EXPECT_EQ(app.pointSet()->coordIndex.getNum(), 0);
    // The colours belong to the classes and not to the scan, so the table is whole even when no
    // point is shown.
    EXPECT_EQ(app.material()->diffuseColor.getNum(), 5);

    const QPoint centre(gl()->width() / 2, gl()->height() / 2);
    stroke(centre);
    undo();
    clickTool("Keyboard");
    testsupport::Capture keys(1);
    key(Qt::Key_Up);
    key(Qt::Key_PageDown);
    QTest::keyClick(gl(), Qt::Key_Shift, Qt::ShiftModifier);
    stroke(centre);
    // With points, the keyboard tool prints a line for the point it is on. Here there is none to
    // report, so neither the keys nor the click may print.
    EXPECT_EQ(keys.finish(), "");
    clickTool("Polygon");
    press(centre);
    moveTo(centre + QPoint(30, 0));
    moveTo(centre + QPoint(30, 30));
    release(centre + QPoint(30, 30));
    clickTool("Brush");
    stroke(centre);
    // The tool changes must hand on the one scan separator even when it is empty, without adding a
    // second.
    EXPECT_EQ(scanCopiesInGraph(), 1);
}

// After the first line come 2 x 3 = 6 lines, though no point is shown. Leaving out empty positions
// would break the match between the lines of the file and the positions of the grid.
TEST_F(EmptyScan, SavedLabelsHoldALinePerGridPosition)
{
    const std::string path = dir.file("empty.ptx");
    writeScan(path, 2, 3, std::vector<Xyz>(6, {0, 0, 0}));
    open(path);
    const std::string saved = dir.file("empty.lbl");
    // The answer has to be queued before the click, as the file dialog asks for it while the click
    // is being handled.
    dialogs.answers << QString::fromStdString(saved);
    clickButton(app.window(), "Save labels");
    EXPECT_EQ(testsupport::readFile(saved), "0\n-20 0\n-20 0\n-20 0\n-20 0\n-20 0\n-20 0\n");
}

}  // namespace
