#include "tests/app/windowfixture.h"

#include "nodes/SoIndexedNew.h"
#include "panels/typelist.h"
#include "tests/support/glview.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/lists/SoPathList.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <Inventor/Qt/SoQt.h>
#include <cstdio>

namespace wintest {

void writeScan(const std::string& path, int rows, int cols, const std::vector<Xyz>& pts)
{
    std::string text = std::to_string(rows) + "\n" + std::to_string(cols) + "\n";
    text += "0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    char line[128];
    for (const Xyz& p : pts) {
        std::snprintf(line, sizeof line, "%g %g %g %s\n", p[0], p[1], p[2],
                      p[0] == 0 && p[1] == 0 && p[2] == 0 ? "0" : "0.5");
        text += line;
    }
    testsupport::writeFile(path, text);
}

void writeLabels(const std::string& path, const std::vector<int>& ids)
{
    std::string text = "0\n";
    for (int id : ids)
        text += std::to_string(id) + " 0\n";
    testsupport::writeFile(path, text);
}

QString ScriptedDialogs::saveFileName(QWidget*, const QString& caption)
{
    captions << caption;
    return answers.isEmpty() ? QString() : answers.takeFirst();
}

QString ScriptedDialogs::openFileName(QWidget*, const QString& caption)
{
    captions << caption;
    return answers.isEmpty() ? QString() : answers.takeFirst();
}

void ScriptedDialogs::warning(QWidget*, const QString&, const QString& text)
{
    warnings << text;
}

namespace {

// The next scripted answer, or fallback when none is left.
template <class T> T takeFront(std::vector<T>& answers, T fallback)
{
    if (answers.empty())
        return fallback;
    const T c = answers.front();
    answers.erase(answers.begin());
    return c;
}

}  // namespace

Dialogs::UnsavedChoice ScriptedDialogs::askUnsaved(QWidget*, const QString& what)
{
    unsavedAsked << what;
    return takeFront(choices, UnsavedChoice::Cancel);
}

Dialogs::RestoreChoice ScriptedDialogs::askRestore(QWidget*, const QString& when)
{
    restoreAsked << when;
    return takeFront(restoreChoices, RestoreChoice::Later);
}

std::vector<Xyz> planeGrid(int rows, int cols, const std::vector<int>& empty)
{
    std::vector<Xyz> pts;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            pts.push_back({double(c), double(r), 1.0});
    for (int j : empty)
        pts[j] = {0, 0, 0};
    return pts;
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool runMainLoop(QObject* context, const std::function<void()>& f)
{
    QTimer::singleShot(50, context, f);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { SoQt::exitMainLoop(); });
    watchdog.start(10000);
    SoQt::mainLoop();
    return watchdog.isActive();
}

bool colourNear(const testsupport::Frame& f, QPoint at, const testsupport::Rgb& colour)
{
    const int x = at.x(), y = f.height - 1 - at.y();
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (f.at(x + dx, y + dy).near(colour, 3))
                return true;
    return false;
}

void fillClasses(classify& classes)
{
    classes.addClass("ground", 10, 200, 30, 1);
    classes.addClass("wall", 250, 0, 5, 2);
    classes.addClass("roof", 20, 40, 250, 3);
    classes.addClass("none", 160, 32, 240, -20);
}

WindowTest::WindowTest()
{
    fillClasses(classes);
}

WindowTest::~WindowTest()
{
    win.reset();
    QApplication::processEvents();
}

void WindowTest::open(const std::string& scan, const std::string& labels)
{
    win = std::make_unique<CoinWindow>(&classes, nullptr);
    win->setDialogs(&dialogs);
    ASSERT_TRUE(win->setFile(scan.c_str(), labels.empty() ? nullptr : labels.c_str()));
    win->resize(520, 460);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win->toolWindow));
    // The same viewer size whatever the main window holds below it, so that
    // the tests' strokes land on the same pixels.
    const QSize glSize(540, 380);
    for (int i = 0; i < 200 && gl()->size() != glSize; ++i) {
        if (i % 10 == 0)
            win->resize(win->size() + glSize - gl()->size());
        QTest::qWait(10);
    }
    ASSERT_EQ(gl()->size(), glSize);
    win->viewer->setViewing(FALSE);
    QApplication::processEvents();
}

QWidget* WindowTest::gl() const
{
    return win->viewer->getGLWidget();
}

QPoint WindowTest::pixelOf(int idx) const
{
    const SbVec3f p = win->coords->point[idx];
    return pixelOf({p[0], p[1], p[2]});
}

QPoint WindowTest::pixelOf(const std::array<float, 3>& world) const
{
    const SbViewportRegion& vp = win->viewer->getViewportRegion();
    const SbVec2s size = vp.getViewportSizePixels();
    SbViewVolume vv = win->viewer->getCamera()->getViewVolume(vp.getViewportAspectRatio());
    SbVec3f screen;
    vv.projectToScreen(SbVec3f(world[0], world[1], world[2]), screen);
    return QPoint(static_cast<int>(screen[0] * size[0]), static_cast<int>((1.0f - screen[1]) * size[1]));
}

void WindowTest::press(QPoint at, Qt::MouseButton button)
{
    QTest::mousePress(gl(), button, Qt::NoModifier, at);
}

void WindowTest::moveTo(QPoint at)
{
    QMouseEvent ev(QEvent::MouseMove, at, gl()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
    QApplication::sendEvent(gl(), &ev);
}

void WindowTest::release(QPoint at, Qt::MouseButton button)
{
    QTest::mouseRelease(gl(), button, Qt::NoModifier, at);
}

void WindowTest::stroke(QPoint at)
{
    press(at);
    release(at);
}

void WindowTest::key(int qtKey, Qt::KeyboardModifiers mods)
{
    QTest::keyClick(gl(), static_cast<Qt::Key>(qtKey), mods);
}

void WindowTest::lasso(const std::vector<QPoint>& corners)
{
    for (const QPoint& c : corners) {
        moveTo(c);
        stroke(c);
    }
    // A quick second press where the last click was closes it.
    press(corners.back());
    release(corners.back());
    QApplication::processEvents();
}

void WindowTest::clickTool(const char* text)
{
    clickButton(win->toolWindow, text);
}

void WindowTest::clickButton(QWidget* top, const char* text)
{
    for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
        if (b->text() == text) {
            // Radio buttons and check boxes take clicks on their indicator
            // and text only, not on the whole row.
            const bool pushButton = qobject_cast<QPushButton*>(b) != nullptr;
            const QPoint at = pushButton ? b->rect().center() : QPoint(8, b->height() / 2);
            QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, at);
            return;
        }
    }
    ADD_FAILURE() << "no button " << text;
}

void WindowTest::chooseClass(int classIdx)
{
    QListWidget* list = win->typeList->list;
    QRect r = list->visualItemRect(list->item(classIdx));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center() + QPoint(20, 0));
    ASSERT_EQ(win->typeList->getType(), classIdx);
}

void WindowTest::protectClass(int classIdx)
{
    QListWidget* list = win->typeList->list;
    QRect r = list->visualItemRect(list->item(classIdx));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(r.left() + r.height() / 2, r.center().y()));
}

int WindowTest::classOf(int idx) const
{
    return win->points->materialIndex[idx];
}

bool WindowTest::shown(int idx) const
{
    return win->points->visIndex[idx];
}

int WindowTest::scanCopiesInGraph() const
{
    SoSearchAction search;
    search.setNode(win->ptxSep);
    search.setInterest(SoSearchAction::ALL);
    search.apply(win->root());
    return search.getPaths().getLength();
}

static void widgetTexts(QLayout* l, std::vector<std::string>& texts)
{
    for (int i = 0; i < l->count(); ++i) {
        QWidget* w = l->itemAt(i)->widget();
        if (w && w->metaObject() == &QWidget::staticMetaObject && w->layout())
            widgetTexts(w->layout(), texts);  // a row of widgets
        else if (auto* label = qobject_cast<QLabel*>(w))
            texts.push_back("label:" + label->text().toStdString());
        else if (qobject_cast<QSlider*>(w))
            texts.push_back("slider");
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            texts.push_back(std::string(w->metaObject()->className()) + ":" + b->text().toStdString());
        else if (w)
            texts.push_back(w->metaObject()->className());
    }
}

std::vector<std::string> WindowTest::settingsTexts() const
{
    std::vector<std::string> texts;
    widgetTexts(win->settingsBox->layout(), texts);
    return texts;
}

}  // namespace wintest
