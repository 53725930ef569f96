#include "app/coinwindow.h"

#include "app/dialogs.h"
#include "app/autosave.h"
#include "app/editstate.h"
#include "app/findview.h"
#include "app/helpsheet.h"
#include "app/labelviewer.h"
#include "app/labelexport.h"
#include "app/lineoverlay.h"
#include "app/nodeclasses.h"
#include "app/scanload.h"
#include "app/scenebuild.h"
#include "app/recovery.h"
#include "app/seg_hist.h"
#include "app/statusline.h"
#include "app/toolplacement.h"
#include "classes/classify.h"
#include "nodes/SoCursor.h"
#include "nodes/SoIndexedNew.h"
#include "panels/classrowdelegate.h"
#include "panels/cmptable.h"
#include "panels/growsettings.h"
#include "panels/labelclass.h"
#include "panels/lookpanel.h"
#include "panels/typelist.h"
#include "planar/SoBaseSelection.h"
#include "planar/growselect.h"
#include "planar/planeselect.h"
#include "scan/ptx.h"
#include "select/SoKeySelect.h"
#include "select/SoPenSelection.h"
#include "select/SoPolySelection.h"
#include "select/brushselect.h"

#include <Inventor/Qt/SoQt.h>
#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/draggers/SoTransformBoxDragger.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoEventCallback.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSelection.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/sensors/SoFieldSensor.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QLayout>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <typeinfo>
#include <vector>

namespace {

QtDialogs defaultDialogs;

// What the program keeps between runs: ~/.config/ptxlabel/ptxlabel.conf.
std::unique_ptr<QSettings> settingsStore()
{
    return std::make_unique<QSettings>(QStringLiteral("ptxlabel"), QStringLiteral("ptxlabel"));
}

}  // namespace

CoinWindow::CoinWindow(classify* classes_, QWidget* parent)
    : QWidget(parent), ptx(nullptr), classes(nullptr), typeList(nullptr), hist(nullptr),
      saveButton(nullptr), brushSlider(nullptr), distSpin(nullptr), invertCheck(nullptr),
      settingsBox(nullptr), viewer(nullptr), cursor(nullptr), selection(nullptr), ptxSep(nullptr),
      coords(nullptr), points(nullptr), material(nullptr), pointStyle(nullptr), lookPanel(nullptr),
      planarCheck(nullptr),
      planarSel(nullptr), toolWindow(nullptr), edits(nullptr), autosave(nullptr), statusLine(nullptr),
      root_(nullptr), dialogs_(&defaultDialogs), visSensor_(nullptr), visible_(0),
      visibleStale_(false)
{
    initClasses();
    planarSel = nullptr;
    classes = classes_;
    hist = new seg_hist;
    edits = new EditState(hist, this);
    connect(edits, &EditState::unsavedChanged, this, &CoinWindow::showTitle);
    connect(edits, &EditState::labelsChanged, this, &CoinWindow::refreshStatus);
    toolName_ = tr("Brush");
    // Tools say when a step is over; one that does not still has its labels
    // shown once the event that made them has been handled.
    labelEdit.onOpen = [this] { QTimer::singleShot(0, this, [this] { labelEdit.close(); }); };
    labelEdit.onClose = [this] { visibility.close(); };
    refocus_ = new QTimer(this);
    refocus_->setInterval(80);
    connect(refocus_, &QTimer::timeout, this, &CoinWindow::refocusViewer);
    look = ScanLook(LookSettings::read(*settingsStore()));
    look.changed = [this](const LookSettings& s) { lookChanged(s); };
    makeSelectionBox();
    makeViewWind();
    // Ctrl+Z, T and F1 are the program's wherever the focus is in its windows
    // (and still reach the scene's tools when they go to the viewer).
    qApp->installEventFilter(this);
}

CoinWindow::~CoinWindow()
{
    // First: an autosave still writing stops before anything it asks for goes.
    delete autosave;
    autosave = nullptr;
    qApp->removeEventFilter(this);
    labelEdit.setPoints(nullptr);
    visibility.attach(nullptr, nullptr, 0);
    for (QPointer<CmpTable>& t : tables)
        delete t.data();
    delete toolWindow;
    delete visSensor_;
    viewer->setSceneGraph(nullptr);
    delete viewer;
    if (ptxSep)
        ptxSep->unref();
    root_->unref();
    pointArrays_.reset();
    delete ptx;
    delete hist;
}

void CoinWindow::initClasses()
{
    // SoQt may be brought up only once per process; a second window (tests)
    // or a harness that already did it finds the binding in place.
    if (!SoQt::getTopLevelWidget())
        SoQt::init(this);
    registerNodeClasses();
}

void CoinWindow::setDialogs(Dialogs* d)
{
    dialogs_ = d ? d : &defaultDialogs;
}

void CoinWindow::makeViewWind()
{
    // Inside this window from the start: made as a window of its own and
    // moved in later, its first frame was drawn at the wrong size or not at all.
    // The viewer sizes its widget to fill its parent whenever the parent is
    // resized, so it gets a holder of its own in the layout: with the window
    // itself as parent it was stretched over the buttons and the status line.
    auto* viewerHolder = new QWidget(this);
    auto* labelViewer = new LabelViewer(viewerHolder);
    labelViewer->onViewingChanged = [this](bool) { showMode(); };
    viewer = labelViewer;
    viewer->setBackgroundColor(SbColor(0.7843137f, 0.7843137f, 0.7843137f));

    root_ = new SoSeparator;
    root_->ref();
    auto* keys = new SoEventCallback;
    selection = new brushSelect(this);

    root_->addChild(new SoPerspectiveCamera);
    root_->addChild(selection);
    keys->addEventCallback(SoKeyboardEvent::getClassTypeId(), undoCallback, this);
    root_->addChild(keys);
    auto* overlayCamera = new SoPerspectiveCamera;
    overlayCamera->position.setValue(0.0f, 0.0f, 5.0f);
    overlayCamera->nearDistance = 0.1f;
    overlayCamera->farDistance = 10.0f;
    root_->addChild(overlayCamera);
    cursor = new SoCursor;
    cursor->rad = 0.01f;
    root_->addChild(cursor);
    // The first brush shows its circle like every later one.
    auto* firstBrush = static_cast<brushSelect*>(selection);
    firstBrush->setRad(brushRadius);
    cursor->rad.connectFrom(&firstBrush->rad);

    viewer->setSceneGraph(root_);
    viewer->setAutoRedraw(TRUE);

    auto* layout = new QVBoxLayout(this);
    auto* holderLayout = new QVBoxLayout(viewerHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(viewer->getWidget());
    layout->addWidget(viewerHolder, 1);
    saveButton = new QPushButton(tr("Save labels"));
    layout->addWidget(saveButton);
    auto* saveOnly = new QPushButton(tr("Save current label"));
    layout->addWidget(saveOnly);
    auto* tools = new QPushButton(tr("Tools"));
    tools->setToolTip(tr("Show the tool window (T)"));
    layout->addWidget(tools);
    connect(tools, &QPushButton::clicked, this, &CoinWindow::showTools);
    // Clicked, they would keep the keys: Esc and the keyboard tool's keys
    // must still reach the viewer.
    for (QPushButton* b : {saveButton, saveOnly, tools})
        b->setFocusPolicy(Qt::NoFocus);
    statusLine = new StatusLine;
    layout->addWidget(statusLine);
    connect(saveButton, &QPushButton::clicked, this, &CoinWindow::saveClicked);
    connect(saveOnly, &QPushButton::clicked, this, &CoinWindow::saveOnlyClicked);
    // The viewer's own default is a thumbnail; start at a size one can label in.
    resize(900, 750);
}

bool CoinWindow::setFile(const char* path, const char* labelPath)
{
    // Before this window is shown the tool window stays off the screen too:
    // mapped alone while the load's events run, it would be placed first
    // and push this window aside.
    const bool holdTools = !isVisible() && toolWindow->isVisible();
    if (holdTools)
        toolWindow->hide();
    ScanLoad load(tr(path), toolWindow);
    load.run([&] { ptx = ptx_master::openptx(path, labelPath); });
    if (load.cancelled()) {
        std::fprintf(stderr, "ptxlabel: opening scan %s was cancelled\n", path);
        return false;
    }
    if (!ptx || !ptx->loaded) {
        std::fprintf(stderr, "ptxlabel: cannot show scan %s: the file could not be read\n", path);
        return false;
    }
    load.building();
    load_ = &load;
    ptxSep = ptx_to_sep(ptx);
    load_ = nullptr;
    ptxSep->ref();
    if (load.cancelled()) {
        std::fprintf(stderr, "ptxlabel: opening scan %s was cancelled\n", path);
        return false;
    }
    if (holdTools)
        toolWindow->show();
    growSource_.reset();
    look.show(points, pointStyle, ptx, &shownGrid.shown, shownGrid.count, classes->getIdxByName("none"));
    visibility.attach(&points->visIndex, &points->materialIndex, static_cast<int>(classes->names.size()));
    selection->addChild(ptxSep);
    viewer->viewAll();
    // Home goes back to the framed scan, not to the empty scene's view.
    viewer->saveHomePosition();
    scanTitle_ = tr(path);
    setWindowTitle(scanTitle_);

    labelCounts.reset(points->materialIndex.getValues(0), points->materialIndex.getNum(),
                      static_cast<int>(classes->names.size()));
    edits->loaded();
    const auto* labelled = dynamic_cast<const labelled_ptx*>(ptx);
    const std::string openedLabels = labelPath ? labelPath
                                     : labelled ? (labelled->label_name.empty() ? std::string(path) + ".lbl"
                                                                                : labelled->label_name)
                                                : std::string();
    // Said and asked once the window stands, so both come over the scan.
    reportLoadProblems(openedLabels);
    QTimer::singleShot(0, this, [this, scan = std::string(path), openedLabels] { offerRecovery(scan, openedLabels); });
    delete autosave;
    autosave = new Autosave(path, recovery::appDataFolder(), [this] {
        Autosave::Labels l;
        l.grid = &shownGrid;
        l.classIdx = points->materialIndex.getValues(0);
        l.numShown = points->materialIndex.getNum();
        for (int i = 0; i < static_cast<int>(classes->names.size()); ++i)
            l.ids.push_back(classes->ids[i]);
        return l;
    }, edits, this);
    connect(autosave, &Autosave::notice, statusLine, &StatusLine::say);
    delete visSensor_;
    visSensor_ = new SoFieldSensor(visibilityChanged, this);
    // Immediate: it only marks the count stale, and a table's change must
    // show in the very next status.
    visSensor_->setPriority(0);
    visSensor_->attach(&points->visIndex);
    visibleStale_ = true;
    refreshStatus();
    showMode();
    return true;
}

void CoinWindow::reportLoadProblems(const std::string& labelPath)
{
    std::vector<std::string> problems = ptx->warnings;
    if (!unknownIds_.empty()) {
        std::string line = labelPath + ": label ids the classes file has no class for, shown as \"none\":";
        for (std::size_t i = 0; i < unknownIds_.size(); ++i) {
            const long long n = unknownIds_[i].second;
            line += (i ? ", " : " ") + std::to_string(unknownIds_[i].first) + " (" +
                    groupedNumber(n).toStdString() + (n == 1 ? " point)" : " points)");
        }
        std::fprintf(stderr, "%s\n", line.c_str());
        problems.push_back(line);
    }
    if (problems.empty())
        return;
    QString text = tr("The scan is open, but reading it found problems; nothing is saved unless you label:");
    for (const std::string& p : problems)
        text += QStringLiteral("\n\n") + QString::fromLocal8Bit(p.c_str());
    QTimer::singleShot(0, this, [this, text] { dialogs_->warning(this, tr("Problems opening the scan"), text); });
}

void CoinWindow::lookChanged(const LookSettings& s)
{
    s.write(*settingsStore());
    if (lookPanel)
        lookPanel->showLook(s.mode, s.pointSize, s.depthShading);
    if (statusLine)
        statusLine->say(tr("Colour: %1; points %2 px; depth shading %3")
                            .arg(ScanLook::modeName(s.mode))
                            .arg(s.pointSize)
                            .arg(s.depthShading ? tr("on") : tr("off")));
}

void CoinWindow::showMode()
{
    if (!statusLine || !viewer)
        return;
    QString tool = toolName_;
    if (planarSel)
        tool = tr("Planar %1").arg(tool);
    statusLine->setMode(modeText(viewer->isViewing(), tool));
}

void CoinWindow::planarToggled(bool on)
{
    statusLine->say(on ? tr("Planar on: choose a tool to start")
                       : tr("Planar off: choose a tool to label without the plane"));
}

void CoinWindow::planeFitted(void* window)
{
    auto* w = static_cast<CoinWindow*>(window);
    if (w->wrapperDone_)
        w->wrapperDone_(w->wrapperDoneData_);
    if (w->planarSel && w->planarSel->hasPlane())
        w->statusLine->say(tr("plane fitted \u2014 max distance %1")
                               .arg(static_cast<double>(w->planarSel->selector->dist.getValue())));
    w->showMode();
}

void CoinWindow::focusViewer()
{
    activateWindow();
    viewer->getGLWidget()->setFocus(Qt::OtherFocusReason);
    // A window manager focuses the tool window on the press of the click and
    // may take that request back after granting it, or drop it, late on a
    // busy machine: it is asked again for a while, until the user presses a
    // button elsewhere.
    refocusTries_ = 25;
    refocus_->start();
}

void CoinWindow::refocusViewer()
{
    if (--refocusTries_ <= 0)
        refocus_->stop();
    // A question asked meanwhile keeps the keys.
    if (QApplication::activeModalWidget()) {
        refocus_->stop();
        return;
    }
    // At first a dropped request (no window of ours active) is made again;
    // later only our own tool window is argued with, so a user who went on to
    // another program keeps it.
    QWidget* active = QApplication::activeWindow();
    if (active == toolWindow || (!active && refocusTries_ >= 20))
        activateWindow();
    else if (active == this && QApplication::focusWidget() != viewer->getGLWidget())
        viewer->getGLWidget()->setFocus(Qt::OtherFocusReason);
}

void CoinWindow::showTools()
{
    toolWindow->show();
    toolWindow->raise();
}

void CoinWindow::placeToolWindow()
{
    if (!isVisible() || !toolWindow->isVisible())
        return;
    QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1600, 1200);
    const QPoint at = toolWindowPosition(frameGeometry(), toolWindow->frameGeometry().size(), area);
    if (toolWindow->pos() != at)
        toolWindow->move(at);
}

void CoinWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Made before this window had a native one, the tool window could not
    // name it as its parent window then.
    QWindow* mine = windowHandle();
    QWindow* tools = toolWindow->windowHandle();
    if (mine && tools && tools->transientParent() != mine) {
        const bool shown = toolWindow->isVisible();
        toolWindow->hide();
        toolWindow->winId();
        toolWindow->windowHandle()->setTransientParent(mine);
        if (shown)
            toolWindow->show();
    }
    fitToolWindowToClasses();
    placeToolWindow();
}

void CoinWindow::fitToolWindowToClasses()
{
    if (toolWindowFitted_ || !toolWindow->isVisible())
        return;
    toolWindowFitted_ = true;
    QListWidget* list = typeList->list;
    if (list->count() == 0)
        return;
    toolWindow->layout()->activate();
    const int rows = list->sizeHintForRow(0) * list->count();
    const int missing = rows - list->viewport()->height();
    if (missing <= 0)
        return;
    QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const int frame = toolWindow->frameGeometry().height() - toolWindow->height();
    const int room = screen->availableGeometry().height() - frame;
    const int height = std::min(toolWindow->height() + missing, room);
    if (height > toolWindow->height())
        toolWindow->resize(toolWindow->width(), height);
}

void CoinWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The window manager places this window after it is shown; the tool
    // window follows it then and whenever it moves.
    placeToolWindow();
}

void CoinWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeToolWindow();
}

void CoinWindow::offerRecovery(const std::string& scanPath, const std::string& labelPath)
{
    const std::string appData = recovery::appDataFolder();
    const std::optional<recovery::Offer> offer = recovery::find(scanPath, appData, labelPath);
    if (!offer)
        return;
    std::vector<int> ids;
    std::string why;
    if (!recovery::read(offer->path, ptx->npts(), ids, why)) {
        const std::string aside = recovery::setAside(offer->path);
        const std::string kept = aside.empty() ? "it could not be moved aside (" + std::string(std::strerror(errno)) + ")"
                                               : "it is kept as " + aside;
        std::fprintf(stderr, "ptxlabel: the recovery file does not fit the scan and is not loaded: %s; %s\n",
                     why.c_str(), kept.c_str());
        dialogs_->warning(this, tr("Recovered labels"),
                          tr("The recovery file does not fit the scan and is not loaded: %1; %2.")
                              .arg(QString::fromStdString(why), QString::fromStdString(kept)));
        return;
    }
    const QString when = QDateTime::fromSecsSinceEpoch(offer->written.tv_sec).toString("yyyy-MM-dd hh:mm:ss");
    switch (dialogs_->askRestore(this, when)) {
    case Dialogs::RestoreChoice::Later:
        return;
    case Dialogs::RestoreChoice::Discard:
        recovery::removeAll(scanPath, appData);
        return;
    case Dialogs::RestoreChoice::Restore:
        break;
    }
    const int n = points->materialIndex.getNum();
    recovery::classIndices(ids, shownGrid, *classes, points->materialIndex.startEditing(), n);
    points->materialIndex.finishEditing();
    labelCounts.reset(points->materialIndex.getValues(0), n, static_cast<int>(classes->names.size()));
    edits->replaced();
}

void CoinWindow::visibilityChanged(void* window, SoSensor*)
{
    auto* w = static_cast<CoinWindow*>(window);
    if (w->visibleStale_)
        return;
    w->visibleStale_ = true;
    QTimer::singleShot(0, w, &CoinWindow::refreshStatus);
}

void CoinWindow::showTitle(bool unsaved)
{
    setWindowTitle(unsaved ? QStringLiteral("*") + scanTitle_ : scanTitle_);
}

void CoinWindow::refreshStatus()
{
    if (!statusLine)
        return;
    if (visibleStale_ && points) {
        // Hiding changes seldom (a comparison table, a class hidden or shown, a
        // stroke into a hidden class), so one count of the whole mask is cheap enough.
        const SbBool* vis = points->visIndex.getValues(0);
        const int n = std::min(points->visIndex.getNum(), points->materialIndex.getNum());
        visible_ = std::count(vis, vis + n, TRUE) + std::max(0, points->materialIndex.getNum() - n);
        visibleStale_ = false;
    }
    const int none = classes->getIdxByName("none");
    statusLine->setCounts(countsText(labelCounts, none, visible_));
    const int current = typeList->getType();
    std::string name;
    unsigned char r, g, b;
    if (current >= 0 && current < static_cast<int>(classes->names.size()))
        classes->getClassByIdx(current, name, r, g, b);
    statusLine->setClassText(classText(QString::fromLatin1(name.c_str()), labelCounts.count(current)));
    for (int i = 0; i < labelCounts.numClasses(); ++i)
        typeList->setCount(i, labelCounts.count(i));
}

bool CoinWindow::handleKey(QObject* watched, QKeyEvent* key)
{
    // A modal dialog (a file dialog, a question) keeps its own keys.
    if (QApplication::activeModalWidget() || !watched->isWidgetType())
        return false;
    // Keys the viewer will get (also those forwarded from the tool window)
    // are acted on when they reach it.
    if (key->type() == QEvent::KeyPress && forwardsToViewer(watched, key))
        return false;
    const bool undoKey = key->key() == Qt::Key_Z && (key->modifiers() & Qt::ControlModifier);
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool toolsKey = key->key() == Qt::Key_T && plain &&
                          !qobject_cast<QAbstractSpinBox*>(watched);
    const bool helpKey = key->key() == Qt::Key_F1;
    // The look's keys; not while typing into a box of the tool window.
    const bool typing = qobject_cast<QAbstractSpinBox*>(watched) || qobject_cast<QComboBox*>(watched);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const int k = key->key();
    const bool lookKey = !typing && mods == Qt::NoModifier &&
                         ((plain && (k == Qt::Key_C || k == Qt::Key_E || k == Qt::Key_Equal)) ||
                          k == Qt::Key_Plus || k == Qt::Key_Minus);
    if (!undoKey && !toolsKey && !helpKey && !lookKey)
        return false;
    if (key->type() == QEvent::ShortcutOverride) {
        // Ours, not a widget's shortcut (a spin box's own undo, say).
        key->accept();
        return true;
    }
    // The scene sees these keys too (the keyboard tool prints and labels
    // for every key); its own Ctrl+Z callback then leaves this press alone.
    const bool toScene = viewer && watched == viewer->getGLWidget();
    if (undoKey && toScene) {
        undoneByKey_ = true;
        QTimer::singleShot(0, this, [this] { undoneByKey_ = false; });
    }
    // Held down, the key repeats; one press is one step.
    if (!key->isAutoRepeat()) {
        if (undoKey)
            undoLastStroke();
        else if (toolsKey)
            showTools();
        else if (lookKey)
            lookKeyPressed(k);
        else
            showHelpSheet(toolWindow);
    }
    return !toScene;
}

void CoinWindow::lookKeyPressed(int k)
{
    if (k == Qt::Key_C)
        look.nextMode();
    else if (k == Qt::Key_E)
        look.setDepthShading(!look.settings().depthShading);
    else if (k == Qt::Key_Minus)
        look.setPointSize(look.settings().pointSize - 1);
    else
        look.setPointSize(look.settings().pointSize + 1);
}

bool CoinWindow::forwardsToViewer(QObject* watched, const QKeyEvent* key) const
{
    // Keys that land in the tool window (after a click in it) belong to the
    // viewer: Esc, the keyboard tool's keys, Shift. A spin box keeps its own.
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != toolWindow || QApplication::activeModalWidget() ||
        qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
        return false;
    // A clicked slider keeps the keys that move it.
    const int k = key->key();
    return !(qobject_cast<QAbstractSlider*>(w) && (k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Up ||
                                                   k == Qt::Key_Down || k == Qt::Key_PageUp ||
                                                   k == Qt::Key_PageDown || k == Qt::Key_Home || k == Qt::Key_End));
}

bool CoinWindow::forwardKey(QObject* watched, QKeyEvent* key)
{
    if (!forwardsToViewer(watched, key))
        return false;
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                   key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
    QApplication::sendEvent(viewer->getGLWidget(), &copy);
    return true;
}

bool CoinWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress)
        refocus_->stop();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) &&
        handleKey(watched, static_cast<QKeyEvent*>(event)))
        return true;
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && forwardKey(watched, static_cast<QKeyEvent*>(event)))
        return true;
    if (type == QEvent::Show && watched == toolWindow)
        QTimer::singleShot(0, this, &CoinWindow::placeToolWindow);
    if (viewer && watched == viewer->getGLWidget()) {
        // A stroke ends when its button or Shift (the keyboard tool) is let
        // go; the tools finish their own work on that event first.
        const bool released =
            event->type() == QEvent::MouseButtonRelease ||
            (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift);
        if (released)
            QTimer::singleShot(0, edits, &EditState::endStroke);
    }
    return QWidget::eventFilter(watched, event);
}

void CoinWindow::closeEvent(QCloseEvent* event)
{
    edits->flush();
    if (!edits->unsaved()) {
        if (autosave)
            autosave->closingClean();
        event->accept();
        return;
    }
    switch (dialogs_->askUnsaved(this, scanTitle_)) {
    case Dialogs::UnsavedChoice::Save:
        // A cancelled file dialog or a failed save keeps the work open.
        if (saveLabels(false))
            event->accept();
        else
            event->ignore();
        return;
    case Dialogs::UnsavedChoice::Discard:
        edits->markDiscarded();
        event->accept();
        return;
    case Dialogs::UnsavedChoice::Cancel:
        event->ignore();
        return;
    }
}

SoSeparator* CoinWindow::ptx_to_sep(ptx_master* scan)
{
    // While a load is open its steps run off the GUI thread.
    auto step = [this](const std::function<void()>& f) {
        if (load_)
            load_->run(f);
        else
            f();
    };
    ShownPoints counted;
    step([&] { counted.count(*scan, *classes); });
    ScanScene scene(*classes, counted.total());
    shownGrid = ShownGrid();
    step([&] { scene.fill(counted, shownGrid.shown); });
    shownGrid.count = counted.total();
    unknownIds_ = counted.unknownIds();
    material = scene.material;
    pointStyle = scene.style;
    coords = scene.coords;
    points = scene.points;
    labelEdit.setPoints(points);
    return scene.finish(pointArrays_);
}

bool CoinWindow::label_point(int idx)
{
    if (!points || idx < 0 || idx >= points->materialIndex.getNum())
        return false;
    // Written in place through the step's one edit; see endStep().
    int32_t* classOf = labelEdit.open();
    const int oldType = classOf[idx];
    const int newType = typeList->getType();
    if (newType < 0 || newType >= static_cast<int>(classes->names.size()))
        return false;
    if (typeList->badType(oldType))
        return false;
    if (idx < points->visIndex.getNum() && !points->visIndex[idx])
        return false;
    // A Ctrl+Z in the middle of a stroke may have emptied the history.
    seg& stroke = hist->newest(selection);
    // A plane test needs a plane-constrained wrapper; without one (also when
    // "Planar" was checked after the tool was chosen) the point is labelled
    // as if the box were unchecked.
    const bool planar = planarSel && planarCheck->isChecked();
    if (!planar || (idx < coords->point.getNum() && planarSel->validPt(coords->point[idx]))) {
        points->markMaterialChanged(idx);
        if (newType != oldType) {
            labelCounts.move(oldType, newType);
            hist->touch(stroke);
            edits->noteWrite();
        }
        classOf[idx] = newType;
        // Into a hidden class: hidden with it.
        if (visibility.classHidden(newType))
            visibility.classChanged(idx, newType);
    }
    // Recorded even when the plane refused it, so that a new threshold can
    // judge it again.
    stroke.pts.add(idx, newType, oldType);
    return false;
}

void CoinWindow::startSelect(void* window, SoSelection*)
{
    auto* w = static_cast<CoinWindow*>(window);
    w->labelEdit.close();
    w->hist->new_seg(w->selection);
}

void CoinWindow::finishSelect(void* window, SoSelection*)
{
    static_cast<CoinWindow*>(window)->endStep();
}

void CoinWindow::endStep()
{
    labelEdit.close();
}

void CoinWindow::beginStroke()
{
    startSelect(this, nullptr);
}

SbBool CoinWindow::pointCB(void* window, SoCallbackAction*, const SoPrimitiveVertex* v)
{
    const SoDetail* d = v ? v->getDetail() : nullptr;
    // The type test is per point of a lasso: the exact C++ type first (no
    // call), the library's derivation walk only for others.
    if (!d || (typeid(*d) != typeid(SoPointDetail) && !d->isOfType(SoPointDetail::getClassTypeId())))
        return FALSE;
    auto* w = static_cast<CoinWindow*>(window);
    return w->label_point(static_cast<const SoPointDetail*>(d)->getCoordinateIndex());
}

void CoinWindow::undoCallback(void* window, SoEventCallback* cb)
{
    const SoEvent* ev = cb->getEvent();
    if (!SoKeyboardEvent::isKeyPressEvent(ev, SoKeyboardEvent::Z) || !ev->wasCtrlDown())
        return;
    auto* w = static_cast<CoinWindow*>(window);
    // Taken back already when the key reached the window.
    if (w->undoneByKey_) {
        w->undoneByKey_ = false;
        return;
    }
    w->undoLastStroke();
}

void CoinWindow::undoLastStroke()
{
    labelEdit.close();
    seg s = hist->undo();
    if (s.pts.empty() || !points)
        return;
    // Last record first, so a point labelled twice ends with its class from
    // before the stroke.
    const int n = points->materialIndex.getNum();
    int32_t* mi = points->materialIndex.startEditing();
    s.pts.forEachReverse([&](const pt_id& p) {
        if (p.idx >= 0 && p.idx < n) {
            points->markMaterialChanged(p.idx);
            labelCounts.write(mi, p.idx, p.old_type);
        }
    });
    followClasses(s, mi, n);
    points->materialIndex.finishEditing();
    if (s.changed)
        edits->noteWrite();
    edits->endStroke();
}

void CoinWindow::redoLastSegment()
{
    labelEdit.close();
    seg s = hist->undo();
    bool changed = false;
    if (s.sel && s.sel == selection && planarSel && points && coords) {
        const int n = std::min(points->materialIndex.getNum(), coords->point.getNum());
        std::vector<char> valid(s.pts.size(), 0);
        for (std::size_t i = 0; i < s.pts.size(); ++i) {
            const int idx = s.pts[i].idx;
            valid[i] = idx >= 0 && idx < n && planarSel->validPt(coords->point[idx]);
        }
        // Every record of a point gets the same verdict. A refused point goes
        // back to the class it had before the stroke, its first record's old
        // class (later records may hold the stroke's own class); an accepted
        // one takes the class of its last record.
        int32_t* mi = points->materialIndex.startEditing();
        // Re-judging may write a point more than once; compare the result.
        std::vector<int32_t> before(s.pts.size());
        for (std::size_t i = 0; i < s.pts.size(); ++i)
            before[i] = s.pts[i].idx >= 0 && s.pts[i].idx < n ? mi[s.pts[i].idx] : 0;
        for (std::size_t i = s.pts.size(); i-- > 0;)
            if (!valid[i] && s.pts[i].idx >= 0 && s.pts[i].idx < n) {
                points->markMaterialChanged(s.pts[i].idx);
                labelCounts.write(mi, s.pts[i].idx, s.pts[i].old_type);
            }
        for (std::size_t i = 0; i < s.pts.size(); ++i)
            if (valid[i]) {
                points->markMaterialChanged(s.pts[i].idx);
                labelCounts.write(mi, s.pts[i].idx, s.pts[i].type);
            }
        for (std::size_t i = 0; i < s.pts.size() && !changed; ++i)
            changed = s.pts[i].idx >= 0 && s.pts[i].idx < n && mi[s.pts[i].idx] != before[i];
        followClasses(s, mi, n);
        points->materialIndex.finishEditing();
    }
    hist->push_seg(std::move(s));
    if (changed) {
        hist->restamp();
        edits->noteWrite();
        edits->endStroke();
    }
}

void CoinWindow::followClasses(const seg& s, const int32_t* classOf, int n)
{
    if (!visibility.anyClassHidden())
        return;
    s.pts.forEach([&](const pt_id& p) {
        if (p.idx >= 0 && p.idx < n)
            visibility.classChanged(p.idx, classOf[p.idx]);
    });
    visibility.close();
}

void CoinWindow::hideClass(int idx, bool hide)
{
    labelEdit.close();
    visibility.setClassHidden(idx, hide);
    typeList->setClassHidden(idx, visibility.classHidden(idx));
    if (statusLine && idx >= 0 && idx < static_cast<int>(classes->names.size()))
        statusLine->say((hide ? tr("Class %1 hidden") : tr("Class %1 shown"))
                            .arg(QString::fromLatin1(classes->names[idx].c_str())));
}

void CoinWindow::showAllClasses()
{
    labelEdit.close();
    visibility.showAllClasses();
    for (int i = 0; i < static_cast<int>(classes->names.size()); ++i)
        typeList->setClassHidden(i, false);
    if (statusLine)
        statusLine->say(tr("Every class shown"));
}

SbViewportRegion CoinWindow::viewportRegion() const
{
    return viewer->getViewportRegion();
}

SoNode* CoinWindow::sceneRoot() const
{
    return viewer->getSceneManager()->getSceneGraph();
}

void CoinWindow::makeSelectionBox()
{
    // A tool window of this one: the window manager keeps it above the main
    // window instead of letting it get lost behind it.
    toolWindow = new QWidget(this, Qt::Tool);
    // Closing the main window ends the program even while this one is open.
    toolWindow->setAttribute(Qt::WA_QuitOnClose, false);
    toolWindow->setWindowTitle(tr("Tools"));
    auto* layout = new QVBoxLayout(toolWindow);

    // The tools, top to bottom.
    const std::pair<QString, void (CoinWindow::*)()> tools[] = {
        {tr("Brush"), &CoinWindow::brushClicked},
        {tr("Polygon"), &CoinWindow::polyClicked},
        {tr("Rectangle"), &CoinWindow::rectClicked},
        {tr("Lasso"), &CoinWindow::lassoClicked},
        {tr("Keyboard"), &CoinWindow::keyClicked},
        {tr("Grow"), &CoinWindow::growClicked},
    };
    for (const auto& [text, slot] : tools) {
        auto* b = new QRadioButton(text);
        layout->addWidget(b);
        connect(b, &QRadioButton::clicked, this, slot);
    }
    planarCheck = new QCheckBox(tr("Planar"));
    layout->addWidget(planarCheck);
    connect(planarCheck, &QCheckBox::toggled, this, &CoinWindow::planarToggled);
    settingsBox = new QGroupBox(tr("Settings"));
    settingsBox->setLayout(new QVBoxLayout);
    settingsBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // The box sits in a holder of fixed height (fixSettingsHeight), so the
    // label list below never moves under the pointer; taller settings scroll.
    auto* holder = new QScrollArea;
    holder->setFrameShape(QFrame::NoFrame);
    holder->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    holder->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->addWidget(settingsBox);
    innerLayout->addStretch();
    holder->setWidget(inner);
    settingsHolder_ = holder;
    layout->addWidget(holder);
    typeList = new TypeList(classes, nullptr);
    connect(typeList, &TypeList::typeChanged, this, &CoinWindow::refreshStatus);
    connect(typeList, &TypeList::hideClassRequested, this, &CoinWindow::hideClass);
    connect(typeList, &TypeList::showAllClassesRequested, this, &CoinWindow::showAllClasses);
    typeList->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(typeList);

    QStringList modes;
    for (int m = 0; m < kColourModes; ++m)
        modes << ScanLook::modeName(static_cast<ColourMode>(m));
    lookPanel = new LookPanel(modes, ScanLook::kMinPointSize, ScanLook::kMaxPointSize);
    lookPanel->showLook(look.settings().mode, look.settings().pointSize, look.settings().depthShading);
    connect(lookPanel, &LookPanel::modeChosen, this, [this](ColourMode m) {
        look.setMode(m);
        focusViewer();
    });
    connect(lookPanel, &LookPanel::pointSizeChosen, this, [this](int px) { look.setPointSize(px); });
    connect(lookPanel, &LookPanel::depthShadingChosen, this, [this](bool on) {
        look.setDepthShading(on);
        focusViewer();
    });
    lookPanel->colour->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(lookPanel);

    const std::pair<QString, void (CoinWindow::*)()> buttons[] = {
        {tr("Compare labels"), &CoinWindow::compareClicked},
        {tr("Find unlabeled"), &CoinWindow::findEmpty},
    };
    for (const auto& [text, slot] : buttons) {
        auto* b = new QPushButton(text);
        layout->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
    }
    auto* help = new QPushButton(tr("Keys and mouse"));
    help->setToolTip(tr("What each key and gesture does (F1)"));
    layout->addWidget(help);
    connect(help, &QPushButton::clicked, this, [this] { showHelpSheet(toolWindow); });

    // Keys belong to the viewer: a click here must not keep them, and a
    // click on a tool or a class hands them back.
    for (QAbstractButton* b : toolWindow->findChildren<QAbstractButton*>()) {
        b->setFocusPolicy(Qt::NoFocus);
        if (qobject_cast<QRadioButton*>(b) || b == planarCheck)
            connect(b, &QAbstractButton::clicked, this, &CoinWindow::focusViewer);
    }
    typeList->list->setFocusPolicy(Qt::NoFocus);
    connect(typeList->list, &QListWidget::itemClicked, this, &CoinWindow::focusViewer);

    fixSettingsHeight();
    toolWindow->resize(200, 700);
    toolWindow->show();
}

void CoinWindow::fixSettingsHeight()
{
    // Room for the brush's settings with the planar ones: the usual tallest.
    // Taller ones (region growing with the plane) scroll rather than take
    // the label list's room.
    makeBrushSettings();
    makePlanarSettings();
    settingsBox->layout()->activate();
    const int tallest = std::max(settingsBox->sizeHint().height(), settingsBox->minimumSizeHint().height());
    clearSettingsBox();
    settingsHolder_->setFixedHeight(tallest);
}

void CoinWindow::brushClicked()
{
    std::puts("entering brush mode");
    toolName_ = tr("Brush");
    clearSettingsBox();
    makeBrushSettings();
    auto* brush = new brushSelect(this);
    brush->setRad(brushRadius);
    cursor->rad.connectFrom(&brush->rad);
    replaceSelection(brush);
}

void CoinWindow::makeLasso(int type)
{
    auto* sel = new SoPolySelection;
    sel->lassoType = type;
    sel->lassoPolicy = SoPolySelection::PART;
    sel->lassoMode = SoPolySelection::ALL_SHAPES;
    sel->setPointFilterCallback(pointCB, this);
    sel->addStartCallback(startSelect, this);
    sel->addFinishCallback(finishSelect, this);
    replaceSelection(sel);
}

void CoinWindow::polyClicked()
{
    std::puts("entering polyon mode");
    toolName_ = tr("Polygon");
    clearSettingsBox();
    makeLasso(SoPolySelection::LASSO);
}

void CoinWindow::rectClicked()
{
    std::puts("entering rect mode");
    toolName_ = tr("Rectangle");
    clearSettingsBox();
    makeLasso(SoPolySelection::RECTANGLE);
}

void CoinWindow::lassoClicked()
{
    std::puts("entering lasso mode");
    toolName_ = tr("Lasso");
    clearSettingsBox();
    auto* pen = new SoPenSelection(nullptr);
    replaceSelection(pen);
    pen->setPointFilterCallback(pointCB, this);
    pen->addStartCallback(startSelect, this);
    pen->addFinishCallback(finishSelect, this);
}

void CoinWindow::keyClicked()
{
    clearSettingsBox();
    std::puts("entering keyboard mode");
    toolName_ = tr("Keyboard");
    replaceSelection(new SoKeySelect(this));
}

void CoinWindow::growClicked()
{
    std::puts("entering grow mode");
    toolName_ = tr("Grow");
    clearSettingsBox();
    makeGrowSettings();
    replaceSelection(new growSelect(
        this, [this] { return growSource_.get(ptx, shownGrid, coords); }, &growSettings));
}

void CoinWindow::makeGrowSettings()
{
    addGrowSettings(settingsBox->layout(), growSettings);
}

void CoinWindow::boxClicked()
{
    std::puts("entering box mode");
    toolName_ = tr("Box");
    clearSettingsBox();
    auto* group = new SoGroup;
    group->addChild(new SoTransformBoxDragger);
    replaceSelection(group);
}

void CoinWindow::replaceSelection(SoGroup* tool)
{
    labelEdit.close();
    std::puts("In replace");
    int pos;
    if (planarSel) {
        std::puts("In root find child");
        pos = root_->findChild(planarSel);
    } else {
        std::puts("In planesel");
        pos = root_->findChild(selection);
    }
    SoGroup* previous = selection;
    // Held until the new node stands in the root, so nothing below it goes
    // while it is moved.
    previous->ref();
    tool->ref();
    // A selection node's selected paths start at the node itself and would
    // keep it alive once the root lets go.
    if (previous->isOfType(SoSelection::getClassTypeId()))
        static_cast<SoSelection*>(previous)->deselectAll();

    selection = tool;
    SoGroup* insert = tool;
    if (planarCheck->isChecked()) {
        planarSel = new SoBaseSelection(tool);
        // The window hears of the fit after the wrapper has put the tool in.
        wrapperDone_ = planarSel->selector->doneCallback;
        wrapperDoneData_ = planarSel->selector->doneData;
        planarSel->selector->doneCallback = planeFitted;
        planarSel->selector->doneData = this;
        makePlanarSettings();
        insert = planarSel;
        statusLine->say(tr("Planar: click corners around a flat area, double-click to fit the plane"));
    } else {
        planarSel = nullptr;
    }
    insert->ref();
    std::puts("Done with replace");

    if (ptxSep)
        insert->addChild(ptxSep);
    previous->removeAllChildren();
    if (pos >= 0)
        root_->replaceChild(pos, insert);
    else
        root_->insertChild(insert, 1);
    insert->unrefNoDelete();
    tool->unrefNoDelete();
    // A later tool may be given the address of the one about to go; its
    // strokes must never pass for the new tool's.
    for (seg& s : hist->segs)
        if (s.sel == previous)
            s.sel = nullptr;
    previous->unref();
    std::puts("Replaced");
    showMode();
}

void CoinWindow::clearSettingsBox()
{
    QLayout* layout = settingsBox->layout();
    for (int i = layout->count() - 1; i >= 0; --i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item ? item->widget() : nullptr)
            delete w;
    }
    brushSlider = nullptr;
    distSpin = nullptr;
    invertCheck = nullptr;
}

void CoinWindow::makeBrushSettings()
{
    QLayout* layout = settingsBox->layout();
    layout->addWidget(new QLabel(tr("Brush Size")));
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    brushSlider = new QSlider(Qt::Horizontal);
    brushSlider->setRange(0, 100);
    brushSlider->setValue(brushRadius);
    brushSlider->setFocusPolicy(Qt::ClickFocus);
    auto* pixels = new QLabel;
    pixels->setMinimumWidth(pixels->fontMetrics().horizontalAdvance(QStringLiteral("100 px")));
    rowLayout->addWidget(brushSlider);
    rowLayout->addWidget(pixels);
    layout->addWidget(row);
    const auto showPixels = [pixels](int v) { pixels->setText(tr("%1 px").arg(v)); };
    showPixels(brushRadius);
    QSlider* slider = brushSlider;
    // A drag applies on release; a click on the track, a key or the wheel
    // at once.
    connect(brushSlider, &QSlider::valueChanged, this, [this, slider, showPixels](int v) {
        showPixels(v);
        if (!slider->isSliderDown())
            brushSlide();
    });
    connect(brushSlider, &QSlider::sliderReleased, this, &CoinWindow::brushSlide);
}

void CoinWindow::brushSlide()
{
    if (!brushSlider)
        return;
    const int pos = brushSlider->value();
    std::printf("brush pos: %d\n", pos);
    if (selection && selection->isOfType(brushSelect::getClassTypeId()))
        static_cast<brushSelect*>(selection)->setRad(pos);
}

void CoinWindow::makePlanarSettings()
{
    QLayout* layout = settingsBox->layout();
    auto* label = new QLabel(tr("Max Distance"));
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    layout->addWidget(label);
    distSpin = new QDoubleSpinBox;
    distSpin->setMaximum(100000.0);
    distSpin->setSingleStep(0.1);
    // The selector's own starting distance; set before connecting, so it
    // triggers nothing.
    distSpin->setValue(0.1);
    layout->addWidget(distSpin);
    invertCheck = new QCheckBox(tr("Invert"));
    layout->addWidget(invertCheck);
    auto* heights = new QPushButton(QStringLiteral("Save heights"));
    layout->addWidget(heights);

    connect(distSpin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &CoinWindow::planarSlide);
    connect(invertCheck, &QCheckBox::stateChanged, this, &CoinWindow::invertBox);
    connect(heights, &QPushButton::clicked, this, &CoinWindow::elevationClicked);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
}

void CoinWindow::planarSlide(double d)
{
    std::printf("new dist: %f\n", d);
    if (!planarSel)
        return;
    planarSel->selector->setDist(static_cast<float>(d));
    redoLastSegment();
}

void CoinWindow::invertBox(int state)
{
    if (!planarSel)
        return;
    planarSel->selector->invert = state == Qt::Checked;
    redoLastSegment();
}

void CoinWindow::saveClicked()
{
    saveLabels(false);
}

void CoinWindow::saveOnlyClicked()
{
    saveLabels(true);
}

bool CoinWindow::saveLabels(bool currentOnly)
{
    const QString name = dialogs_->saveFileName(this, tr("Save labels"));
    if (name.isEmpty() || !ptx || !points)
        return false;
    const std::string path = name.toUtf8().toStdString();
    std::optional<int> only;
    if (currentOnly)
        only = typeList->getType();
    std::string error;
    if (!exportLabels(path, shownGrid, points->materialIndex.getValues(0),
                      points->materialIndex.getNum(), *classes, only, error)) {
        reportSaveFailure(tr("Save labels"), "labels", name, error);
        return false;
    }
    if (currentOnly) {
        // One class is not the labelling: the work is still unsaved.
        std::string cls;
        unsigned char r, g, b;
        classes->getClassByIdx(*only, cls, r, g, b);
        const long long n = labelCounts.count(*only);
        statusLine->say(tr("Saved %1 %2 of class %3 to %4")
                            .arg(groupedNumber(n), n == 1 ? tr("point") : tr("points"),
                                 QString::fromLatin1(cls.c_str()), name));
    } else {
        edits->markSaved();
        const long long n = shownGrid.count;
        statusLine->say(tr("Saved the labels of %1 %2 to %3")
                            .arg(groupedNumber(n), n == 1 ? tr("point") : tr("points"), name));
    }
    return true;
}

void CoinWindow::reportSaveFailure(const QString& title, const char* what, const QString& name,
                                   const std::string& error)
{
    std::fprintf(stderr, "ptxlabel: could not save %s to %s: %s\n", what, name.toUtf8().constData(),
                 error.c_str());
    dialogs_->warning(this, title,
                      tr("Could not save %1 to %2: %3\nA file of that name was left as it was.")
                          .arg(QString::fromLatin1(what), name, QString::fromLocal8Bit(error.c_str())));
}

void CoinWindow::findEmpty()
{
    const int none = classes->getIdxByName("none");
    if (none < 0 || !points)
        return;
    const long long left = labelCounts.count(none);
    if (left == 0) {
        statusLine->say(tr("No unlabelled point is left"));
        return;
    }
    const int32_t* cls = points->materialIndex.getValues(0);
    const SbVec3f* xyz = coords->point.getValues(0);
    const int n = std::min(points->materialIndex.getNum(), coords->point.getNum());
    // A point at infinity or NaN has no place to look at: the camera would
    // take its coordinates and show nothing from then on.
    auto finite = [](const SbVec3f& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    };
    int k = n - 1;
    while (k >= 0 && !(cls[k] == none && finite(xyz[k])))
        --k;
    if (k < 0) {
        statusLine->say(tr("%1 unlabelled %2 left, none with a place to look at")
                            .arg(groupedNumber(left), left == 1 ? tr("point") : tr("points")));
        return;
    }
    // From a viewing distance: on the point itself the camera showed nothing.
    SoGetBoundingBoxAction box(viewer->getViewportRegion());
    box.apply(ptxSep);
    findview::lookAt(viewer->getCamera(), xyz[k], findview::viewingDistance(box.getBoundingBox()));
    cursor->flashMark(xyz[k], viewer->getCamera(), findMarkSeconds);
    statusLine->say(tr("%1 unlabelled %2 left; the view moved onto the last of them")
                        .arg(groupedNumber(left), left == 1 ? tr("point") : tr("points")));
}

void CoinWindow::compareClicked()
{
    const QString name = dialogs_->openFileName(this, tr("Open labels"));
    if (name.isEmpty() || !ptx || !points)
        return;
    const std::string path = name.toUtf8().toStdString();
    // A labelled scan keeps the comparison labels as its own too; any other
    // scan is compared all the same, its labels being those on screen.
    std::vector<char> compared;
    auto* labelled = dynamic_cast<labelled_ptx*>(ptx);
    const bool read = labelled ? labelled->compare(path) : read_label_file(path, ptx->npts(), compared);
    // A comparison that cannot be read leaves the open tables as they were.
    if (!read) {
        const int openError = errno;
        dialogs_->warning(this, tr("Compare labels"),
                          tr("Could not open the label file %1: %2")
                              .arg(name, QString::fromLocal8Bit(std::strerror(openError))));
        return;
    }
    if (labelled)
        compared = labelled->cmp_labels;
    edits->flush();
    auto* table = new CmpTable(classes, this);
    table->setVisibility(&visibility);
    table->setComparison(name, compared, shownGrid.shown, &points->materialIndex, &points->visIndex);
    connect(edits, &EditState::labelsChanged, table, &CmpTable::labelsChanged);
    tables.push_back(table);
    statusLine->say(tr("Comparing the labels with %1").arg(name));
}

void CoinWindow::elevationClicked()
{
    std::puts("cool");
    // Distances need a fitted plane; asking for a file name first would only
    // lead to a refusal.
    if (!planarSel || !planarSel->hasPlane()) {
        std::fprintf(stderr, "ptxlabel: cannot save heights: no plane has been fitted yet\n");
        dialogs_->warning(this, tr("Save heights"),
                          tr("No plane has been fitted yet. Lasso points of a surface first, then "
                             "save the heights."));
        return;
    }
    const QString name = dialogs_->saveFileName(this, tr("Save elevation map"));
    if (name.isEmpty() || !points || !coords)
        return;
    const std::string path = name.toUtf8().toStdString();
    const SbVec3f* xyz = coords->point.getValues(0);
    const SoBaseSelection* planes = planarSel;
    std::string error;
    if (exportHeights(path, shownGrid, [&](int k) { return planes->getDist(xyz[k]); }, error)) {
        // Only once the file stands complete under its name.
        std::puts("saved!");
        return;
    }
    reportSaveFailure(tr("Save heights"), "heights", name, error);
}

void CoinWindow::view_line(const char* path)
{
    std::puts("Will show lines");
    if (!ptxSep)
        return;
    const LineOverlay overlay = readLineOverlay(path, coords->point.getNum());
    if (!overlay.error.empty())
        std::fprintf(stderr, "ptxlabel: %s\n", overlay.error.c_str());
    if (!overlay.opened)
        return;
    auto* lines = new SoIndexedLineSet;
    lines->coordIndex.setValues(0, static_cast<int>(overlay.coordIndex.size()), overlay.coordIndex.data());
    lines->coordIndex.setNum(static_cast<int>(overlay.coordIndex.size()));
    auto* binding = new SoMaterialBinding;
    binding->value = SoMaterialBinding::OVERALL;
    auto* style = new SoDrawStyle;
    style->style = SoDrawStyle::LINES;
    ptxSep->addChild(binding);
    ptxSep->addChild(style);
    ptxSep->addChild(lines);
}
