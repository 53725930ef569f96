// The window works like an editor: redo after undo, the undo depth and the
// cap on the undo records, class and tool keys wherever the focus is, and a
// "Keys and mouse" sheet made from the key table.
#include "tests/app/windowfixture.h"

#include "app/editstate.h"
#include "app/keyrouter.h"
#include "app/statusline.h"
#include "labelling/seg_hist.h"
#include "nodes/SoIndexedNew.h"
#include "panels/classrowdelegate.h"
#include "panels/cmptable.h"
#include "panels/typelist.h"
#include "planar/SoBaseSelection.h"
#include "planar/growselect.h"
#include "planar/planeselect.h"
#include "planar/regiongrow.h"
#include "select/SoKeySelect.h"
#include "select/SoPenSelection.h"
#include "select/SoPolySelection.h"
#include "select/brushselect.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSlider>
#include <QListWidget>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <set>
#include <sstream>

using namespace wintest;

namespace {

// A 10 x 10 grid, x = column, y = row, z = 1; the left half ground, the
// right half unlabelled.
constexpr int side = 10;

class Editor : public WindowTest {
protected:
    // withLabels false: the scan alone (its label file is written all the same).
    void openGrid(bool withLabels = true)
    {
        scanPath = dir.file("grid.ptx");
        labelPath = dir.file("grid.lbl");
        writeHalfGround(scanPath, labelPath, side);
        testsupport::Capture quiet(1);
        open(scanPath, withLabels ? labelPath : "");
        // Grow's normals are computed in the background once the scan is
        // shown, and their notice takes the status row when they are ready:
        // let it come before the test's own messages.
        ASSERT_TRUE(waitFor([&] { return app.growReady(); }));
        QApplication::processEvents();
    }
    QString inDir(const char* name) const { return QDir(QString::fromStdString(dir.path())).absoluteFilePath(name); }
    // The ids a label file holds, one per grid position.
    std::vector<int> idsIn(const QString& path) const
    {
        std::istringstream text(testsupport::readFile(path.toStdString()));
        std::string header;
        std::getline(text, header);
        std::vector<int> ids;
        int id, zero;
        while (text >> id >> zero)
            ids.push_back(id);
        return ids;
    }
    // The ids the window shows, as a label file holds them.
    std::vector<int> idsShown() const
    {
        const int ids[] = {1, 2, 3, -20};
        std::vector<int> out;
        for (int k = 0; k < side * side; ++k)
            out.push_back(ids[classOf(k)]);
        return out;
    }
    void ctrlS(QWidget* where) { QTest::keyClick(where, Qt::Key_S, Qt::ControlModifier); }
    void strokeAt(int idx)
    {
        testsupport::Capture quiet(1);
        stroke(pixelOf(idx));
        QApplication::processEvents();
    }
    std::vector<int> classes() const
    {
        std::vector<int> c;
        for (int k = 0; k < side * side; ++k)
            c.push_back(classOf(k));
        return c;
    }
    // The newest stroke's points, each once.
    std::set<int> newestPoints() const
    {
        std::set<int> points;
        for (const pt_id& r : app.history()->segs.back().pts)
            points.insert(r.idx);
        return points;
    }
    std::string message() const { return app.status()->message().toStdString(); }
    void redo() { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

    std::string scanPath, labelPath;
};

std::string points(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " point" : " points");
}

TEST_F(Editor, RedoAppliesWhatUndoTookBackByEitherKeyWhereverTheFocusIs)
{
    openGrid();
    chooseClass(wall);
    const std::vector<int> start = classes();
    std::vector<std::vector<int>> after;
    std::vector<std::size_t> sizes;
    for (int k : {0, side, 2 * side}) {
        strokeAt(k);
        after.push_back(classes());
        sizes.push_back(newestPoints().size());
    }

    undo();
    EXPECT_EQ(message(), "Undid a stroke of " + points(sizes[2]) + " (2 more can be undone)");
    undo();
    EXPECT_EQ(message(), "Undid a stroke of " + points(sizes[1]) + " (1 more can be undone)");
    EXPECT_EQ(classes(), after[0]);

    redo();
    EXPECT_EQ(classes(), after[1]);
    EXPECT_EQ(message(), "Redid a stroke of " + points(sizes[1]) + " (1 more can be redone)");
    // Ctrl+Y, with the focus in the tool window's label list.
    QTest::keyClick(app.labelList()->list->viewport(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(classes(), after[2]);
    EXPECT_EQ(message(), "Redid a stroke of " + points(sizes[2]) + " (0 more can be redone)");
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(message(), "Nothing to redo");
    EXPECT_EQ(classes(), after[2]);
    EXPECT_EQ(app.history()->segs.size(), 3u);

    for (int i = 0; i < 3; ++i)
        undo();
    undo();
    EXPECT_EQ(message(), "Nothing more to undo");
    EXPECT_EQ(classes(), start);
    // Ctrl+Shift+Z in the viewer: the scene's own Ctrl+Z callback does not
    // undo what was just redone.
    gl()->setFocus();
    redo();
    EXPECT_EQ(classes(), after[0]);
    EXPECT_EQ(app.history()->segs.size(), 1u);
}

TEST_F(Editor, ANewStrokeClearsWhatCouldBeRedone)
{
    openGrid();
    chooseClass(roof);
    strokeAt(0);
    strokeAt(side);
    undo();
    const int redoable = side;
    EXPECT_EQ(classOf(redoable), ground);
    strokeAt(3 * side);
    redo();
    EXPECT_EQ(message(), "Nothing to redo");
    EXPECT_EQ(classOf(redoable), ground);
    EXPECT_EQ(classOf(3 * side), roof);

    // A click beside the points records nothing and clears nothing.
    undo();
    {
        testsupport::Capture quiet(1);
        stroke(QPoint(2, 2));
    }
    redo();
    EXPECT_EQ(classOf(3 * side), roof);
}

// Ctrl+Z with the button still down takes back what the drag painted so far;
// what it paints after that is a stroke of its own, and the next Ctrl+Z
// takes back only that, not the stroke before the drag.
TEST_F(Editor, AnUndoDuringADragLeavesTheStrokeBeforeItAlone)
{
    openGrid();
    chooseClass(roof);
    strokeAt(0);
    ASSERT_EQ(classOf(0), roof);

    chooseClass(wall);
    const int row = 2 * side;
    {
        testsupport::Capture quiet(1);
        press(pixelOf(row));
        moveTo(pixelOf(row + 1));
        QApplication::processEvents();
        ASSERT_EQ(classOf(row + 1), wall);
        undo();
        EXPECT_EQ(classOf(row), ground);
        EXPECT_EQ(classOf(row + 1), ground);
        moveTo(pixelOf(row + 3));
        moveTo(pixelOf(row + 6));
        release(pixelOf(row + 6));
        QApplication::processEvents();
    }
    ASSERT_EQ(classOf(row + 3), wall);
    ASSERT_EQ(classOf(row + 6), wall);
    const std::set<int> after = newestPoints();
    EXPECT_EQ(after.count(0), 0u);

    undo();
    EXPECT_EQ(message(), "Undid a stroke of " + points(after.size()) + " (1 more can be undone)");
    EXPECT_EQ(classOf(row + 3), ground);
    EXPECT_EQ(classOf(row + 6), none);
    EXPECT_EQ(classOf(0), roof);
    undo();
    EXPECT_EQ(classOf(0), ground);
}

// "(1 more can be undone)" is untrue once a new stroke is made: the undo and
// redo texts go then; the other messages (a save's) stay.
TEST_F(Editor, AnUndoOrRedoTextGoesWhenANewStrokeMakesItUntrue)
{
    openGrid();
    chooseClass(wall);
    strokeAt(0);
    strokeAt(side);
    undo();
    ASSERT_EQ(message().rfind("Undid a stroke of ", 0), 0u) << message();
    strokeAt(2 * side);
    EXPECT_EQ(message(), "") << "no longer true";

    undo();
    redo();
    ASSERT_EQ(message().rfind("Redid a stroke of ", 0), 0u) << message();
    strokeAt(3 * side);
    EXPECT_EQ(message(), "");

    const QString file = inDir("kept.lbl");
    dialogs.answers << file;
    ctrlS(gl());
    const std::string saved = message();
    ASSERT_EQ(saved.rfind("Saved the labels of ", 0), 0u) << saved;
    strokeAt(4 * side);
    EXPECT_EQ(message(), saved);
}

TEST_F(Editor, RedoRefusesPointsOfAClassProtectedSince)
{
    openGrid();
    chooseClass(wall);
    // A brush over the border between the ground half and the unlabelled one.
    app.setBrushSize(60);
    const int border = 4 * side + side / 2;
    strokeAt(border);
    const std::set<int> stroked = newestPoints();
    std::size_t wasGround = 0;
    undo();
    for (int k : stroked)
        wasGround += classOf(k) == ground;
    ASSERT_GT(wasGround, 0u);
    ASSERT_LT(wasGround, stroked.size());

    protectClass(ground);
    redo();
    for (int k : stroked)
        EXPECT_EQ(classOf(k), k % side < side / 2 ? ground : wall) << k;
    EXPECT_EQ(message(), "Redid a stroke of " + points(stroked.size()) + ", " + std::to_string(wasGround) +
                             " of them refused: their class is protected or they are hidden now (0 more can be redone)");
    for (const pt_id& r : app.history()->segs.back().pts)
        EXPECT_NE(classOf(r.idx), ground) << "the refused are not recorded";
    undo();
    for (int k : stroked)
        EXPECT_EQ(classOf(k), k % side < side / 2 ? ground : none) << k;
}

TEST_F(Editor, UndoStepsAreSetRememberedAndSayWhatTheyDrop)
{
    openGrid();
    QSpinBox* steps = app.undoStepsBox();
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(steps->value(), 10);
    steps->setValue(15);
    EXPECT_EQ(message(), "Ctrl+Z can take back the last 15 strokes");
    chooseClass(roof);
    for (int k = 0; k < 16; ++k)
        strokeAt(k);
    int undone = 0;
    for (int i = 0; i < 17; ++i) {
        undo();
        undone += app.status()->message().startsWith("Undid");
    }
    EXPECT_EQ(undone, 15);
    EXPECT_EQ(classOf(0), roof) << "the first of sixteen strokes stays";
    EXPECT_EQ(message(), "Nothing more to undo: older strokes are no longer kept (\"Undo steps\" in the tool "
                         "window keeps more)");

    // Kept for the next window.
    app.close();
    openGrid();
    EXPECT_EQ(app.undoStepsBox()->value(), 15);
    chooseClass(roof);
    for (int k = 0; k < 15; ++k)
        strokeAt(k);
    app.undoStepsBox()->setValue(10);
    EXPECT_EQ(message(), "Undo keeps the last 10 strokes: the oldest 5 strokes can no longer be undone");
    EXPECT_EQ(app.history()->segs.size(), 10u);
}

TEST_F(Editor, TheUndoRecordsCapDropsTheOldestStrokesAndSaysSo)
{
    openGrid();
    chooseClass(roof);
    strokeAt(0);
    const std::size_t one = app.history()->bytes();
    app.setHistoryCap(2 * one + one / 2);
    for (int k : {1, 2})
        strokeAt(k);
    EXPECT_EQ(app.history()->segs.size(), 2u);
    EXPECT_EQ(message().rfind("The undo records reached ", 0), 0u) << message();
    EXPECT_NE(message().find("the oldest stroke can no longer be undone"), std::string::npos) << message();
    undo();
    undo();
    undo();
    EXPECT_EQ(message(), "Nothing more to undo");
    EXPECT_EQ(classOf(0), roof);
    EXPECT_EQ(classOf(1), ground);
}

TEST_F(Editor, CtrlSAsksTheFirstTimeThenWritesThereUnasked)
{
    openGrid(false);
    chooseClass(roof);
    strokeAt(0);
    ctrlS(gl());
    ASSERT_EQ(dialogs.captions, QStringList{"Save labels"}) << "no file yet: asked";
    EXPECT_EQ(dialogs.starts.back(), inDir("grid.ptx.lbl")) << "beside the scan, under its name";
    ASSERT_FALSE(dialogs.filterLists.empty());
    EXPECT_EQ(dialogs.filterLists.back(), (QStringList{"Label files (*.lbl)", "All files (*)"}));
    EXPECT_TRUE(app.window()->windowTitle().startsWith("*")) << "cancelled: still unsaved";

    const QString first = inDir("first.lbl");
    dialogs.answers << first;
    ctrlS(gl());
    EXPECT_EQ(idsIn(first), idsShown());
    EXPECT_FALSE(app.window()->windowTitle().startsWith("*"));
    EXPECT_EQ(message(), "Saved the labels of 100 points to " + first.toStdString());

    // Again, with the focus in the tool window: no question, the same file.
    strokeAt(side);
    ctrlS(app.labelList()->list->viewport());
    EXPECT_EQ(dialogs.captions.size(), 2);
    EXPECT_EQ(idsIn(first), idsShown());
    EXPECT_EQ(idsIn(first)[side], 3) << "the second stroke is in it";
    // "Save labels" asks all the same, starting on that file.
    clickButton(app.window(), "Save labels");
    EXPECT_EQ(dialogs.starts.back(), first);
}

// Ctrl+S with the button still down writes what is painted so far; what the
// drag paints after it is not in the file, and the title and the close
// question say so.
TEST_F(Editor, WhatADragPaintsAfterACtrlSInItIsUnsaved)
{
    openGrid(false);
    const QString file = inDir("mid.lbl");
    dialogs.answers << file;
    chooseClass(roof);
    const int row = 2 * side;
    {
        testsupport::Capture quiet(1);
        press(pixelOf(row));
        moveTo(pixelOf(row + 1));
        QApplication::processEvents();
        ctrlS(gl());
        ASSERT_EQ(idsIn(file)[row + 1], 3);
        EXPECT_FALSE(app.window()->windowTitle().startsWith("*"));
        moveTo(pixelOf(row + 6));
        release(pixelOf(row + 6));
        QApplication::processEvents();
    }
    ASSERT_EQ(classOf(row + 6), roof);
    EXPECT_EQ(idsIn(file)[row + 6], -20);
    EXPECT_TRUE(app.editState()->unsaved());
    EXPECT_TRUE(app.window()->windowTitle().startsWith("*")) << "the points painted after the save are not in the file";
}

// A question that comes up during a drag (the first Ctrl+S asks for a file)
// takes the button's release: the drag ends there, and the mouse moving on
// over the viewer without a button paints nothing.
TEST_F(Editor, AQuestionDuringADragEndsIt)
{
    openGrid();
    chooseClass(roof);
    const int row = 2 * side;
    {
        testsupport::Capture quiet(1);
        press(pixelOf(row));
        moveTo(pixelOf(row + 1));
        QApplication::processEvents();
        ASSERT_EQ(classOf(row + 1), roof);
        QDialog question(app.window());
        question.setModal(true);
        QTimer::singleShot(50, &question, &QDialog::accept);
        question.exec();
        const QPoint on = pixelOf(row + 6);
        QMouseEvent moved(QEvent::MouseMove, on, gl()->mapToGlobal(on), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(gl(), &moved);
        QApplication::processEvents();
    }
    EXPECT_EQ(classOf(row + 6), none) << "painted with no button held";
    EXPECT_EQ(classOf(row + 1), roof);
    undo();
    EXPECT_EQ(classOf(row + 1), ground) << "the drag up to the question is one stroke";
}

TEST_F(Editor, CtrlSWritesTheLabelFileTheScanWasOpenedWith)
{
    openGrid();
    chooseClass(wall);
    strokeAt(side - 1);
    ctrlS(gl());
    EXPECT_TRUE(dialogs.captions.isEmpty());
    EXPECT_EQ(idsIn(QString::fromStdString(labelPath)), idsShown());
    EXPECT_EQ(idsIn(QString::fromStdString(labelPath))[side - 1], 2);
    EXPECT_FALSE(app.window()->windowTitle().startsWith("*"));

    // "Save current label" starts on a name of the class, and says what it wrote.
    chooseClass(wall);
    const QString only = inDir("only-wall.lbl");
    dialogs.answers << only;
    clickButton(app.window(), "Save current label");
    EXPECT_EQ(dialogs.starts.back(), inDir("grid.ptx.wall.lbl"));
    EXPECT_EQ(dialogs.filterLists.back().front().toStdString(), "Label files (*.lbl)");
    EXPECT_EQ(message(), "Saved " + points(app.count(wall)) + " of class wall to " + only.toStdString());
    // Ctrl+S still writes the whole labelling to the file opened with.
    strokeAt(side - 2);
    ctrlS(gl());
    EXPECT_EQ(idsIn(QString::fromStdString(labelPath)), idsShown());
}

TEST_F(Editor, EachToolKeepsItsSettingsAcrossSwitchesAndTheRun)
{
    openGrid();
    EXPECT_EQ(app.brushSlider()->value(), 10) << "the first brush's settings show";
    testsupport::Capture quiet(1);
    app.brushSlider()->setValue(30);
    clickTool("Polygon");
    clickTool("Brush");
    EXPECT_EQ(app.brushSlider()->value(), 30);

    clickButton(app.toolWindow(), "Planar");
    clickTool("Brush");
    app.distanceBox()->setValue(0.5);
    clickButton(app.toolWindow(), "Invert");
    clickTool("Lasso");
    ASSERT_NE(app.distanceBox(), nullptr);
    EXPECT_DOUBLE_EQ(app.distanceBox()->value(), 0.5);
    EXPECT_TRUE(app.invertBox()->isChecked());
    EXPECT_FLOAT_EQ(app.planarWrapper()->selector->dist.getValue(), 0.5f);
    EXPECT_TRUE(app.planarWrapper()->selector->invert);
    clickButton(app.toolWindow(), "Planar");

    clickTool("Grow");
    auto* step = app.settingsBox()->findChild<QDoubleSpinBox*>("growMaxStep");
    auto* angle = app.settingsBox()->findChild<QDoubleSpinBox*>("growMaxAngle");
    auto* follow = app.settingsBox()->findChild<QCheckBox*>("growFollowCurves");
    ASSERT_TRUE(step && angle && follow);
    EXPECT_EQ(step->suffix().toStdString(), " \u00d7 spacing") << "\"Max step\" says its unit";
    EXPECT_EQ(angle->suffix().toStdString(), "\u00b0");
    step->setValue(5);
    angle->setValue(20);
    follow->setChecked(true);
    clickTool("Brush");
    clickTool("Grow");
    step = app.settingsBox()->findChild<QDoubleSpinBox*>("growMaxStep");
    EXPECT_DOUBLE_EQ(step->value(), 5);
    EXPECT_DOUBLE_EQ(app.growSettings().maxAngle, 20);

    // The next run: the preferences, not the plane's side.
    app.close();
    openGrid();
    EXPECT_EQ(app.brushSlider()->value(), 30);
    EXPECT_EQ(app.brushSize(), 30);
    EXPECT_DOUBLE_EQ(app.growSettings().maxStep, 5);
    EXPECT_DOUBLE_EQ(app.growSettings().maxAngle, 20);
    EXPECT_TRUE(app.growSettings().followCurves);
    clickButton(app.toolWindow(), "Planar");
    clickTool("Brush");
    EXPECT_DOUBLE_EQ(app.distanceBox()->value(), 0.5);
    EXPECT_FALSE(app.invertBox()->isChecked());
    EXPECT_FLOAT_EQ(app.planarWrapper()->selector->dist.getValue(), 0.5f);
}

TEST_F(Editor, TheStatusRowFollowsTheSettingsItReports)
{
    openGrid();
    testsupport::Capture quiet(1);
    clickButton(app.toolWindow(), "Planar");
    clickTool("Polygon");
    lasso({pixelOf({-0.5f, -0.5f, 1}), pixelOf({4.5f, -0.5f, 1}), pixelOf({4.5f, 4.5f, 1}),
           pixelOf({-0.5f, 4.5f, 1})});
    ASSERT_TRUE(app.planarWrapper()->hasPlane());
    EXPECT_EQ(message(), "plane fitted \u2014 max distance 0.1");
    app.distanceBox()->setValue(0.25);
    EXPECT_EQ(message(), "plane fitted \u2014 max distance 0.25");
    clickButton(app.toolWindow(), "Invert");
    EXPECT_EQ(message(), "plane fitted \u2014 max distance 0.25, inverted: the points beyond it are labelled");
    clickButton(app.toolWindow(), "Invert");
    EXPECT_EQ(message(), "plane fitted \u2014 max distance 0.25");
}

// Where the keys are pressed: each window of the program, and a few widgets in it.
struct FocusPlace {
    const char* what;
    std::function<QWidget*(App&)> widget;
};

std::vector<FocusPlace> focusPlaces()
{
    return {
        {"viewer", [](App& a) { return a.gl(); }},
        {"main window", [](App& a) { return a.window(); }},
        {"tool window", [](App& a) { return a.toolWindow(); }},
        {"label list", [](App& a) { return a.labelList()->list->viewport(); }},
        {"a tool button",
         [](App& a) {
             for (QAbstractButton* b : a.toolWindow()->findChildren<QAbstractButton*>())
                 if (b->text() == "Lasso")
                     return static_cast<QWidget*>(b);
             return static_cast<QWidget*>(nullptr);
         }},
        {"comparison table", [](App& a) { return static_cast<QWidget*>(a.comparisons().back().data()); }},
        {"keys sheet",
         [](App& a) { return static_cast<QWidget*>(a.toolWindow()->findChild<QDialog*>("keysAndMouse")); }},
    };
}

TEST_F(Editor, ClassAndToolKeysWorkWhereverTheFocusIs)
{
    openGrid();
    // The comparison table's window and the sheet are open.
    dialogs.answers << QString::fromStdString(labelPath);
    clickButton(app.toolWindow(), "Compare labels");
    ASSERT_EQ(app.comparisons().size(), 1u);
    key(Qt::Key_F1);
    ASSERT_NE(app.toolWindow()->findChild<QDialog*>("keysAndMouse"), nullptr);

    struct ToolKey {
        Qt::Key key;
        SoType type;
    };
    const ToolKey toolKeys[] = {
        {Qt::Key_P, SoPolySelection::getClassTypeId()}, {Qt::Key_R, SoPolySelection::getClassTypeId()},
        {Qt::Key_L, SoPenSelection::getClassTypeId()},  {Qt::Key_K, SoKeySelect::getClassTypeId()},
        {Qt::Key_G, growSelect::getClassTypeId()},      {Qt::Key_B, brushSelect::getClassTypeId()},
    };
    const char* names[] = {"ground", "wall", "roof", "none"};
    for (const FocusPlace& place : focusPlaces()) {
        SCOPED_TRACE(place.what);
        QWidget* w = place.widget(app);
        ASSERT_NE(w, nullptr);
        for (int cls : {wall, none, roof, ground}) {
            QTest::keyClick(w, static_cast<Qt::Key>(Qt::Key_1 + cls));
            EXPECT_EQ(app.labelList()->getType(), cls);
            EXPECT_EQ(app.status()->classText().toStdString().rfind(std::string("Class: ") + names[cls], 0), 0u)
                << app.status()->classText().toStdString();
        }
        for (const ToolKey& t : toolKeys) {
            SoGroup* before = app.tool();
            testsupport::Capture quiet(1);
            QTest::keyClick(w, t.key);
            EXPECT_NE(app.tool(), before) << QKeySequence(t.key).toString().toStdString();
            EXPECT_TRUE(app.tool()->isOfType(t.type)) << QKeySequence(t.key).toString().toStdString();
        }
    }
    // The tool's button shows the tool chosen by its key.
    for (QAbstractButton* b : app.toolWindow()->findChildren<QAbstractButton*>())
        if (b->text() == "Brush") {
            EXPECT_TRUE(b->isChecked());
            EXPECT_EQ(b->toolTip().toStdString(), "Brush (B)");
        }
    // Each keyed row of the label list shows its key.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(app.labelList()->list->item(i)->data(ClassRowDelegate::KeyRole).toString().toStdString(),
                  std::to_string(i + 1));
}

TEST_F(Editor, ASpinBoxTypesItsOwnDigitsAndLetters)
{
    openGrid();
    clickButton(app.toolWindow(), "Planar");
    {
        testsupport::Capture quiet(1);
        clickTool("Brush");
    }
    QDoubleSpinBox* distance = app.distanceBox();
    ASSERT_NE(distance, nullptr);
    distance->setFocus();
    distance->selectAll();
    testsupport::Capture quiet(1);
    QTest::keyClicks(distance, "2");
    QTest::keyClick(distance, Qt::Key_B);
    QTest::keyClick(distance, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(distance->value(), 2.0);
    EXPECT_EQ(app.labelList()->getType(), none) << "no class chosen";
    // Ctrl with a key is the program's all the same.
    ASSERT_NE(message(), "Nothing more to undo");
    QTest::keyClick(distance, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(message(), "Nothing more to undo");
}

TEST_F(Editor, TheKeyboardToolStillHearsEveryKey)
{
    openGrid();
    {
        testsupport::Capture quiet(1);
        clickTool("Keyboard");
    }
    gl()->setFocus();
    // The "Point: " lines of keys the program does not use and of a class
    // key or Ctrl+Y are the same.
    const auto linesOf = [&](Qt::Key k, Qt::KeyboardModifiers mods) {
        testsupport::Capture out(1);
        key(k, mods);
        return out.finish();
    };
    const std::string plain = linesOf(Qt::Key_X, Qt::NoModifier);
    ASSERT_EQ(plain.rfind("Point: ", 0), 0u) << plain;
    EXPECT_EQ(linesOf(Qt::Key_2, Qt::NoModifier), plain);
    EXPECT_EQ(linesOf(Qt::Key_Y, Qt::ControlModifier), linesOf(Qt::Key_X, Qt::ControlModifier));
    EXPECT_EQ(app.labelList()->getType(), wall);

    // Shift+3: the class first, then the current point labelled with it.
    {
        testsupport::Capture quiet(1);
        QTest::keyPress(gl(), Qt::Key_Shift);
        QTest::keyClick(gl(), Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(gl(), Qt::Key_3, Qt::ShiftModifier);
        QTest::keyRelease(gl(), Qt::Key_Shift);
        QApplication::processEvents();
    }
    EXPECT_EQ(app.labelList()->getType(), roof);
    EXPECT_EQ(classOf(1), roof);
    EXPECT_EQ(classOf(0), wall) << "Shift's own press labelled the point it started on";

    // A tool key reaches the keyboard tool before the tool goes.
    testsupport::Capture out(1);
    QTest::keyPress(gl(), Qt::Key_B);
    const std::string text = out.finish();
    QTest::keyRelease(gl(), Qt::Key_B);
    EXPECT_EQ(text.rfind("Point: ", 0), 0u) << text;
    EXPECT_NE(text.find("entering brush mode"), std::string::npos) << text;
    EXPECT_TRUE(app.tool()->isOfType(brushSelect::getClassTypeId()));
}

TEST_F(Editor, TheSheetListsEveryKeyAndGestureWithItsBinding)
{
    openGrid();
    key(Qt::Key_F1);
    auto* sheet = app.toolWindow()->findChild<QDialog*>("keysAndMouse");
    ASSERT_NE(sheet, nullptr);
    const QString text = sheet->findChild<QTextBrowser*>()->toPlainText();
    std::set<QString> groups;
    for (const KeyBinding& b : app.keyBindings()) {
        SCOPED_TRACE(b.what.toStdString());
        ASSERT_FALSE(b.keyText().isEmpty());
        EXPECT_TRUE(text.contains(b.keyText() + "\t" + b.what) || text.contains(b.keyText() + "\n" + b.what) ||
                    text.contains(b.keyText() + " " + b.what))
            << b.keyText().toStdString();
        groups.insert(b.group);
    }
    for (const QString& g : groups)
        EXPECT_TRUE(text.contains(g)) << g.toStdString();
    for (const char* binding : {"Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+Y", "Ctrl + wheel", "[", "]", "B", "G", "T", "F1"})
        EXPECT_TRUE(text.contains(binding)) << binding;
    EXPECT_TRUE(text.contains("chooses wall")) << "the class keys say which class they choose now";
}

}  // namespace
