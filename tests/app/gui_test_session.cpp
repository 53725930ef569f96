// What a labelling session shows of its own state: the counts in the status
// line and the label list, the unsaved mark in the title, the close question
// and the save confirmation.
#include "tests/app/windowfixture.h"

#include "app/editstate.h"
#include "labelling/seg_hist.h"
#include "app/statusline.h"
#include "nodes/SoIndexedNew.h"
#include "panels/classrowdelegate.h"
#include "panels/cmptable.h"
#include "panels/typelist.h"
#include "planar/SoBaseSelection.h"

#include <Inventor/Qt/SoQt.h>
#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/nodes/SoCoordinate3.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace wintest;

namespace {

// A 5 x 6 grid in the plane z = 1, x = column, y = row, except the points of
// column 4 that stand 0.5 above it; grid position 7 is empty.
constexpr int rows = 5, cols = 6;

std::vector<Xyz> gridPoints()
{
    std::vector<Xyz> pts = planeGrid(rows, cols, {7});
    // Column 4 takes indices 4, 10, 16, 22 and 28, so the raise leaves position 7 as planeGrid
    // made it. The half unit matters to the planar test, which sets distances on either side of
    // it.
    for (int r = 0; r < rows; ++r)
        pts[r * cols + 4][2] = 1.5;
    return pts;
}

// Row 0 ground, row 1 wall, the rest unlabelled.
std::vector<int> gridLabels()
{
    // The file carries one id per grid position, the empty one included: 30 ids for 29 shown
    // points. Position 7 lies in the wall row, so its id has no point to go to and wall counts 5
    // points, not 6.
    std::vector<int> ids(rows * cols, -20);
    for (int c = 0; c < cols; ++c) {
        ids[c] = 1;
        ids[cols + c] = 2;
    }
    return ids;
}

// Fixture around the small grid opened in a real window. A test calls openGrid first, because the
// helpers read the point set and the paths it sets up; a change to the class catalogue goes before
// that call, so that the window is built with it.
class Session : public WindowTest {
protected:
    // withLabels false: the scan alone, its label file written all the same.
    void openGrid(bool withLabels = true)
    {
        scanPath = dir.file("grid.ptx");
        writeScan(scanPath, rows, cols, gridPoints());
        labelPath = dir.file("grid.lbl");
        // Written even when the scan is opened alone, since the close tests read labelPath in both
        // cases to get a text that the saved file is compared with.
        writeLabels(labelPath, gridLabels());
        testsupport::Capture quiet(1);
        open(scanPath, withLabels ? labelPath : "");
    }

    int shownCount() const { return app.pointSet()->materialIndex.getNum(); }
    // Shown point of grid position (r, c); position 7 is empty.
    static int at(int r, int c)
    {
        // Shown points are numbered without a gap, so positions after the empty one move down by
        // one: (3, 4) is position 22 and shown point 21. Do not pass (1, 1): it gives 7, which is
        // the point of (1, 2).
        const int j = r * cols + c;
        return j > 7 ? j - 1 : j;
    }

    // Lets the deferred status updates run.
    void settle() { QApplication::processEvents(); }

    // The counters, the label list and the status line all agree with a
    // count of the point set made here from scratch.
    void expectCountsRight()
    {
        // The status line and the list are refreshed later than the labels, so reading them before
        // the events have run would compare old texts with new counts.
        settle();
        const int n = static_cast<int>(classes.names.size());
        std::vector<long long> recount(n, 0);
        long long visible = 0;
        // A hidden point still counts for its class and for the total; hiding it lowers only the
        // number of visible points. The class of a point is used directly as an index, so it has
        // to lie below the number of class names.
        for (int k = 0; k < shownCount(); ++k) {
            ++recount[classOf(k)];
            visible += shown(k);
        }
        for (int c = 0; c < n; ++c) {
            // Class number and list row are the same index here, so a catalogue whose list is
            // sorted or filtered differently would fail these checks.
            SCOPED_TRACE(classes.names[c]);
            EXPECT_EQ(app.counts().count(c), recount[c]);
            EXPECT_EQ(app.labelList()->list->item(c)->data(ClassRowDelegate::CountRole).toLongLong(),
                      recount[c]);
            EXPECT_EQ(app.labelList()->list->item(c)->text().toStdString(), classes.names[c])
                << "the row's text stays the class name";
        }
        const long long total = shownCount();
        // Integer arithmetic cuts off and does not round: 11 labelled of 29 points give 11000 / 29
        // = 379 tenths, shown as 37.9%. The division needs at least one shown point.
        const long long tenths = (total - recount[none]) * 1000 / total;
        QString expected = QString::number(tenths / 10) + "." + QString::number(tenths % 10) + "% labelled";
        expected = (visible < total ? QString("%1 of %2 points shown").arg(visible).arg(total)
                                    : QString("%1 points").arg(total)) +
                   QString::fromUtf8(" \u00b7 ") + expected;
        EXPECT_EQ(app.status()->counts(), expected);
    }

    // One stroke along row r, from column 0 to column 5 with a motion at each point between, so
    // that it makes a single undo step. Row 1 is unsuitable, because its column 1 has no point of
    // its own.
    void brushAcross(int r)
    {
        testsupport::Capture quiet(1);
        press(pixelOf(at(r, 0)));
        for (int c = 1; c < cols; ++c)
            moveTo(pixelOf(at(r, c)));
        release(pixelOf(at(r, cols - 1)));
        settle();
    }

    QString title() const { return app.window()->windowTitle(); }

    std::string scanPath, labelPath;
};

TEST_F(Session, CountsFollowEveryToolAndEveryUndo)
{
    openGrid();
    expectCountsRight();
    // Literal texts beside the recount, so that an error shared by the program and the helper's
    // own formatting still shows. Ground has 6 points and wall 5, which leaves 18 of the 29
    // without a class.
    EXPECT_EQ(app.status()->counts().toStdString(), "29 points \u00b7 37.9% labelled");
    EXPECT_EQ(app.status()->classText().toStdString(), "Class: none \u2014 18 points");

    {
        SCOPED_TRACE("initial brush");
        chooseClass(roof);
        // This stroke is not undone: the 6 roof points of row 2 stay for the rest of the test, and
        // the later blocks count on them.
        brushAcross(2);
        expectCountsRight();
        EXPECT_EQ(app.counts().count(roof), 6);
        EXPECT_EQ(app.status()->classText().toStdString(), "Class: roof \u2014 6 points");
    }
    {
        SCOPED_TRACE("brush over labelled points, then undo");
        clickTool("Brush");
        chooseClass(wall);
        // Relabelling has to take the 6 points away from ground as well as add them to wall, and
        // the undo has to do both in reverse.
        brushAcross(0);
        expectCountsRight();
        undo();
        expectCountsRight();
        EXPECT_EQ(app.counts().count(ground), 6);
    }
    {
        SCOPED_TRACE("rectangle");
        clickTool("Rectangle");
        chooseClass(ground);
        // The corners lie half a unit outside the points they enclose, so no point falls on the
        // border. The rectangle takes columns 0 to 2 of rows 3 and 4, and (3, 1) is one of those
        // six.
        const QPoint a = pixelOf({-0.5f, 2.5f, 1.0f}), b = pixelOf({2.5f, 4.5f, 1.0f});
        testsupport::Capture quiet(1);
        press(a);
        moveTo((a + b) / 2);
        moveTo(b);
        release(b);
        settle();
        EXPECT_EQ(classOf(at(3, 1)), ground);
        expectCountsRight();
        undo();
        expectCountsRight();
    }
    {
        SCOPED_TRACE("polygon");
        clickTool("Polygon");
        chooseClass(wall);
        testsupport::Capture quiet(1);
        // Encloses columns 3 to 5 of rows 3 and 4. Column 4 stands higher than the plane the
        // corners are taken from, so its points may appear shifted; the check uses (3, 3), which
        // lies in that plane.
        lasso({pixelOf({2.5f, 2.5f, 1.0f}), pixelOf({5.5f, 2.5f, 1.0f}), pixelOf({5.5f, 4.5f, 1.0f}),
               pixelOf({2.5f, 4.5f, 1.0f})});
        settle();
        EXPECT_EQ(classOf(at(3, 3)), wall);
        expectCountsRight();
        undo();
        expectCountsRight();
    }
    {
        SCOPED_TRACE("freehand lasso");
        clickTool("Lasso");
        chooseClass(roof);
        testsupport::Capture quiet(1);
        // The loop runs around row 4 and ends near its start; the right button then closes it. Row
        // 2 already holds 6 roof points, so more than 6 means that the lasso added some.
        const std::array<float, 3> loop[] = {{-0.5f, 3.5f, 1}, {5.5f, 3.5f, 1}, {5.5f, 4.5f, 1},
                                             {-0.5f, 4.5f, 1}, {-0.3f, 3.2f, 1}};
        QTest::mouseClick(gl(), Qt::LeftButton, Qt::NoModifier, pixelOf(loop[0]));
        for (const auto& c : loop)
            moveTo(pixelOf(c));
        press(pixelOf(loop[4]), Qt::RightButton);
        release(pixelOf(loop[4]), Qt::RightButton);
        settle();
        EXPECT_GT(app.counts().count(roof), 6);
        expectCountsRight();
        undo();
        expectCountsRight();
    }
    {
        SCOPED_TRACE("keyboard");
        clickTool("Keyboard");
        chooseClass(ground);
        testsupport::Capture quiet(1);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(gl(), Qt::Key_Up, Qt::ShiftModifier);
        settle();
        EXPECT_EQ(classOf(3), ground);
        expectCountsRight();
        undo();
        expectCountsRight();
    }
    {
        SCOPED_TRACE("hidden by a comparison table, then shown again");
        // The file dialog is scripted, so its answer has to be queued before the button that opens
        // it is clicked.
        dialogs.answers << QString::fromStdString(labelPath);
        clickButton(app.toolWindow(), "Compare labels");
        ASSERT_FALSE(app.comparisons().empty());
        CmpTable* t = app.comparisons().back();
        testsupport::Capture quiet(1);
        // Hides the points that are wall both in the loaded file and now. These are the 5 of row
        // 1, which leaves 24 of 29 visible while the class counts stay as they were.
        t->toggle_pts(wall, wall, false);
        expectCountsRight();
        // The first 20 characters end in the middle of the word "shown", which leaves the labelled
        // percentage to the recount above.
        EXPECT_EQ(app.status()->counts().left(20).toStdString(), "24 of 29 points show");
        clickButton(t, "Show all points");
        expectCountsRight();
    }
}

TEST_F(Session, CountsFollowPlanarStrokesAndTheirRejudging)
{
    // Rejudging changes labels when the distance setting moves, without a new stroke. The counts
    // have to follow that path too, and one undo at the end has to remove the stroke together with
    // what the rejudging did to it.
    openGrid();
    testsupport::Capture quiet(1);
    clickButton(app.toolWindow(), "Planar");
    clickTool("Brush");
    ASSERT_NE(app.planarWrapper(), nullptr);
    // Fit the plane z = 1 on the left part of the grid.
    lasso({pixelOf({-0.5f, -0.5f, 1.0f}), pixelOf({3.5f, -0.5f, 1.0f}), pixelOf({3.5f, 4.5f, 1.0f}),
           pixelOf({-0.5f, 4.5f, 1.0f})});
    ASSERT_TRUE(app.planarWrapper()->hasPlane());
    // The corners above stop at x = 3.5, so the raised column 4 takes no part in the fit and the
    // plane stays at z = 1.
    chooseClass(roof);
    brushAcross(3);
    EXPECT_EQ(classOf(at(3, 4)), none) << "column 4 lies off the plane";
    EXPECT_EQ(classOf(at(3, 3)), roof);
    expectCountsRight();

    // The raised points stand 0.5 off the plane: a distance of 1.0 takes them in, and 0.1 leaves
    // them out again.
    app.distanceBox()->setValue(1.0);  // the raised point now counts as on the plane
    EXPECT_EQ(classOf(at(3, 4)), roof);
    expectCountsRight();
    app.distanceBox()->setValue(0.1);
    EXPECT_EQ(classOf(at(3, 4)), none);
    expectCountsRight();
    undo();
    expectCountsRight();
    EXPECT_EQ(app.counts().count(roof), 0);
}

TEST_F(Session, ALoadedLabelFileIsCountedAndNotUnsaved)
{
    openGrid();
    expectCountsRight();
    EXPECT_EQ(app.counts().count(ground), 6);
    EXPECT_EQ(app.counts().count(wall), 5) << "grid position 7 is empty";
    // The bare path without a star: loading labels gives the points their classes but does not
    // count as an edit.
    EXPECT_EQ(title().toStdString(), scanPath);
    EXPECT_FALSE(app.editState()->unsaved());
}

TEST_F(Session, TitleMarksUnsavedLabelsUntilTheyAreSaved)
{
    openGrid();
    // The spies are made after the scan is open, so signals sent while loading are not in their
    // counts.
    QSignalSpy changed(app.editState(), &EditState::labelsChanged);
    QSignalSpy ended(app.editState(), &EditState::strokeEnded);
    QSignalSpy saved(app.editState(), &EditState::saved);

    chooseClass(roof);
    brushAcross(2);
    EXPECT_EQ(title().toStdString(), "*" + scanPath);
    // The number of change signals depends on how many motions the stroke is split into, so just a
    // lower bound is checked; the end of the stroke is exactly one.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(ended.count(), 1) << "one stroke";

    // One class alone is not the labelling.
    dialogs.answers << QString::fromStdString(dir.file("roof.lbl"));
    clickButton(app.window(), "Save current label");
    EXPECT_EQ(title().toStdString(), "*" + scanPath);
    EXPECT_EQ(app.status()->message().toStdString(),
              "Saved 6 points of class roof to " + dir.file("roof.lbl"));

    dialogs.answers << QString::fromStdString(dir.file("all.lbl"));
    clickButton(app.window(), "Save labels");
    EXPECT_EQ(title().toStdString(), scanPath);
    // One signal after two saves: writing the single class did not send it, in line with the star
    // that stayed in the title.
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(app.status()->message().toStdString(),
              "Saved the labels of 29 points to " + dir.file("all.lbl"));

    // A stroke that changes nothing is no change.
    brushAcross(2);
    EXPECT_EQ(title().toStdString(), scanPath);

    // Undoing past the save marks it, labelling back again clears it.
    undo();
    undo();
    settle();
    EXPECT_EQ(title().toStdString(), "*" + scanPath);
    // A count of 0 shows that the saved stroke itself has been taken back and not merely the
    // repeated one after it.
    EXPECT_EQ(app.counts().count(roof), 0);
    brushAcross(2);
    EXPECT_EQ(title().toStdString(), "*" + scanPath)
        << "a new stroke is not the saved one, even with the same result";
}

TEST_F(Session, UndoingBackToTheSavedLabelsClearsTheMark)
{
    openGrid();
    chooseClass(roof);
    brushAcross(2);
    dialogs.answers << QString::fromStdString(dir.file("all.lbl"));
    clickButton(app.window(), "Save labels");
    // The second stroke comes after the save, so one undo returns exactly to the saved state.
    // Compare the test above, where the same labels reached by a new stroke keep the star.
    brushAcross(3);
    EXPECT_EQ(title().toStdString(), "*" + scanPath);
    undo();
    settle();
    EXPECT_EQ(title().toStdString(), scanPath);
}

TEST_F(Session, AFailedSaveKeepsTheMarkAndItsWarning)
{
    openGrid();
    chooseClass(roof);
    brushAcross(2);
    // The folders do not exist in the test's directory, so the file cannot be opened for writing.
    dialogs.answers << QString::fromStdString(dir.file("missing/folder/all.lbl"));
    testsupport::Capture err(2);
    clickButton(app.window(), "Save labels");
    err.finish();
    EXPECT_EQ(dialogs.warnings.size(), 1);
    EXPECT_EQ(title().toStdString(), "*" + scanPath);
    EXPECT_TRUE(app.editState()->unsaved());
}

// Closing runs the close question through the scripted dialogs.
struct CloseCase {
    const char* name;
    // Answers to the close question in the order it is asked. The first one also decides which
    // checks the test makes, so the list must not be empty.
    std::vector<Dialogs::UnsavedChoice> choices;
    QStringList fileAnswers;  // for "Save labels" after Save
    bool closes;
    bool withLabels = false;  // opened with its label file: Save writes there, unasked
};

class CloseQuestion : public Session, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseQuestion, AnswersDecideWhetherTheWindowCloses)
{
    const CloseCase& c = GetParam();
    openGrid(c.withLabels);
    chooseClass(roof);
    brushAcross(2);
    QSignalSpy discarded(app.editState(), &EditState::discarded);
    // A copy of the label file as it is before closing. The stroke has changed the labels in
    // memory alone, so a save that really writes them must differ from this copy.
    testsupport::writeFile(dir.file("before.lbl"), testsupport::readFile(labelPath));
    dialogs.choices = c.choices;
    // Taken by value because replace changes the string in place, and the parameter is shared and
    // const. DIR stands for the test's directory, which is not known when the cases are listed.
    for (QString a : c.fileAnswers)
        dialogs.answers << a.replace("DIR", QString::fromStdString(dir.path()));
    testsupport::Capture err(2);
    const bool closed = app.window()->close();
    err.finish();
    EXPECT_EQ(closed, c.closes);
    EXPECT_EQ(app.window()->isVisible(), !c.closes);
    ASSERT_EQ(dialogs.unsavedAsked.size(), 1);
    EXPECT_EQ(dialogs.unsavedAsked[0].toStdString(), scanPath);
    const bool wasDiscard = c.choices.front() == Dialogs::UnsavedChoice::Discard;
    EXPECT_EQ(discarded.count(), wasDiscard ? 1 : 0);
    if (c.choices.front() == Dialogs::UnsavedChoice::Save && c.closes) {
        const std::string saved = testsupport::readFile(c.withLabels ? labelPath : dir.file("all.lbl"));
        EXPECT_EQ(saved.substr(0, 2), "0\n");
        EXPECT_NE(saved, testsupport::readFile(dir.file("before.lbl"))) << "the labels as they are now";
        EXPECT_FALSE(app.editState()->unsaved());
    }
    // The condition as a whole picks 1 or 0, since && binds tighter than ?:. A cancelled or failed
    // save without a label file has asked for a file as well, so those cases expect 1 too.
    EXPECT_EQ(dialogs.captions.size(), c.choices.front() == Dialogs::UnsavedChoice::Save && !c.withLabels ? 1 : 0)
        << "a file is asked for only when none is known";
}

// SaveCancelled queues no file answer, which leaves the file dialog cancelled, and the window has
// to stay open as after Cancel. The lambda makes the case name part of the test name, so names
// have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Session, CloseQuestion,
    testing::Values(CloseCase{"Cancel", {Dialogs::UnsavedChoice::Cancel}, {}, false},
                    CloseCase{"Discard", {Dialogs::UnsavedChoice::Discard}, {}, true},
                    CloseCase{"SaveCancelled", {Dialogs::UnsavedChoice::Save}, {}, false},
                    CloseCase{"SaveFailed", {Dialogs::UnsavedChoice::Save}, {"DIR/no/such/all.lbl"}, false},
                    CloseCase{"Save", {Dialogs::UnsavedChoice::Save}, {"DIR/all.lbl"}, true},
                    CloseCase{"SaveToTheLoadedFile", {Dialogs::UnsavedChoice::Save}, {}, true, true}),
    [](const testing::TestParamInfo<CloseCase>& i) { return std::string(i.param.name); });

TEST_F(Session, NothingIsAskedWithoutChanges)
{
    openGrid();
    EXPECT_TRUE(app.window()->close());
    EXPECT_TRUE(dialogs.unsavedAsked.isEmpty());
}

TEST_F(Session, DiscardEndsTheMainLoopAndCancelKeepsItRunning)
{
    openGrid();
    chooseClass(roof);
    brushAcross(2);
    dialogs.choices = {Dialogs::UnsavedChoice::Cancel, Dialogs::UnsavedChoice::Discard};
    // Starts false, so the test also fails if the callback is never run.
    bool stillOpenAfterCancel = false;
    EXPECT_TRUE(runMainLoop(app.window(), [&] {
        app.window()->close();
        stillOpenAfterCancel = app.window()->isVisible();
        app.window()->close();
    })) << "the loop ended only through the watchdog";
    EXPECT_TRUE(stillOpenAfterCancel);
    EXPECT_EQ(dialogs.unsavedAsked.size(), 2);
}

}  // namespace

// The status line's texts grow with the scan, the tool and the class names;
// they must never push the main window (and the view with it) wider.
TEST_F(Session, LongStatusTextsKeepTheWindowsWidth)
{
    openGrid();
    // Lets the layout come to rest first; otherwise a late change from opening the scan would look
    // like the effect of the long texts.
    settle();
    const QSize before = app.window()->size();
    const QSize view = gl()->size();
    const QString longText = QString("Labelling with ") + QString(400, 'x');
    app.status()->setMode(longText);
    app.status()->setClassText(QString(300, 'c'));
    app.status()->setCounts(QString(300, 'n'));
    app.status()->say(QString(500, 'm'));
    for (int i = 0; i < 20; ++i)
        QTest::qWait(10);
    EXPECT_EQ(app.window()->size(), before);
    EXPECT_EQ(gl()->size(), view);
    EXPECT_EQ(app.status()->mode(), longText) << "the whole text is kept";
}

// At the size the program opens its window with, what it says (the planar
// hint, a save's confirmation with its file name) is shown whole, not cut
// short or painted over by the mode, the class and the counts.
TEST_F(Session, MessagesAreShownWholeBesideTheModeTheClassAndTheCounts)
{
    openGrid();
    app.window()->resize(900, 750);
    for (int i = 0; i < 20; ++i)
        QTest::qWait(10);
    // A window does not shrink below its minimum size, so this makes sure that the following
    // checks really apply to a width of 900.
    ASSERT_EQ(app.window()->width(), 900);
    const std::string saved = dir.file("a-rather-long-name-for-the-labels-of-this-scan.lbl");
    // Step i has to produce the message expected[i]; keep the two arrays in the same order.
    const std::function<void()> steps[] = {
        [&] {
            clickButton(app.toolWindow(), "Planar");
            clickTool("Brush");
        },
        [&] {
            dialogs.answers << QString::fromStdString(saved);
            clickButton(app.window(), "Save labels");
        },
    };
    const std::string expected[] = {"Planar: click corners around a flat area, double-click to fit the plane",
                                    "Saved the labels of 29 points to " + saved};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i]);
        {
            testsupport::Capture quiet(1);
            steps[i]();
        }
        settle();
        ASSERT_EQ(app.status()->message().toStdString(), expected[i]);
        const QLabel* shows = nullptr;
        std::vector<QRect> others;
        // The label that carries the message is found by its text, and the other visible ones with
        // a text are kept as obstacles. Positions are mapped to the window because the labels may
        // sit in different parents.
        for (const QLabel* l : app.status()->findChildren<QLabel*>()) {
            if (!l->isVisible())
                continue;
            const QRect r(l->mapTo(app.window(), QPoint(0, 0)), l->size());
            if (l->text() == app.status()->message())
                shows = l;
            else if (!l->text().isEmpty())
                others.push_back(r);
        }
        ASSERT_NE(shows, nullptr) << "no label shows the message";
        // A label cuts off a text wider than its contents, so the width the font needs is compared
        // with the width there is.
        EXPECT_GE(shows->contentsRect().width(), shows->fontMetrics().horizontalAdvance(shows->text()))
            << "cut short";
        const QRect at(shows->mapTo(app.window(), QPoint(0, 0)), shows->size());
        EXPECT_TRUE(app.window()->rect().contains(at));
        for (const QRect& r : others)
            EXPECT_FALSE(at.intersects(r)) << "painted over";
        EXPECT_EQ(others.size(), 3u) << "the mode, the class and the counts";
    }
}

// The viewer fills what the layout gives it, never more: made with the window
// itself as its parent it stretched over the buttons and the status line
// whenever the window was resized.
TEST_F(Session, TheViewStaysAboveTheButtonsWhenTheWindowIsResized)
{
    openGrid();
    // Narrower, lower and then larger again, so that both shrinking and growing are covered.
    for (const QSize size : {QSize(520, 600), QSize(700, 420), QSize(900, 750)}) {
        SCOPED_TRACE(QString("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        app.window()->resize(size);
        for (int i = 0; i < 20; ++i)
            QTest::qWait(10);
        const QWidget* view = app.viewer()->getWidget();
        const QRect viewRect(view->mapTo(app.window(), QPoint(0, 0)), view->size());
        for (const QWidget* below : {static_cast<const QWidget*>(app.saveButton()),
                                     static_cast<const QWidget*>(app.status())}) {
            // Both rectangles are in window coordinates. QRect treats its bottom and right as the
            // last pixel inside, so a view that ends directly above a button does not intersect
            // it.
            const QRect r(below->mapTo(app.window(), QPoint(0, 0)), below->size());
            EXPECT_FALSE(viewRect.intersects(r)) << "view bottom " << viewRect.bottom() << ", widget top " << r.top();
        }
        EXPECT_LE(viewRect.right(), app.window()->rect().right());
        // Keeps the test from passing with a view that has collapsed to almost nothing.
        EXPECT_GT(gl()->height(), 100);
    }
}

// A catalogue of many classes: every row can be seen without scrolling
// where the screen has the room, and the tool window stays on the screen.
TEST_F(Session, TheToolWindowShowsEveryClassRowWhenTheScreenHasRoom)
{
    // Has to come before the scan is opened, so that the tool window is laid out with the long
    // list. With the 4 classes already there this makes the 20 rows checked below.
    for (int i = 0; i < 16; ++i)
        classes.addClass(("extra" + std::to_string(i)).c_str(), 10 * i, 100, 200, 10 + i);
    openGrid();
    for (int i = 0; i < 30; ++i)
        QTest::qWait(10);
    QListWidget* list = app.labelList()->list;
    ASSERT_EQ(list->count(), 20);
    // With the first and the last row both inside the viewport, the rows between them are visible
    // too. The item rectangles are in viewport coordinates, so no mapping is needed.
    for (int row : {0, 19}) {
        const QRect r = list->visualItemRect(list->item(row));
        EXPECT_TRUE(list->viewport()->rect().contains(r)) << "row " << row;
    }
    const QRect screen = app.toolWindow()->screen()->availableGeometry();
    EXPECT_LE(app.toolWindow()->frameGeometry().bottom(), screen.bottom());
}
