// What a new user meets in the first hour: the first frame, Home, the
// keyboard focus and Ctrl+Z, the tool window's place, a label list that
// stays put, the current class's mark, the status line's hints, the help
// sheet and standard output reaching a file while the program runs.
//
// The program runs this file twice: on a bare X server and with openbox as
// the window manager (PTXLABEL_TEST_WM names it); placement and window
// focus are checked only where a window manager decides them.
#include "tests/app/windowfixture.h"

#include "labelling/seg_hist.h"
#include "app/statusline.h"
#include "panels/lookpanel.h"
#include "panels/toolplacement.h"
#include "nodes/SoIndexedNew.h"
#include "panels/typelist.h"
#include "planar/SoBaseSelection.h"
#include "select/SoKeySelect.h"
#include "select/brushselect.h"

#include <Inventor/Qt/SoQt.h>
#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/nodes/SoCamera.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>
#include <cmath>
#include <cstdlib>

using namespace wintest;

namespace {

bool underWindowManager()
{
    const char* wm = std::getenv("PTXLABEL_TEST_WM");
    return wm && *wm;
}

#define REQUIRE_WINDOW_MANAGER()                                                     \
    do {                                                                             \
        if (!underWindowManager())                                                   \
            GTEST_SKIP() << "placement and focus are the window manager's; checked " \
                            "in the run with openbox";                               \
    } while (0)

// A 10 x 10 grid, x = column, y = row, z = 1; the left half ground, the
// right half unlabelled.
constexpr int side = 10;

class FirstHour : public WindowTest {
protected:
    void writeGrid()
    {
        scanPath = dir.file("grid.ptx");
        labelPath = dir.file("grid.lbl");
        writeHalfGround(scanPath, labelPath, side);
    }
    void openGrid()
    {
        writeGrid();
        testsupport::Capture quiet(1);
        open(scanPath, labelPath);
    }
    void settle() { QApplication::processEvents(); }
    // The main window is active and its viewer has the keys, where the X
    // server has them too: xdotool types into the server's focus, which a
    // busy window manager may move after Qt has been told.
    bool keysWithTheViewer() const
    {
        return QApplication::activeWindow() == static_cast<QWidget*>(app.window()) &&
               QApplication::focusWidget() == gl() && serverFocus() == app.window()->winId();
    }
    static WId serverFocus()
    {
        QProcess p;
        p.start("xdotool", {"getwindowfocus"});
        p.waitForFinished(20000);
        return p.readAllStandardOutput().trimmed().toULongLong();
    }
    void strokeAt(int idx)
    {
        testsupport::Capture quiet(1);
        stroke(pixelOf(idx));
        settle();
    }

    std::string scanPath, labelPath;
};

// What the X server shows of the widget: the pixels a person sees.
QImage onScreen(QWidget* w)
{
    QScreen* screen = w->window()->windowHandle()->screen();
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return screen->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage().convertToFormat(QImage::Format_RGB32);
}

bool isBackground(QRgb c)
{
    return std::abs(qRed(c) - 200) <= 2 && std::abs(qGreen(c) - 200) <= 2 && std::abs(qBlue(c) - 200) <= 2;
}

TEST_F(FirstHour, FirstFrameShowsTheScanAndFillsTheViewerWithNoEvent)
{
    writeGrid();
    testsupport::Capture quiet(1);
    // As the program starts: build, open, show; nothing else happens.
    app.make();
    ASSERT_TRUE(app.setFile(scanPath.c_str(), labelPath.c_str()));
    SoQt::show(app.window());
    ASSERT_TRUE(testsupport::waitExposed(app.window()));
    QWidget* view = gl();
    const QColor ground(10, 200, 30);
    auto scanPixels = [&](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += QColor(img.pixel(x, y)) == ground;
        return n;
    };
    QImage img;
    // The frame comes by itself; waiting for it is not an event.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < testsupport::patienceMs) {
        QTest::qWait(50);
        img = onScreen(view);
        if (!img.isNull() && isBackground(img.pixel(img.width() - 1, img.height() - 1)) && scanPixels(img) > 0)
            break;
    }
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), view->size() * view->devicePixelRatioF());
    EXPECT_GT(scanPixels(img), 20) << "the scan's ground points are drawn";
    // The background reaches every edge: no black bands, no stale corner.
    for (const QPoint& p : {QPoint(0, 0), QPoint(img.width() - 1, 0), QPoint(0, img.height() - 1),
                            QPoint(img.width() - 1, img.height() - 1), QPoint(img.width() / 2, img.height() - 1),
                            QPoint(img.width() - 1, img.height() / 2)})
        EXPECT_TRUE(isBackground(img.pixel(p))) << p.x() << "," << p.y() << " is " << std::hex << img.pixel(p);
    int black = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            black += QColor(img.pixel(x, y)) == Qt::black;
    EXPECT_EQ(black, 0);
}

TEST_F(FirstHour, ThumbwheelLabelsAreWholeAndOutsideTheView)
{
    openGrid();
    std::vector<std::string> seen;
    for (QLabel* l : app.viewer()->getWidget()->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty())
            continue;
        seen.push_back(l->text().toStdString());
        SCOPED_TRACE(l->text().toStdString());
        EXPECT_GE(l->width(), l->sizeHint().width()) << "clipped";
        const QRect onWindow(l->mapTo(app.window(), QPoint(0, 0)), l->size());
        const QRect view(gl()->mapTo(app.window(), QPoint(0, 0)), gl()->size());
        EXPECT_FALSE(onWindow.intersects(view)) << "drawn over the view";
    }
    for (const char* name : {"RotX", "RotY", "Dolly"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name;
}

TEST_F(FirstHour, HomeGoesBackToTheFramedScan)
{
    openGrid();
    SoCamera* camera = app.viewer()->getCamera();
    const SbVec3f framed = camera->position.getValue();
    EXPECT_GT((framed - SbVec3f(0, 0, 0)).length(), 1.0f) << "the scan was framed";
    camera->position.setValue(framed + SbVec3f(30, -20, 50));
    app.viewer()->resetToHomePosition();
    EXPECT_EQ(camera->position.getValue(), framed);
}

TEST_F(FirstHour, CtrlZUndoesOncePerPressWhereverTheFocusIs)
{
    openGrid();
    chooseClass(wall);
    for (int k : {0, 1, 2})
        strokeAt(k * side);
    ASSERT_EQ(app.history()->segs.size(), 3u);

    // In the viewer: the scene's key callback does not undo a second time.
    gl()->setFocus();
    undo();
    EXPECT_EQ(app.history()->segs.size(), 2u);
    EXPECT_EQ(classOf(2 * side), ground);
    EXPECT_EQ(classOf(side), wall);

    // In the tool window, on its label list and on a radio button.
    QTest::keyClick(app.labelList()->list->viewport(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(app.history()->segs.size(), 1u);
    EXPECT_EQ(classOf(side), ground);
    QWidget* radio = nullptr;
    for (QAbstractButton* b : app.toolWindow()->findChildren<QAbstractButton*>())
        if (b->text() == "Polygon")
            radio = b;
    ASSERT_NE(radio, nullptr);
    QTest::keyClick(radio, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(app.history()->segs.empty());
    EXPECT_EQ(classOf(0), ground);

    // A held key repeats; only the press undoes.
    strokeAt(0);
    strokeAt(side);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, "z", true);
    QApplication::sendEvent(gl(), &repeat);
    EXPECT_EQ(app.history()->segs.size(), 2u);
}

TEST_F(FirstHour, KeysThatLandInTheToolWindowReachTheViewer)
{
    openGrid();
    ASSERT_FALSE(app.viewer()->isViewing());
    // Esc from the label list (focus left there by a click) turns the view.
    QTest::keyClick(app.labelList()->list->viewport(), Qt::Key_Escape);
    EXPECT_TRUE(app.viewer()->isViewing());
    QTest::keyClick(app.toolWindow(), Qt::Key_Escape);
    EXPECT_FALSE(app.viewer()->isViewing());

    // The keyboard tool's keys, Shift held: a labelled step.
    testsupport::Capture quiet(1);
    clickTool("Keyboard");
    chooseClass(wall);
    QTest::keyClick(app.toolWindow(), Qt::Key_Up, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(classOf(1), wall);
    EXPECT_EQ(app.history()->segs.size(), 1u);

    // A spin box keeps its keys.
    clickButton(app.toolWindow(), "Planar");
    clickTool("Keyboard");
    ASSERT_NE(app.distanceBox(), nullptr);
    const double before = app.distanceBox()->value();
    QTest::keyClick(app.distanceBox(), Qt::Key_Up);
    EXPECT_GT(app.distanceBox()->value(), before);
    EXPECT_EQ(classOf(2), ground);
}

// The main window's own buttons: a click on one (to bring the tool window
// back, to save) leaves the keys with the viewer, so Esc turns the view.
TEST_F(FirstHour, ClicksOnTheMainWindowsButtonsLeaveTheKeysWithTheViewer)
{
    openGrid();
    for (const char* button : {"Tools", "Save labels", "Save current label"}) {
        SCOPED_TRACE(button);
        app.window()->activateWindow();
        gl()->setFocus();
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == gl(); }));
        {
            testsupport::Capture quiet(1);
            clickButton(app.window(), button);  // a file dialog is answered: cancelled
        }
        EXPECT_EQ(QApplication::focusWidget(), gl());
        const bool viewing = app.viewer()->isViewing();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_NE(app.viewer()->isViewing(), viewing) << "Esc reached the viewer";
    }
}

// A real click through the X server (and so the window manager) at a point
// of a widget.
void clickForReal(QWidget* w, QPoint at)
{
    const QPoint global = w->mapToGlobal(at);
    QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()),
                                  "click", "1"});
}

TEST_F(FirstHour, ClicksInTheToolWindowGiveTheKeysBackToTheViewer)
{
    REQUIRE_WINDOW_MANAGER();
    openGrid();
    const auto mainActive = [&] { return keysWithTheViewer(); };
    // The title bar: the window manager gives the tool window the focus.
    clickForReal(app.toolWindow(), QPoint(app.toolWindow()->width() / 2, -8));
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == app.toolWindow(); }));
    QAbstractButton* keyboard = nullptr;
    for (QAbstractButton* b : app.toolWindow()->findChildren<QAbstractButton*>())
        if (b->text() == "Keyboard")
            keyboard = b;
    ASSERT_NE(keyboard, nullptr);
    testsupport::Capture quiet(1);
    clickForReal(keyboard, QPoint(8, keyboard->height() / 2));
    EXPECT_TRUE(waitFor([&] { return app.tool()->isOfType(SoKeySelect::getClassTypeId()); }));
    EXPECT_TRUE(waitFor(mainActive)) << "after a tool";

    clickForReal(app.toolWindow(), QPoint(app.toolWindow()->width() / 2, -8));
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == app.toolWindow(); }));
    QListWidget* list = app.labelList()->list;
    list->scrollToItem(list->item(roof));
    const QRect row = list->visualItemRect(list->item(roof));
    clickForReal(list->viewport(), row.center() + QPoint(20, 0));
    EXPECT_TRUE(waitFor([&] { return app.labelList()->getType() == roof; }));
    EXPECT_TRUE(waitFor(mainActive)) << "after a class";
}

// The everyday case: the pointer comes from the main window, the window
// manager hands the tool window the focus on the press, and the request for
// the main window races with it. Each click must end with the viewer's keys.
TEST_F(FirstHour, EveryClickFromTheMainWindowOnAToolOrAClassEndsInTheViewer)
{
    REQUIRE_WINDOW_MANAGER();
    openGrid();
    const auto mainActive = [&] { return keysWithTheViewer(); };
    gl()->activateWindow();
    ASSERT_TRUE(waitFor(mainActive));
    QAbstractButton* polygon = nullptr;
    QAbstractButton* brush = nullptr;
    for (QAbstractButton* b : app.toolWindow()->findChildren<QAbstractButton*>()) {
        if (b->text() == "Polygon")
            polygon = b;
        if (b->text() == "Brush")
            brush = b;
    }
    ASSERT_TRUE(polygon && brush);
    QListWidget* list = app.labelList()->list;
    const auto rowAt = [&](int cls) { return list->visualItemRect(list->item(cls)).center() + QPoint(20, 0); };
    struct Target {
        QWidget* widget;
        QPoint at;
        const char* name;
    };
    const Target targets[] = {{polygon, QPoint(8, polygon->height() / 2), "Polygon"},
                              {brush, QPoint(8, brush->height() / 2), "Brush"},
                              {list->viewport(), rowAt(roof), "roof row"},
                              {list->viewport(), rowAt(wall), "wall row"}};
    for (int round = 0; round < 3; ++round) {
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(t.name) + ", round " + std::to_string(round));
            const QPoint over = app.saveButton()->mapToGlobal(app.saveButton()->rect().center());
            QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(over.x()), QString::number(over.y())});
            QTest::qWait(100);
            {
                testsupport::Capture quiet(1);
                clickForReal(t.widget, t.at);
                // The window manager's own focus change may land late on a busy
                // machine; the keys must end with the viewer and stay there.
                waitFor(mainActive);
                QTest::qWait(300);
            }
            EXPECT_TRUE(mainActive()) << "active: "
                                      << (QApplication::activeWindow() == app.toolWindow() ? "tool window" : "other");
        }
    }
    EXPECT_EQ(app.labelList()->getType(), wall);
}

// Keys typed for real, through the X server and its key map: Shift with a
// digit comes as "!" or "#", yet chooses the digit's class.
TEST_F(FirstHour, RealKeysChooseClassesAndToolsInEitherWindow)
{
    REQUIRE_WINDOW_MANAGER();
    openGrid();
    const auto mainActive = [&] { return keysWithTheViewer(); };
    gl()->activateWindow();
    ASSERT_TRUE(waitFor(mainActive));
    const auto type = [](const char* keys) { QProcess::execute("xdotool", {"key", "--delay", "30", keys}); };
    testsupport::Capture quiet(1);
    type("2");
    EXPECT_TRUE(waitFor([&] { return app.labelList()->getType() == wall; }));
    type("k");
    ASSERT_TRUE(waitFor([&] { return app.tool()->isOfType(SoKeySelect::getClassTypeId()); }));
    // Shift labels the current point with wall; Shift+3 chooses roof first,
    // then labels it again.
    type("shift+3");
    EXPECT_TRUE(waitFor([&] { return app.labelList()->getType() == roof && classOf(0) == roof; }))
        << "class " << app.labelList()->getType() << ", point 0 " << classOf(0);
    undo();
    EXPECT_EQ(classOf(0), ground) << "one stroke";

    // With the tool window active.
    clickForReal(app.toolWindow(), QPoint(app.toolWindow()->width() / 2, -8));
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == app.toolWindow(); }));
    type("1");
    EXPECT_TRUE(waitFor([&] { return app.labelList()->getType() == ground; }));
    EXPECT_EQ(QApplication::activeWindow(), app.toolWindow()) << "a class key leaves the focus where it is";
    type("b");
    EXPECT_TRUE(waitFor([&] { return app.tool()->isOfType(brushSelect::getClassTypeId()); }));
}

// The centre of a spin box's up arrow, as its style draws it.
QPoint upArrow(QAbstractSpinBox* box)
{
    QStyleOptionSpinBox opt;
    opt.initFrom(box);
    opt.subControls = QStyle::SC_All;
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return box->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, box).center();
}

// A click on a spin box's arrows changes the setting and nothing else: the
// keys typed next still choose classes and tools (they used to land in the
// box, so "2" made the points 2 px and left the class as it was). A value
// typed into the Depth box is taken with Return, and the keys go back too.
TEST_F(FirstHour, AClickOnASpinBoxsArrowLeavesTheClassAndToolKeysWorking)
{
    REQUIRE_WINDOW_MANAGER();
    openGrid();
    gl()->activateWindow();
    ASSERT_TRUE(waitFor([&] { return keysWithTheViewer(); }));
    const auto type = [](const QString& keys) {
        QProcess::execute("xdotool", QStringList{"key", "--delay", "30"} + keys.split(' '));
    };
    testsupport::Capture quiet(1);

    QSpinBox* size = app.lookPanel()->pointSize;
    ASSERT_EQ(size->value(), 2);
    clickForReal(size, upArrow(size));
    ASSERT_TRUE(waitFor([&] { return size->value() == 3; }));
    type("2");
    EXPECT_TRUE(waitFor([&] { return app.labelList()->getType() == wall; })) << "the class key chose no class";
    EXPECT_EQ(size->value(), 3) << "the class key went into the point size";
    type("k");
    EXPECT_TRUE(waitFor([&] { return app.tool()->isOfType(SoKeySelect::getClassTypeId()); }));

    type("b");
    ASSERT_TRUE(waitFor([&] { return app.depthBox() != nullptr; }));
    QDoubleSpinBox* depth = app.depthBox();
    clickForReal(depth, upArrow(depth));
    ASSERT_TRUE(waitFor([&] { return std::abs(depth->value() - 0.06) < 1e-9; }));
    EXPECT_TRUE(waitFor([&] { return keysWithTheViewer(); })) << "the arrow kept the keys";
    type("3");
    EXPECT_TRUE(waitFor([&] { return app.labelList()->getType() == roof; }));
    EXPECT_NEAR(depth->value(), 0.06, 1e-9) << "the class key went into the depth";

    clickForReal(depth, QPoint(8, depth->height() / 2));
    type("ctrl+a");
    type("0 period 2 Return");
    ASSERT_TRUE(waitFor([&] { return std::abs(depth->value() - 0.2) < 1e-9; })) << depth->value();
    // A person types on a moment later, once the window manager has moved
    // the focus.
    EXPECT_TRUE(waitFor([&] { return keysWithTheViewer(); })) << "Return kept the keys in the box";
    EXPECT_NEAR(app.visibleDepth(), 0.2, 1e-6);
    type("1");
    EXPECT_TRUE(waitFor([&] { return app.labelList()->getType() == ground; }));
    EXPECT_NEAR(depth->value(), 0.2, 1e-9);
    EXPECT_EQ(size->value(), 3);

    // Every other spin box of the tool window: Grow's and the undo steps.
    type("g");
    ASSERT_TRUE(waitFor([&] { return app.toolWindow()->findChild<QAbstractSpinBox*>("growMaxStep") != nullptr; }));
    int key = 0;
    for (const char* name : {"growMaxStep", "growMaxAngle", "undoSteps"}) {
        SCOPED_TRACE(name);
        auto* box = app.toolWindow()->findChild<QAbstractSpinBox*>(name);
        ASSERT_NE(box, nullptr);
        const QString before = box->text();
        clickForReal(box, upArrow(box));
        ASSERT_TRUE(waitFor([&] { return box->text() != before; }));
        EXPECT_TRUE(waitFor([&] { return keysWithTheViewer(); })) << "the arrow kept the keys";
        const QString stepped = box->text();
        const int want = ++key % 2 ? wall : ground;
        type(want == wall ? "2" : "1");
        EXPECT_TRUE(waitFor([&] { return app.labelList()->getType() == want; })) << "the class key chose no class";
        EXPECT_EQ(box->text(), stepped) << "the class key went into the box";
    }
}

TEST_F(FirstHour, ToolWindowStandsBesideTheMainWindowAndAboveIt)
{
    REQUIRE_WINDOW_MANAGER();
    openGrid();
    const QRect screen = app.window()->windowHandle()->screen()->availableGeometry();
    auto placed = [&] {
        const QRect mainFrame = app.window()->frameGeometry(), toolFrame = app.toolWindow()->frameGeometry();
        return (toolFrame.topLeft() - toolWindowPosition(mainFrame, toolFrame.size(), screen)).manhattanLength() <= 2;
    };
    EXPECT_TRUE(waitFor(placed));
    // A busy window manager may still move the main window once it has
    // placed it; the tool window follows.
    QTest::qWait(300);
    EXPECT_TRUE(waitFor(placed));
    const QRect mainFrame = app.window()->frameGeometry(), toolFrame = app.toolWindow()->frameGeometry();
    EXPECT_FALSE(toolFrame.intersects(mainFrame));
    EXPECT_TRUE(screen.contains(toolFrame));
    if (mainFrame.right() + toolFrame.width() <= screen.right()) {
        EXPECT_LE(std::abs(toolFrame.left() - (mainFrame.right() + 1)), 2) << "on the right";
    } else if (mainFrame.left() - toolFrame.width() >= screen.left()) {
        EXPECT_LE(std::abs(toolFrame.right() + 1 - mainFrame.left()), 2) << "on the left, with no room on the right";
    }
    ASSERT_NE(app.toolWindow()->windowHandle(), nullptr);
    EXPECT_EQ(app.toolWindow()->windowHandle()->transientParent(), app.window()->windowHandle())
        << "kept above the main window";

    // The main window moves: the tool window follows.
    app.window()->move(app.window()->pos() + QPoint(40, -30));
    EXPECT_TRUE(waitFor([&] { return app.window()->frameGeometry().topLeft() != mainFrame.topLeft(); }));
    EXPECT_TRUE(waitFor(placed));
    EXPECT_FALSE(app.toolWindow()->frameGeometry().intersects(app.window()->frameGeometry()));
}

TEST_F(FirstHour, ClosedToolWindowComesBackByButtonAndKey)
{
    openGrid();
    app.toolWindow()->close();
    EXPECT_FALSE(app.toolWindow()->isVisible());
    EXPECT_TRUE(app.window()->isVisible());
    clickButton(app.window(), "Tools");
    EXPECT_TRUE(app.toolWindow()->isVisible());
    app.toolWindow()->close();
    key(Qt::Key_T);
    EXPECT_TRUE(app.toolWindow()->isVisible());
}

TEST_F(FirstHour, LabelListStaysWhereItIsWhenTheSettingsChange)
{
    openGrid();
    const QPoint listAt = app.labelList()->mapTo(app.toolWindow(), QPoint(0, 0));

    testsupport::Capture quiet(1);
    auto check = [&](const char* what) {
        settle();
        SCOPED_TRACE(what);
        EXPECT_EQ(app.labelList()->mapTo(app.toolWindow(), QPoint(0, 0)), listAt);
        // Nothing of the settings is cut off.
        QWidget* holder = app.settingsBox()->parentWidget()->parentWidget()->parentWidget();
        ASSERT_TRUE(qobject_cast<QScrollArea*>(holder));
        for (QWidget* w : app.settingsBox()->findChildren<QWidget*>()) {
            if (w->isVisible()) {
                const QRect r(w->mapTo(holder, QPoint(0, 0)), w->size());
                EXPECT_TRUE(holder->rect().contains(r)) << w->metaObject()->className();
            }
        }
    };
    clickTool("Brush");
    check("brush");
    clickButton(app.toolWindow(), "Planar");
    clickTool("Brush");
    check("planar brush");
    clickTool("Polygon");
    check("planar polygon");
    clickButton(app.toolWindow(), "Planar");
    clickTool("Lasso");
    check("lasso");
}

// Every row of the label list can be seen where the screen has the room for
// them, and the whole tool window stays on the screen where it has not:
// whichever window is shown first, start after start.
TEST_F(FirstHour, LabelListShowsEveryClassAndTheToolWindowStaysOnTheScreen)
{
    writeGrid();
    enum class Order { program, mainBeforeTheScan, toolsAfterMain };
    struct Case {
        const char* what;
        int moreClasses;  // besides the fixture's four rows
        Order order;
        bool roomForAll;
    };
    const Case cases[] = {
        {"as the program starts", 4, Order::program, true},
        {"the main window shown before the scan opens", 4, Order::mainBeforeTheScan, true},
        {"the tool window shown after the main window", 4, Order::toolsAfterMain, true},
        {"rows that fit only higher up the screen", 13, Order::program, true},
        {"more rows than the screen holds", 60, Order::program, false},
        {"more rows than the screen holds, the tool window shown later", 60, Order::toolsAfterMain, false},
    };
    for (const Case& c : cases) {
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE(std::string(c.what) + ", start " + std::to_string(start));
            classify catalogue;
            fillClasses(catalogue);
            for (int i = 0; i < c.moreClasses; ++i) {
                const unsigned char rgb[3] = {static_cast<unsigned char>(40 + 3 * i), 90, 160};
                catalogue.addClass(("class " + std::to_string(i)).c_str(), rgb, 10 + i);
            }
            ScriptedDialogs answers;
            App run(&catalogue, &answers);
            run.make();
            run.setDialogs(&answers);
            testsupport::Capture quiet(1);
            if (c.order == Order::mainBeforeTheScan) {
                SoQt::show(run.window());
                ASSERT_TRUE(testsupport::waitExposed(run.window()));
            }
            ASSERT_TRUE(run.setFile(scanPath.c_str(), labelPath.c_str()));
            if (c.order == Order::toolsAfterMain)
                run.toolWindow()->hide();
            if (c.order != Order::mainBeforeTheScan)
                SoQt::show(run.window());
            ASSERT_TRUE(testsupport::waitExposed(run.window()));
            if (c.order == Order::toolsAfterMain) {
                QTest::qWait(100);
                clickButton(run.window(), "Tools");
            }

            QWidget* tools = run.toolWindow();
            QListWidget* list = run.labelList()->list;
            const QRect area = run.window()->windowHandle()->screen()->availableGeometry();
            auto rowsSeen = [&] {
                int seen = 0;
                for (int r = 0; r < list->count(); ++r)
                    seen += list->viewport()->rect().contains(list->visualItemRect(list->item(r)));
                return seen;
            };
            auto fitted = [&] {
                const QRect frame = tools->frameGeometry();
                if (!tools->isVisible() || !area.contains(frame))
                    return false;
                // Without the room for every row, all the screen's height.
                return c.roomForAll ? rowsSeen() == list->count() : frame.height() >= area.height() - 2;
            };
            auto state = [&] {
                const QRect f = tools->frameGeometry();
                return QString("tool window frame %1,%2 %3x%4 on %5,%6 %7x%8, %9 of %10 rows seen")
                    .arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height())
                    .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())
                    .arg(rowsSeen()).arg(list->count())
                    .toStdString();
            };
            EXPECT_TRUE(waitFor(fitted)) << state();
            // A window manager may still size or move it once it manages it.
            QTest::qWait(400);
            EXPECT_TRUE(fitted()) << state();
            EXPECT_GE(rowsSeen(), std::min(list->count(), 8)) << state();
        }
    }
}

TEST_F(FirstHour, CurrentClassRowKeepsItsOwnColour)
{
    openGrid();
    QListWidget* list = app.labelList()->list;
    list->scrollToItem(list->item(roof));
    settle();
    const QRect row = list->visualItemRect(list->item(roof));
    ASSERT_TRUE(list->viewport()->rect().contains(row)) << "row " << row.y() << "+" << row.height()
                                                        << " in " << list->viewport()->height();
    const QImage before = list->viewport()->grab(row).toImage();
    chooseClass(roof);  // 20, 40, 250: dark, like a selection colour
    settle();
    const QImage after = list->viewport()->grab(row).toImage();
    EXPECT_NE(before, after) << "the current row is marked";
    const QColor own(20, 40, 250);
    int ownColour = 0, total = 0;
    // The right half of the row, inside the frame, away from the name and the count.
    for (int y = 4; y < after.height() - 4; ++y)
        for (int x = after.width() / 2; x < after.width() - 40; ++x, ++total)
            ownColour += QColor(after.pixel(x, y)) == own;
    EXPECT_GT(ownColour, total * 9 / 10) << "the row shows its class colour, not a selection colour";
    EXPECT_FALSE(list->item(roof)->isSelected());
}

// In a window half a 1600-pixel screen wide, with the longest texts (Planar
// polygon, visible only, a class hidden), the class and the counts are shown
// whole and the mode at least without its hint: sharing one row all three
// were cut ("Esc to turn the vi…", "poi…", "labell…"; at the first size,
// 900, with the sample's counts and a class named "cabinet"). The line keeps
// its height, and the view its size.
TEST_F(FirstHour, StatusLineShowsEveryTextWholeInAHalfScreenWindow)
{
    openGrid();
    app.window()->resize(800, 750);
    settle();
    StatusLine* line = app.status();
    const int height = line->height();
    const QSize view = gl()->size();
    clickButton(app.toolWindow(), "Planar");
    clickTool("Polygon");
    app.visibleOnlyBox()->setChecked(true);
    int some = none;  // a class of some point, hidden: the counts say how many are shown
    for (int k = 0; k < side * side && some == none; ++k)
        some = classOf(k);
    ASSERT_NE(some, none);
    app.hideClass(some, true);
    chooseClass(some == wall ? roof : wall);
    settle();
    ASSERT_TRUE(line->mode().contains("visible only")) << line->mode().toStdString();
    ASSERT_TRUE(line->counts().contains("shown")) << line->counts().toStdString();
    const auto labelOf = [line](const QString& text) -> const QLabel* {
        for (const QLabel* l : line->findChildren<QLabel*>())
            if (l->text() == text)
                return l;
        return nullptr;
    };
    const auto shownWhole = [](const QLabel* l, const QString& part) {
        return l->isVisible() && l->contentsRect().width() >= l->fontMetrics().horizontalAdvance(part);
    };
    for (const QString& text : {line->classText(), line->counts(), line->message()}) {
        SCOPED_TRACE(text.toStdString());
        const QLabel* l = labelOf(text);
        ASSERT_NE(l, nullptr);
        EXPECT_TRUE(shownWhole(l, text)) << "cut short";
        EXPECT_TRUE(QRect(QPoint(0, 0), line->size()).contains(QRect(l->mapTo(line, QPoint(0, 0)), l->size())));
    }
    const QLabel* mode = labelOf(line->mode());
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(shownWhole(mode, "Labelling with Planar Polygon, visible only")) << line->mode().toStdString();
    EXPECT_EQ(line->height(), height);
    EXPECT_EQ(gl()->size(), view);

    app.window()->resize(900, 750);
    settle();
    EXPECT_TRUE(shownWhole(mode, line->mode())) << "wide enough: the whole mode";
}

TEST_F(FirstHour, StatusLineSaysTheModeAndWhatTheToolsDid)
{
    openGrid();
    EXPECT_EQ(app.status()->mode().toStdString(), "Labelling with Brush \u2014 Esc to turn the view")
        << "the fixture hands the mouse to the tools";
    app.viewer()->setViewing(TRUE);
    EXPECT_EQ(app.status()->mode().toStdString(), "Viewing \u2014 Esc to label");
    app.viewer()->setViewing(FALSE);

    testsupport::Capture quiet(1);
    clickButton(app.toolWindow(), "Find unlabeled");
    EXPECT_EQ(app.status()->message().toStdString(), "50 unlabelled points left; the view moved onto the last of them");
    app.viewer()->resetToHomePosition();

    clickButton(app.toolWindow(), "Planar");
    EXPECT_EQ(app.status()->message().toStdString(), "Planar on: choose a tool to start");
    clickTool("Polygon");
    EXPECT_EQ(app.status()->message().toStdString(),
              "Planar: click corners around a flat area, double-click to fit the plane");
    EXPECT_EQ(app.status()->mode().toStdString(), "Labelling with Planar Polygon \u2014 Esc to turn the view");
    lasso({pixelOf({-0.5f, -0.5f, 1}), pixelOf({4.5f, -0.5f, 1}), pixelOf({4.5f, 4.5f, 1}),
           pixelOf({-0.5f, 4.5f, 1})});
    ASSERT_TRUE(app.planarWrapper()->hasPlane());
    EXPECT_EQ(app.status()->message().toStdString(), "plane fitted \u2014 max distance 0.1");
    clickButton(app.toolWindow(), "Planar");
    EXPECT_EQ(app.status()->message().toStdString(), "Planar off: choose a tool to label without the plane");

    clickTool("Brush");
    chooseClass(ground);
    // Paint every unlabelled point, then look again.
    testsupport::Capture quiet2(1);
    for (int k = 0; k < side * side; ++k)
        if (classOf(k) == none)
            app.label(k);
    settle();
    clickButton(app.toolWindow(), "Find unlabeled");
    EXPECT_EQ(app.status()->message().toStdString(), "No unlabelled point is left");
}

TEST_F(FirstHour, HelpSheetOpensFromItsButtonAndF1)
{
    openGrid();
    clickButton(app.toolWindow(), "Keys and mouse");
    auto* sheet = app.toolWindow()->findChild<QDialog*>("keysAndMouse");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    const QString text = sheet->findChild<QTextBrowser*>()->toPlainText();
    for (const char* needle : {"Esc", "Ctrl+Z", "Brush", "Polygon", "double-click", "Rectangle", "Lasso",
                               "right button", "Keyboard", "Shift", "Page Up", "Grow", "protect", "Compare labels",
                               "Find unlabeled", "Planar", "RotX and RotY wheels"})
        EXPECT_TRUE(text.contains(needle)) << needle;
    sheet->hide();
    key(Qt::Key_F1);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(app.toolWindow()->findChildren<QDialog*>("keysAndMouse").size(), 1);
}

TEST(Program, LinesReachAFileWhileTheProgramRuns)
{
    testsupport::TempDir dir;
    const std::string scan = dir.file("one.ptx");
    writeScan(scan, 1, 2, {{1, 2, 3}, {2, 3, 4}});
    const std::string classesPath = dir.file("classes.txt");
    testsupport::writeFile(classesPath, "ground 10 200 30 1\n");
    QProcess program;
    program.setStandardOutputFile(QString::fromStdString(dir.file("out.txt")));
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(PTXLABEL_PROGRAM, {QString::fromStdString(scan), QString::fromStdString(classesPath)});
    ASSERT_TRUE(program.waitForStarted());
    std::string text;
    // A program started on a loaded machine may take a while to get that far.
    QElapsedTimer waited;
    waited.start();
    while (text.find("Showing 2 pts\n") == std::string::npos && waited.elapsed() < testsupport::patienceMs) {
        QTest::qWait(50);
        text = testsupport::readFile(dir.file("out.txt"));
    }
    EXPECT_EQ(program.state(), QProcess::Running) << "still running: nothing was flushed by an exit";
    EXPECT_NE(text.find("Showing 2 pts\n"), std::string::npos) << text;
    program.kill();
    program.waitForFinished();
}

// Runs xdotool with these arguments; its standard output, trimmed.
QString xdotool(const QStringList& args, int* status = nullptr)
{
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(20000);
    if (status)
        *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(Program, DiscardingUnsavedLabelsOnCloseEndsWithStatusZero)
{
    REQUIRE_WINDOW_MANAGER();
    testsupport::TempDir dir;
    const std::string scan = dir.file("grid.ptx");
    writeScan(scan, 20, 20, planeGrid(20, 20));
    const std::string classesPath = dir.file("classes.txt");
    testsupport::writeFile(classesPath, "ground 10 200 30 1\n");
    const std::string labels = dir.file("grid.lbl");
    writeLabels(labels, std::vector<int>(400, 1));
    const std::string before = testsupport::readFile(labels);

    QProcess program;
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(PTXLABEL_PROGRAM, {QString::fromStdString(scan), QString::fromStdString(classesPath),
                                     QString::fromStdString(labels)});
    ASSERT_TRUE(program.waitForStarted());
    const QString title = "^" + QRegularExpression::escape(QString::fromStdString(scan)) + "$";
    QString win;
    ASSERT_TRUE(waitFor([&] { return !(win = xdotool({"search", "--name", title})).isEmpty(); }, 20000));
    win = win.section('\n', 0, 0);
    QTest::qWait(500);
    // Hand the mouse to the brush and paint "none" over the ground in the middle.
    xdotool({"windowactivate", "--sync", win});
    xdotool({"key", "--window", win, "Escape"});
    const QString geometry = xdotool({"getwindowgeometry", "--shell", win});
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString& line : geometry.split('\n')) {
        if (line.startsWith("X=")) x = line.mid(2).toInt();
        if (line.startsWith("Y=")) y = line.mid(2).toInt();
        if (line.startsWith("WIDTH=")) w = line.mid(6).toInt();
        if (line.startsWith("HEIGHT=")) h = line.mid(7).toInt();
    }
    ASSERT_GT(w, 0);
    xdotool({"mousemove", QString::number(x + w / 2 - 30), QString::number(y + h / 3)});
    xdotool({"mousedown", "1"});
    for (int i = 0; i < 6; ++i)
        xdotool({"mousemove_relative", "10", "4"});
    xdotool({"mouseup", "1"});
    const QString unsaved = "^\\*" + QRegularExpression::escape(QString::fromStdString(scan)) + "$";
    ASSERT_TRUE(waitFor([&] { return !xdotool({"search", "--name", unsaved}).isEmpty(); }, 20000))
        << "the stroke marked the title";

    // Close as the window manager does; the question comes; Discard is the
    // button after the default Save.
    xdotool({"windowactivate", "--sync", win});
    xdotool({"key", "alt+F4"});
    QString question;
    ASSERT_TRUE(waitFor([&] { return !(question = xdotool({"search", "--name", "^Unsaved labels$"})).isEmpty(); },
                        20000));
    xdotool({"windowactivate", "--sync", question.section('\n', 0, 0)});
    xdotool({"key", "Tab", "space"});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(testsupport::readFile(labels), before) << "nothing was saved";
}

}  // namespace
