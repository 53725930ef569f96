/*
 * Drives one main window through Qt mouse and key events sent to its widgets, and reads the
 * results back from the window's own members. make() or open() comes first, because the methods
 * that reach into the window go straight through win_. open() also installs the scripted dialogs
 * and settles the viewer's size, after which strokes use GL widget pixels with y running down.
 * File dialogs, close questions and restore questions are answered from queues, so a test queues
 * its answers before the action that asks.
 */
#include "tests/app/appdriver.h"

#include "app/growsource.h"

#include "app/coinwindow.h"
#include "app/keyrouter.h"
#include "nodes/SoIndexedNew.h"
#include "panels/typelist.h"
#include "select/VisibleOnly.h"
#include "tests/support/patience.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/SbViewVolume.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/lists/SoPathList.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QEventLoop>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace wintest {

// Each call uses up one path, and with none left returns a null string at once, so no real dialog
// holds up the test.
QString ScriptedDialogs::saveFileName(QWidget*, SaveQuestion& question)
{
    captions << question.caption;
    starts << question.start;
    // A question without filters leaves filterAnswers alone, so the queued filters stay in step
    // with the dialogs that offer some.
    if (!question.filters.isEmpty()) {
        filterLists.push_back(question.filters);
        if (!filterAnswers.isEmpty())
            question.filter = filterAnswers.takeFirst();
    }
    return answers.isEmpty() ? QString() : answers.takeFirst();
}

// Draws on the same answers as the save dialog, so paths must be queued in the order the dialogs
// of either kind will appear.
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
    // Copied before the erase, which would leave a reference to the front element dangling.
    const T c = answers.front();
    answers.erase(answers.begin());
    return c;
}

}  // namespace

// The question is recorded even when choices has run out and the answer falls back to Cancel.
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

App::App(classify* classes, ScriptedDialogs* dialogs) : classes_(classes), dialogs_(dialogs) {}

// Defined here because the header only forward-declares CoinWindow, and destroying the unique_ptr
// needs the complete type.
App::~App() = default;

void App::make()
{
    // When a window already exists, the new one is fully constructed before the old one is
    // destroyed.
    win_ = std::make_unique<CoinWindow>(classes_, nullptr);
    // Set before a scan is opened in this window. An empty hook is not passed on.
    if (growHook_)
        win_->growSource().setAfterTask(growHook_);
}

bool App::growBuilding() const { return win_->growSource().building(); }
bool App::growReady() const { return win_->growSource().ready(); }

const GrowGrid* App::growGrid() const
{
    return win_->growSource().get(win_->ptx, win_->labelling.sharedMap(), win_->coords);
}

bool App::setFile(const char* scan, const char* labels)
{
    // The scan opens in the event loop; here it is waited for.
    bool done = false, ok = false;
    QEventLoop wait;
    // Connected before the scan is requested, so a signal sent during setFile() itself is not
    // missed.
    const QMetaObject::Connection c = QObject::connect(win_.get(), &CoinWindow::opened, [&](bool opened) {
        done = true;
        ok = opened;
        wait.quit();
    });
    // The loop runs only if the request was accepted and no answer has come yet. Without the check
    // on done, an early signal would call quit() on a loop not yet running, and exec() would then
    // wait for a second one.
    if (win_->setFile(scan, labels) && !done)
        wait.exec();
    // The lambda refers to locals of this call, so it must not stay connected after the return.
    QObject::disconnect(c);
    return ok;
}

// A failed ASSERT returns from this method only; the calling test carries on unless it checks for
// the failure itself.
void App::open(const std::string& scan, const std::string& labels)
{
    make();
    // Installed before the scan is opened, so that questions asked during opening already reach
    // the script.
    win_->setDialogs(dialogs_);
    ASSERT_TRUE(setFile(scan.c_str(), labels.empty() ? nullptr : labels.c_str()));
    win_->resize(520, 460);
    win_->show();
    ASSERT_TRUE(testsupport::waitExposed(win_.get()));
    ASSERT_TRUE(testsupport::waitExposed(toolWindow()));
    // The same viewer size whatever the main window holds below it, so that
    // the tests' strokes land on the same pixels.
    const QSize glSize(540, 380);
    QElapsedTimer waited, asked;
    waited.start();
    asked.start();
    // Corrects the window by what the viewer lacks. If the viewer is 500 x 300 in a 520 x 460
    // window, the window is asked to become 560 x 540.
    win_->resize(win_->size() + glSize - gl()->size());
    while (gl()->size() != glSize && waited.elapsed() < testsupport::patienceMs) {
        // Asked again now and then: the window manager may still be taking
        // the window on and give it the size it was mapped at.
        if (asked.elapsed() >= 100) {
            win_->resize(win_->size() + glSize - gl()->size());
            asked.restart();
        }
        // Runs the event loop, without which the resize could not take effect.
        QTest::qWait(10);
    }
    // Fails here if the size was never reached, rather than later as strokes landing on the wrong
    // points.
    ASSERT_EQ(gl()->size(), glSize);
    win_->viewer->setViewing(FALSE);
    QApplication::processEvents();
}

void App::close()
{
    win_.reset();
}

QWidget* App::window() const { return win_.get(); }
QWidget* App::toolWindow() const { return win_->toolWindow; }
QWidget* App::gl() const { return win_->viewer->getGLWidget(); }

void App::press(QPoint at, Qt::MouseButton button)
{
    QTest::mousePress(gl(), button, Qt::NoModifier, at);
}

// The event says the left button is held whether or not press() was called, so it reads as a drag.
// sendEvent delivers it before returning.
void App::moveTo(QPoint at)
{
    QMouseEvent ev(QEvent::MouseMove, at, gl()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(gl(), &ev);
}

void App::release(QPoint at, Qt::MouseButton button)
{
    QTest::mouseRelease(gl(), button, Qt::NoModifier, at);
}

// A click in place, with no move event between press and release.
void App::stroke(QPoint at)
{
    press(at);
    release(at);
}

void App::key(int qtKey, Qt::KeyboardModifiers mods)
{
    QTest::keyClick(gl(), static_cast<Qt::Key>(qtKey), mods);
}

// Needs at least one corner. Three corners make four presses, the last two on the same pixel.
void App::lasso(const std::vector<QPoint>& corners)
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

void App::clickTool(const char* text)
{
    clickButton(toolWindow(), text);
}

// Searches the whole tree under top and clicks the first button whose text matches exactly,
// including any & that marks a shortcut. A missing button is recorded as a failure, but the test
// goes on.
void App::clickButton(QWidget* top, const char* text)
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

void App::chooseClass(int classIdx)
{
    QListWidget* list = labelList()->list;
    // The rectangle is in viewport coordinates, so the row must be scrolled into view for the
    // click to land on it.
    QRect r = list->visualItemRect(list->item(classIdx));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center() + QPoint(20, 0));
    // Reads the choice back, so that a click that missed shows up here and not in the labels
    // painted afterwards.
    ASSERT_EQ(labelList()->getType(), classIdx);
}

void App::protectClass(int classIdx)
{
    QListWidget* list = labelList()->list;
    QRect r = list->visualItemRect(list->item(classIdx));
    // Aims at the middle of the square at the row's left end, 10 pixels in for a row 20 high,
    // while chooseClass() clicks right of the row's centre.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(r.left() + r.height() / 2, r.center().y()));
}

void App::save(const std::string& path, bool currentOnly)
{
    // Appended at the back, so an answer left over from earlier would be taken first. It is used
    // only if the window asks dialogs_, which open() arranges and make() alone does not.
    dialogs_->answers << QString::fromStdString(path);
    clickButton(window(), currentOnly ? "Save current label" : "Save labels");
}

// Reads the index the point is drawn with, whereas counts() reports the labelling's own tally, so
// a test can hold one against the other.
int App::classOf(int idx) const
{
    return win_->points->materialIndex[idx];
}

bool App::shown(int idx) const
{
    // Positions past the mask's end are shown.
    const SoMFBool& mask = win_->points->visIndex;
    return idx >= mask.getNum() || mask[idx];
}

void App::setShown(int idx, bool shown)
{
    SoMFBool& mask = win_->points->visIndex;
    const int had = mask.getNum(), n = win_->points->coordIndex.getNum();
    if (had < n) {
        mask.setNum(n);
        SbBool* v = mask.startEditing();
        // The added entries must be TRUE, because positions past the mask's end count as shown.
        // With an empty mask and 1000 points, all 1000 are written before the one asked for
        // changes.
        std::fill(v + had, v + n, TRUE);
        mask.finishEditing();
    }
    mask.set1Value(idx, shown ? TRUE : FALSE);
}

const LabelCounts& App::counts() const { return win_->labelling.counts(); }
long long App::count(int cls) const { return counts().count(cls); }
const ShownMap& App::shownMap() const { return win_->labelling.map(); }

QPoint App::pixelOf(int idx) const
{
    const SbVec3f p = win_->coords->point[idx];
    return pixelOf({p[0], p[1], p[2]});
}

// Uses the camera as it is now, so a position taken before the view changes no longer fits. A
// point outside the view gives a pixel outside the widget, as nothing is clamped.
QPoint App::pixelOf(const std::array<float, 3>& world) const
{
    const SbViewportRegion& vp = win_->viewer->getViewportRegion();
    const SbVec2s size = vp.getViewportSizePixels();
    SbViewVolume vv = win_->viewer->getCamera()->getViewVolume(vp.getViewportAspectRatio());
    SbVec3f screen;
    vv.projectToScreen(SbVec3f(world[0], world[1], world[2]), screen);
    // projectToScreen gives fractions with y running up, while Qt's runs down. In a 540 x 380
    // viewport (0.5, 0.25) becomes pixel (270, 285).
    return QPoint(static_cast<int>(screen[0] * size[0]), static_cast<int>((1.0f - screen[1]) * size[1]));
}

int App::scanCopiesInGraph() const
{
    SoSearchAction search;
    search.setNode(win_->ptxSep);
    // The default interest stops at the first path; ALL finds one for each place the separator
    // hangs in the graph. Children that a switch has turned off are not searched.
    search.setInterest(SoSearchAction::ALL);
    search.apply(win_->root());
    return search.getPaths().getLength();
}

// These accessors read the window's members at each call, so a test should ask again after
// close(), make() or opening another scan.
QGroupBox* App::settingsBox() const { return win_->settingsBox; }
ptx_master* App::scan() const { return win_->ptx; }
seg_hist* App::history() const { return win_->hist; }
SoQtExaminerViewer* App::viewer() const { return win_->viewer; }
SoIndexedNew* App::pointSet() const { return win_->points; }
SoCoordinate3* App::coords() const { return win_->coords; }
SoMaterial* App::material() const { return win_->material; }
SoCursor* App::cursor() const { return win_->cursor; }
ScanLook& App::look() const { return win_->look; }
LookPanel* App::lookPanel() const { return win_->lookPanel; }
SoDrawStyle* App::pointStyle() const { return win_->pointStyle; }
SoGroup* App::tool() const { return win_->selection; }
SoSeparator* App::scanSeparator() const { return win_->ptxSep; }
SoSeparator* App::root() const { return win_->root(); }
SoBaseSelection* App::planarWrapper() const { return win_->planarSel; }
TypeList* App::labelList() const { return win_->typeList; }
StatusLine* App::status() const { return win_->statusLine; }
EditState* App::editState() const { return win_->edits; }
Labelling& App::labelling() const { return win_->labelling; }
Autosave* App::autosave() const { return win_->autosave; }
PointVisibility& App::visibility() const { return win_->visibility; }
GrowSettings& App::growSettings() const { return win_->growSettings; }
std::vector<QPointer<CmpTable>>& App::comparisons() const { return win_->tables; }
QCheckBox* App::planarBox() const { return win_->planarCheck; }
QCheckBox* App::invertBox() const { return win_->invertCheck; }
QDoubleSpinBox* App::distanceBox() const { return win_->distSpin; }
QSlider* App::brushSlider() const { return win_->brushSlider; }
QPushButton* App::saveButton() const { return win_->saveButton; }
int App::brushSize() const { return win_->brushSize(); }
// Found by object name; the result is null if no spin box in the tool window carries it.
QSpinBox* App::undoStepsBox() const { return win_->toolWindow->findChild<QSpinBox*>(QStringLiteral("undoSteps")); }
const std::vector<KeyBinding>& App::keyBindings() const { return win_->keyRouter()->bindings(); }
void App::setBrushSize(int pixels) { win_->setBrushSize(pixels); }
bool App::visibleOnly() const { return win_->visibleOnly().on; }
float App::visibleDepth() const { return win_->visibleOnly().depth; }

QCheckBox* App::visibleOnlyBox() const
{
    // Matched by its visible label, so rewording the check box means changing this too.
    for (QCheckBox* b : win_->settingsBox->findChildren<QCheckBox*>())
        if (b->text() == "Visible only")
            return b;
    return nullptr;
}

QDoubleSpinBox* App::depthBox() const
{
    return win_->settingsBox->findChild<QDoubleSpinBox*>(QStringLiteral("visibleDepth"));
}

void App::hideClass(int idx, bool hide) { win_->hideClass(idx, hide); }

void App::setDialogs(Dialogs* dialogs) { win_->setDialogs(dialogs); }
void App::label(int idx) { win_->label_point(idx); }
void App::beginStroke() { win_->beginStroke(); }
void App::refreshStatus() { win_->refreshStatus(); }
void App::redoLastSegment() { win_->redoLastSegment(); }
void App::setHistoryCap(std::size_t bytes) { win_->labelling.setHistoryCap(bytes); }
void App::findEmpty() { win_->findEmpty(); }
void App::boxClicked() { win_->boxClicked(); }
void App::showLines(const std::string& path) { win_->view_line(path.c_str()); }
void App::saveClicked(bool currentOnly) { currentOnly ? win_->saveOnlyClicked() : win_->saveClicked(); }
void App::compareClicked() { win_->compareClicked(); }
void App::quitOnSignals() { win_->quitOnSignals(); }
int App::endedBySignal() const { return win_->endedBySignal(); }

}  // namespace wintest
