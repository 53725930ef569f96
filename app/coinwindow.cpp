#include "app/coinwindow.h"

#include "app/dialogs.h"
#include "app/autosave.h"
#include "app/editstate.h"
#include "app/exitsignals.h"
#include "app/findview.h"
#include "app/helpsheet.h"
#include "app/keyrouter.h"
#include "app/labelviewer.h"
#include "app/labelexport.h"
#include "app/lineoverlay.h"
#include "app/nodeclasses.h"
#include "app/scanload.h"
#include "app/scenebuild.h"
#include "app/windowkeys.h"
#include "app/recovery.h"
#include "app/statusline.h"
#include "app/windowexport.h"
#include "classes/classify.h"
#include "export/shownpoints.h"
#include "nodes/PointSetLabels.h"
#include "nodes/SoCursor.h"
#include "nodes/SoIndexedNew.h"
#include "panels/classrowdelegate.h"
#include "panels/cmptable.h"
#include "panels/toolwindow.h"
#include "panels/labelclass.h"
#include "panels/lookpanel.h"
#include "panels/typelist.h"
#include "planar/SoBaseSelection.h"
#include "planar/growselect.h"
#include "planar/planeselect.h"
#include "scan/ptx.h"
#include "select/SoKeySelect.h"
#include "select/SoPenSelection.h"
#include "select/LabellingHost.h"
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
#include <QSignalBlocker>
#include <QSpinBox>
#include <QKeySequence>
#include <QAbstractButton>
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
    hist = &labelling.history();
    edits = new EditState(hist, this);
    labelling.addListener(edits);
    stepCloser_.window = this;
    labelling.addListener(&stepCloser_);
    historyNotices_.window = this;
    labelling.addListener(&historyNotices_);
    toolHost_ = std::make_unique<LabellingHost>(labelling, *this);
    connect(edits, &EditState::unsavedChanged, this, &CoinWindow::showTitle);
    connect(edits, &EditState::labelsChanged, this, &CoinWindow::refreshStatus);
    toolName_ = tr("Brush");
    look = ScanLook(LookSettings::read(*settingsStore()));
    look.changed = [this](const LookSettings& s) { lookChanged(s); };
    makeSelectionBox();
    makeViewWind();
    keys_ = new KeyRouter(this, toolWindow, viewer->getGLWidget(), [this] { edits->endStroke(); });
    WindowCommands commands;
    commands.undo = [this] { undoLastStroke(); };
    commands.redo = [this] { redoLastStroke(); };
    commands.showTools = [this] { showTools(); };
    commands.help = [this] { showHelp(); };
    commands.chooseClass = [this](int idx) { chooseClass(idx); };
    commands.chooseTool = [this](int index) { chooseTool(index); };
    commands.brushStep = [this](int step) { stepBrushSize(step); };
    commands.toggleVisibleOnly = [this] { setVisibleOnly(!visibleOnly_.on); };
    commands.nextColour = [this] { look.nextMode(); };
    commands.biggerPoints = [this] { look.setPointSize(look.settings().pointSize + 1); };
    commands.smallerPoints = [this] { look.setPointSize(look.settings().pointSize - 1); };
    commands.depthShading = [this] { look.setDepthShading(!look.settings().depthShading); };
    for (const std::string& name : classes->names)
        commands.classNames << QString::fromUtf8(name.c_str());
    addWindowKeys(*keys_, commands);
    const std::vector<Tool>& table = toolTable();
    for (int i = 0; i < static_cast<int>(table.size()); ++i)
        if (QAbstractButton* b = tools_->toolButton(i); b && toolKey(i))
            b->setToolTip(tr("%1 (%2)").arg(tr(table[i].name), QKeySequence(toolKey(i)).toString()));
}

CoinWindow::~CoinWindow()
{
    // First: an autosave still writing and the normals still being computed
    // stop before anything they read goes.
    growSource_.reset();
    delete autosave;
    autosave = nullptr;
    delete keys_;
    keys_ = nullptr;
    labelling.closeStep();
    labelling.removeListener(edits);
    labelling.removeListener(&stepCloser_);
    labelling.removeListener(&historyNotices_);
    pointLabels_.reset();
    labelling.detach();
    visibility.attach(nullptr, nullptr, 0);
    for (QPointer<CmpTable>& t : tables)
        delete t.data();
    delete toolWindow;
    delete visSensor_;
    if (points)
        points->setStillFrameRequest(nullptr);
    viewer->setSceneGraph(nullptr);
    delete viewer;
    if (ptxSep)
        ptxSep->unref();
    root_->unref();
    pointArrays_.reset();
    delete ptx;
}

void CoinWindow::StepCloser::stepOpened()
{
    // Tools say when a step is over; one that does not still has its labels
    // shown once the event that made them has been handled.
    Labelling* l = &window->labelling;
    QTimer::singleShot(0, window, [l] { l->closeStep(); });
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
    labelViewer->onBrushStep = [this](int step) { stepBrushSize(step); };
    labelViewer->setSpinAfterRelease(settingsStore()->value(QStringLiteral("view/spinAfterRelease"), false).toBool());
    viewer = labelViewer;
    viewer->setBackgroundColor(SbColor(0.7843137f, 0.7843137f, 0.7843137f));

    root_ = new SoSeparator;
    root_->ref();
    auto* keys = new SoEventCallback;
    selection = new brushSelect(toolHost_.get());
    labelling.setTool(selection);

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
    auto* exportButton = new QPushButton(tr("Export\u2026"));
    exportButton->setToolTip(tr("Write the points with their classes as PLY, LAS or text"));
    layout->addWidget(exportButton);
    auto* tools = new QPushButton(tr("Tools"));
    tools->setToolTip(tr("Show the tool window (T)"));
    layout->addWidget(tools);
    connect(tools, &QPushButton::clicked, this, &CoinWindow::showTools);
    // Clicked, they would keep the keys: Esc and the keyboard tool's keys
    // must still reach the viewer.
    for (QPushButton* b : {saveButton, saveOnly, exportButton, tools})
        b->setFocusPolicy(Qt::NoFocus);
    statusLine = new StatusLine;
    layout->addWidget(statusLine);
    connect(saveButton, &QPushButton::clicked, this, &CoinWindow::saveClicked);
    connect(saveOnly, &QPushButton::clicked, this, &CoinWindow::saveOnlyClicked);
    connect(exportButton, &QPushButton::clicked, this, &CoinWindow::exportClicked);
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
    growSource_.reset();
    ScanLoad load(tr(path), toolWindow);
    // A scan bigger than the memory there is ends the opening with a line
    // saying so; the allocations give way wherever they come.
    auto noMemory = [&](int rows, int cols) {
        load_ = nullptr;
        std::fprintf(stderr, "ptxlabel: %s\n", not_enough_memory(path, rows, cols).c_str());
        return false;
    };
    try {
        load.run([&] { ptx = ptx_master::openptx(path, labelPath); });
    } catch (const scan_memory_error& e) {
        return noMemory(e.rows, e.cols);
    } catch (const std::bad_alloc&) {
        return noMemory(ptx ? ptx->rows : 0, ptx ? ptx->cols : 0);
    }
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
    try {
        ptxSep = ptx_to_sep(ptx);
    } catch (const std::bad_alloc&) {
        return noMemory(ptx->rows, ptx->cols);
    }
    load_ = nullptr;
    ptxSep->ref();
    // The full picture after a turn is only drawn again: the boxes of the
    // scene above the points (the planar wrapper's) stay valid.
    points->setStillFrameRequest([this] { viewer->scheduleRedraw(); });
    if (load.cancelled()) {
        std::fprintf(stderr, "ptxlabel: opening scan %s was cancelled\n", path);
        return false;
    }
    if (holdTools)
        toolWindow->show();
    growSource_.reset();
    look.show(points, pointStyle, ptx, labelling.sharedMap(), classes->getIdxByName("none"));
    visibility.attach(&points->visIndex, &points->materialIndex, static_cast<int>(classes->names.size()));
    pointLabels_ = std::make_unique<PointSetLabels>(labelling, points, &visibility);
    selection->addChild(ptxSep);
    viewer->viewAll();
    // Home goes back to the framed scan, not to the empty scene's view.
    viewer->saveHomePosition();
    scanTitle_ = tr(path);
    setWindowTitle(scanTitle_);

    edits->loaded();
    const auto* labelled = dynamic_cast<const scan_labels*>(ptx);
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
        l.grid = &labelling.map();
        l.classIdx = labelling.classes();
        l.numShown = labelling.size();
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
    // Grow's normals, while the person looks at the scan.
    growSource_.start(ptx, labelling.sharedMap(), coords, [this](int points, double) {
        if (statusLine)
            statusLine->say(tr("Grow is ready: the normals of %1 points are computed").arg(points));
    });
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

void CoinWindow::quitOnSignals()
{
    auto* watch = new ExitSignals(this);
    connect(watch, &ExitSignals::received, this, &CoinWindow::endBySignal);
}

void CoinWindow::endBySignal(int signo)
{
    const std::string sig = ExitSignals::name(signo).toStdString();
    std::string where, why;
    if (autosave && !autosave->writeBeforeExit(where, why))
        std::fprintf(stderr, "ptxlabel: %s: the unsaved labels could not be kept: %s\n", sig.c_str(), why.c_str());
    else if (!where.empty())
        std::fprintf(stderr, "ptxlabel: %s: the unsaved labels are kept in %s and offered at the next start\n",
                     sig.c_str(), where.c_str());
    std::fflush(stderr);
    endedBy_ = signo;
    // Without the close's question: the work is kept, or could not be.
    SoQt::exitMainLoop();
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
    const bool readsVisible = selection && (selection->isOfType(brushSelect::getClassTypeId()) ||
                                            selection->isOfType(SoPenSelection::getClassTypeId()) ||
                                            selection->isOfType(growSelect::getClassTypeId()));
    if (visibleOnly_.on && readsVisible)
        tool = tr("%1, visible only").arg(tool);
    statusLine->setMode(modeText(viewer->isViewing(), tool));
}

void CoinWindow::planarToggled(bool on)
{
    updatePlaneTest();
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
    keys_->focusViewer();
}

void CoinWindow::showTools()
{
    toolWindow->show();
    toolWindow->raise();
}

void CoinWindow::placeToolWindow()
{
    if (!isVisible())
        return;
    QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    tools_->placeBeside(frameGeometry(), screen ? screen->availableGeometry() : QRect(0, 0, 1600, 1200));
}

void CoinWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    tools_->keepAbove(this);
    tools_->fitToClasses(windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen());
    placeToolWindow();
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
    labelling.replaceAll([&](int32_t* classOf, int n) {
        recovery::classIndices(ids, labelling.map(), *classes, classOf, n);
    });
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
    const LabelCounts& counts = labelling.counts();
    statusLine->setCounts(countsText(counts, none, visible_));
    const int current = typeList->getType();
    std::string name;
    unsigned char r, g, b;
    if (current >= 0 && current < static_cast<int>(classes->names.size()))
        classes->getClassByIdx(current, name, r, g, b);
    statusLine->setClassText(classText(QString::fromUtf8(name.c_str()), counts.count(current)));
    for (int i = 0; i < counts.numClasses(); ++i)
        typeList->setCount(i, counts.count(i));
}

void CoinWindow::closeEvent(QCloseEvent* event)
{
    edits->flush();
    if (!edits->unsaved()) {
        if (autosave)
            autosave->closingClean();
        growSource_.reset();
        event->accept();
        return;
    }
    switch (dialogs_->askUnsaved(this, scanTitle_)) {
    case Dialogs::UnsavedChoice::Save:
        // A cancelled file dialog or a failed save keeps the work open.
        if (saveLabels(false)) {
            growSource_.reset();
            event->accept();
        } else {
            event->ignore();
        }
        return;
    case Dialogs::UnsavedChoice::Discard:
        edits->markDiscarded();
        growSource_.reset();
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
    std::vector<uint64_t> shown;
    step([&] { scene.fill(counted, shown); });
    unknownIds_ = counted.unknownIds();
    material = scene.material;
    pointStyle = scene.style;
    coords = scene.coords;
    points = scene.points;
    SoSeparator* sep = scene.finish(pointArrays_);
    labelling.attach(pointArrays_ ? pointArrays_->materialIndex : nullptr, counted.total(),
                     static_cast<int>(classes->names.size()),
                     std::make_shared<const ShownMap>(scan->rows, scan->cols, std::move(shown)));
    for (int i = 0; i < static_cast<int>(classes->names.size()); ++i)
        labelling.setProtected(i, typeList->badType(i));
    return sep;
}

bool CoinWindow::label_point(int idx)
{
    labelling.label(idx);
    return false;
}

void CoinWindow::startSelect(void* window, SoSelection*)
{
    auto* w = static_cast<CoinWindow*>(window);
    w->labelling.startStroke(w->selection);
}

void CoinWindow::finishSelect(void* window, SoSelection*)
{
    static_cast<CoinWindow*>(window)->endStep();
}

void CoinWindow::endStep()
{
    labelling.closeStep();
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
    if (w->keys_ && w->keys_->takeUndoneByKey())
        return;
    w->undoLastStroke();
}

void CoinWindow::undoLastStroke()
{
    const StrokeOutcome undone = labelling.undo();
    if (statusLine)
        statusLine->say(undoneText(undone));
}

void CoinWindow::redoLastStroke()
{
    const StrokeOutcome redone = labelling.redo();
    if (statusLine)
        statusLine->say(redoneText(redone));
}

void CoinWindow::HistoryNotices::historyTrimmed(std::size_t strokes, bool overCap)
{
    if (window->statusLine)
        window->statusLine->say(
            trimmedText(strokes, overCap, window->labelling.historyCap(), window->labelling.undoDepth()));
}

void CoinWindow::setUndoSteps(int strokes)
{
    // Said first: a note of strokes let go follows it.
    statusLine->say(tr("Ctrl+Z can take back the last %1 strokes").arg(strokes));
    labelling.setUndoDepth(static_cast<std::size_t>(strokes));
    QSettings().setValue(QStringLiteral("undo/steps"), strokes);
}

void CoinWindow::chooseClass(int idx)
{
    typeList->setType(idx);
}

void CoinWindow::chooseTool(int index)
{
    tools_->markTool(index);
    switchTool(index);
}

void CoinWindow::showHelp()
{
    showHelpSheet(toolWindow, helpSheetText(keys_->bindings()));
}

void CoinWindow::redoLastSegment()
{
    Labelling::PlaneTest valid;
    if (planarSel && coords)
        valid = [this](int idx) { return idx < coords->point.getNum() && planarSel->validPt(coords->point[idx]); };
    labelling.rejudgeNewest(selection, valid);
}

void CoinWindow::updatePlaneTest()
{
    // Without a wrapper (also when "Planar" was checked after the tool was
    // chosen) points are labelled as if the box were unchecked.
    if (planarSel && planarCheck->isChecked())
        labelling.setPlaneTest([this](int idx) {
            return idx < coords->point.getNum() && planarSel->validPt(coords->point[idx]);
        });
    else
        labelling.setPlaneTest({});
}

void CoinWindow::hideClass(int idx, bool hide)
{
    labelling.closeStep();
    visibility.setClassHidden(idx, hide);
    typeList->setClassHidden(idx, visibility.classHidden(idx));
    if (statusLine && idx >= 0 && idx < static_cast<int>(classes->names.size()))
        statusLine->say((hide ? tr("Class %1 hidden") : tr("Class %1 shown"))
                            .arg(QString::fromUtf8(classes->names[idx].c_str())));
}

void CoinWindow::showAllClasses()
{
    labelling.closeStep();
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

// The tools, in the order of their buttons (the box has none).
const std::vector<CoinWindow::Tool>& CoinWindow::toolTable()
{
    static const std::vector<Tool> tools = {
        {QT_TR_NOOP("Brush"), "entering brush mode", &CoinWindow::makeBrush, &CoinWindow::makeBrushSettings},
        {QT_TR_NOOP("Polygon"), "entering polyon mode", &CoinWindow::makePolygon, &CoinWindow::makeVisibleSettings},
        {QT_TR_NOOP("Rectangle"), "entering rect mode", &CoinWindow::makeRectangle, &CoinWindow::makeVisibleSettings},
        {QT_TR_NOOP("Lasso"), "entering lasso mode", &CoinWindow::makePen, &CoinWindow::makeVisibleSettings},
        {QT_TR_NOOP("Keyboard"), "entering keyboard mode", &CoinWindow::makeKeys, nullptr},
        {QT_TR_NOOP("Grow"), "entering grow mode", &CoinWindow::makeGrow, &CoinWindow::makeGrowSettings},
        {QT_TR_NOOP("Box"), "entering box mode", &CoinWindow::makeBox, nullptr},
    };
    return tools;
}

void CoinWindow::makeSelectionBox()
{
    QStringList names;
    for (const Tool& t : toolTable())
        if (t.make != &CoinWindow::makeBox)
            names << tr(t.name);
    tools_ = new ToolWindow(classes, names, this);
    toolWindow = tools_;
    typeList = tools_->typeList();
    planarCheck = tools_->planarCheck();
    settingsBox = tools_->settingsBox();
    connect(tools_, &ToolWindow::toolChosen, this, &CoinWindow::switchTool);
    connect(tools_, &ToolWindow::planarToggled, this, &CoinWindow::planarToggled);
    connect(tools_, &ToolWindow::brushSizeSet, this, &CoinWindow::brushSlide);
    connect(tools_, &ToolWindow::distanceChanged, this, &CoinWindow::planarSlide);
    connect(tools_, &ToolWindow::invertChanged, this, &CoinWindow::invertBox);
    connect(tools_, &ToolWindow::visibleOnlyToggled, this, &CoinWindow::setVisibleOnly);
    connect(tools_, &ToolWindow::visibleDepthChanged, this,
            [this](double d) { visibleOnly_.depth = static_cast<float>(d); });
    connect(tools_, &ToolWindow::heightsRequested, this, &CoinWindow::elevationClicked);
    connect(tools_, &ToolWindow::compareRequested, this, &CoinWindow::compareClicked);
    connect(tools_, &ToolWindow::findRequested, this, &CoinWindow::findEmpty);
    connect(tools_, &ToolWindow::helpRequested, this, &CoinWindow::showHelp);
    {
        // Remembered across runs.
        const int steps = std::clamp(QSettings().value(QStringLiteral("undo/steps"), int(seg_hist::maxSegs)).toInt(),
                                     ToolWindow::minUndoSteps, ToolWindow::maxUndoSteps);
        const QSignalBlocker quiet(tools_->undoSteps());
        tools_->undoSteps()->setValue(steps);
        labelling.setUndoDepth(static_cast<std::size_t>(steps));
    }
    connect(tools_, &ToolWindow::undoStepsChanged, this, &CoinWindow::setUndoSteps);
    connect(tools_, &ToolWindow::viewerWanted, this, &CoinWindow::focusViewer);
    connect(tools_, &ToolWindow::shown, this, [this] { QTimer::singleShot(0, this, &CoinWindow::placeToolWindow); });

    QStringList modes;
    for (int m = 0; m < kColourModes; ++m)
        modes << ScanLook::modeName(static_cast<ColourMode>(m));
    lookPanel = new LookPanel(modes, ScanLook::kMinPointSize, ScanLook::kMaxPointSize);
    lookPanel->showLook(look.settings().mode, look.settings().pointSize, look.settings().depthShading);
    lookPanel->colour->setFocusPolicy(Qt::NoFocus);
    tools_->addWindowControls(lookPanel);
    connect(lookPanel, &LookPanel::modeChosen, this, [this](ColourMode m) {
        look.setMode(m);
        focusViewer();
    });
    connect(lookPanel, &LookPanel::pointSizeChosen, this, [this](int px) { look.setPointSize(px); });
    connect(lookPanel, &LookPanel::depthShadingChosen, this, [this](bool on) {
        look.setDepthShading(on);
        focusViewer();
    });

    labelling.setCurrentClass(typeList->getType());
    connect(typeList, &TypeList::typeChanged, this, [this](int idx) { labelling.setCurrentClass(idx); });
    connect(typeList, &TypeList::typeChanged, this, &CoinWindow::refreshStatus);
    connect(typeList, &TypeList::protectionChanged, this, [this](int idx, bool on) { labelling.setProtected(idx, on); });
    connect(typeList, &TypeList::hideClassRequested, this, &CoinWindow::hideClass);
    connect(typeList, &TypeList::showAllClassesRequested, this, &CoinWindow::showAllClasses);

    // Room for the brush's settings with the planar ones: the usual tallest.
    // Taller ones (region growing with the plane) scroll rather than take
    // the label list's room.
    tools_->fixSettingsHeight([this] {
        makeBrushSettings();
        makePlanarSettings();
    });
    clearSettingsBox();
    toolWindow->resize(200, 700);
    toolWindow->show();
}

void CoinWindow::switchTool(int index)
{
    const std::vector<Tool>& tools = toolTable();
    if (index < 0 || index >= static_cast<int>(tools.size()))
        return;
    const Tool& t = tools[static_cast<std::size_t>(index)];
    std::puts(t.message);
    toolName_ = tr(t.name);
    clearSettingsBox();
    if (t.settings)
        (this->*t.settings)();
    replaceSelection((this->*t.make)());
}

void CoinWindow::brushClicked() { switchTool(0); }
void CoinWindow::polyClicked() { switchTool(1); }
void CoinWindow::rectClicked() { switchTool(2); }
void CoinWindow::lassoClicked() { switchTool(3); }
void CoinWindow::keyClicked() { switchTool(4); }
void CoinWindow::growClicked() { switchTool(5); }
void CoinWindow::boxClicked() { switchTool(6); }

SoGroup* CoinWindow::makeBrush()
{
    auto* brush = new brushSelect(toolHost_.get());
    brush->setRad(brushSize_);
    brush->visibleOnly = &visibleOnly_;
    cursor->rad.connectFrom(&brush->rad);
    return brush;
}

SoGroup* CoinWindow::makeLasso(int type)
{
    auto* sel = new SoPolySelection;
    sel->lassoType = type;
    sel->lassoPolicy = SoPolySelection::PART;
    sel->lassoMode = SoPolySelection::ALL_SHAPES;
    sel->setPointFilterCallback(pointCB, this);
    sel->addStartCallback(startSelect, this);
    sel->addFinishCallback(finishSelect, this);
    sel->visibleOnly = &visibleOnly_;
    return sel;
}

SoGroup* CoinWindow::makePolygon() { return makeLasso(SoPolySelection::LASSO); }
SoGroup* CoinWindow::makeRectangle() { return makeLasso(SoPolySelection::RECTANGLE); }

SoGroup* CoinWindow::makePen()
{
    auto* pen = new SoPenSelection(nullptr);
    pen->setPointFilterCallback(pointCB, this);
    pen->addStartCallback(startSelect, this);
    pen->addFinishCallback(finishSelect, this);
    pen->visibleOnly = &visibleOnly_;
    return pen;
}

SoGroup* CoinWindow::makeKeys() { return new SoKeySelect(toolHost_.get()); }

SoGroup* CoinWindow::makeGrow()
{
    auto* grow = new growSelect(
        toolHost_.get(), [this] { return growSource_.get(ptx, labelling.sharedMap(), coords); }, &growSettings);
    grow->visibleOnly = &visibleOnly_;
    return grow;
}

void CoinWindow::makeGrowSettings()
{
    tools_->addGrowSettings(growSettings);
    makeVisibleSettings();
}

void CoinWindow::makeVisibleSettings()
{
    const ToolWindow::VisibleOnlySettings made = tools_->addVisibleOnlySettings(visibleOnly_.on, visibleOnly_.depth);
    visibleCheck_ = made.on;
    depthSpin_ = made.depth;
}

void CoinWindow::setVisibleOnly(bool on)
{
    if (visibleCheck_ && visibleCheck_->isChecked() != on)
        visibleCheck_->setChecked(on);  // comes back here through its signal
    if (visibleOnly_.on == on)
        return;
    visibleOnly_.on = on;
    if (statusLine)
        statusLine->say(on ? tr("Visible only: points behind the nearest at a pixel are left as they are")
                           : tr("Every depth: points behind others are labelled too"));
    showMode();
}

SoGroup* CoinWindow::makeBox()
{
    auto* group = new SoGroup;
    group->addChild(new SoTransformBoxDragger);
    return group;
}

void CoinWindow::replaceSelection(SoGroup* tool)
{
    labelling.closeStep();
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
    labelling.setTool(tool);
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
    updatePlaneTest();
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
    labelling.forgetTool(previous);
    previous->unref();
    std::puts("Replaced");
    showMode();
}

void CoinWindow::clearSettingsBox()
{
    tools_->clearSettings();
    brushSlider = nullptr;
    visibleCheck_ = nullptr;
    depthSpin_ = nullptr;
    distSpin = nullptr;
    invertCheck = nullptr;
}

void CoinWindow::makeBrushSettings()
{
    brushSlider = tools_->addBrushSettings(brushSize_);
    makeVisibleSettings();
}

void CoinWindow::brushSlide()
{
    if (!brushSlider)
        return;
    const int pos = brushSlider->value();
    std::printf("brush pos: %d\n", pos);
    brushSize_ = pos;
    if (selection && selection->isOfType(brushSelect::getClassTypeId()))
        static_cast<brushSelect*>(selection)->setRad(pos);
}

void CoinWindow::setBrushSize(int pixels)
{
    auto* brush = selection && selection->isOfType(brushSelect::getClassTypeId()) ? static_cast<brushSelect*>(selection)
                                                                                 : nullptr;
    brushSize_ = std::clamp(pixels, 0, 100);
    // Through the slider where it is shown, so that it says the new size.
    if (brushSlider)
        brushSlider->setValue(brushSize_);
    if (brush && static_cast<int>(brush->rad.getValue()) != brushSize_)
        brush->setRad(brushSize_);
    if (statusLine)
        statusLine->say(tr("Brush Size %1 px").arg(brushSize_));
}

void CoinWindow::stepBrushSize(int step)
{
    const int now = brushSize_;
    setBrushSize(step > 0 ? std::max(now + 1, static_cast<int>(std::lround(now * 1.15)))
                          : std::min(now - 1, static_cast<int>(std::lround(now / 1.15))));
}

void CoinWindow::makePlanarSettings()
{
    const ToolWindow::PlanarSettings made = tools_->addPlanarSettings();
    distSpin = made.distance;
    invertCheck = made.invert;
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
    if (!exportLabels(path, labelling.map(), labelling.classes(), labelling.size(), *classes, only, error)) {
        reportSaveFailure(tr("Save labels"), "labels", name, error);
        return false;
    }
    if (currentOnly) {
        // One class is not the labelling: the work is still unsaved.
        std::string cls;
        unsigned char r, g, b;
        classes->getClassByIdx(*only, cls, r, g, b);
        const long long n = labelling.counts().count(*only);
        statusLine->say(tr("Saved %1 %2 of class %3 to %4")
                            .arg(groupedNumber(n), n == 1 ? tr("point") : tr("points"),
                                 QString::fromUtf8(cls.c_str()), name));
    } else {
        edits->markSaved();
        const long long n = labelling.map().points();
        statusLine->say(tr("Saved the labels of %1 %2 to %3")
                            .arg(groupedNumber(n), n == 1 ? tr("point") : tr("points"), name));
    }
    return true;
}

void CoinWindow::exportClicked()
{
    const QStringList filters = exportFilters();
    QString filter = filters.front();
    const QString name = dialogs_->saveFileName(this, tr("Export"), filters, filter);
    if (name.isEmpty() || !ptx || !points)
        return;
    const ExportTarget target = exportTarget(name, filter);
    const ptxexport::ShownPoints shown =
        ptxexport::describeShown(*ptx, labelling.map(), labelling.classes(), labelling.size(), *classes);
    ptxexport::WriteReport report;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = ptxexport::writeExport(target.format, target.path.toUtf8().toStdString(), shown, report);
    QApplication::restoreOverrideCursor();
    const QString format = QString::fromLatin1(ptxexport::formatName(target.format));
    if (!ok) {
        std::fprintf(stderr, "ptxlabel: could not export to %s: %s\n", target.path.toUtf8().constData(),
                     report.error.c_str());
        dialogs_->warning(this, tr("Export"),
                          tr("Could not export to %1: %2\nA file of that name was left as it was.")
                              .arg(target.path, QString::fromLocal8Bit(report.error.c_str())));
        return;
    }
    statusLine->say(tr("Exported %1 %2 to %3 as %4")
                        .arg(groupedNumber(report.points), report.points == 1 ? tr("point") : tr("points"),
                             target.path, format));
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
    const long long left = labelling.counts().count(none);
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
    auto* labelled = dynamic_cast<scan_labels*>(ptx);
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
    table->setComparison(name, compared, labelling.map(), &points->materialIndex, &points->visIndex);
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
    if (exportHeights(path, labelling.map(), [&](int k) { return planes->getDist(xyz[k]); }, error)) {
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
