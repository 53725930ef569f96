#include "app/coinwindow.h"

#include "app/autosave.h"
#include "app/dialogs.h"
#include "app/editstate.h"
#include "app/exitsignals.h"
#include "app/findview.h"
#include "app/helpsheet.h"
#include "app/historycontrols.h"
#include "app/keyrouter.h"
#include "app/labelviewer.h"
#include "app/lookcontrols.h"
#include "app/nodeclasses.h"
#include "app/openingnotes.h"
#include "app/recovery.h"
#include "app/scanopening.h"
#include "app/settingsstore.h"
#include "app/statusline.h"
#include "app/statusview.h"
#include "app/toolswitch.h"
#include "app/windowfiles.h"
#include "app/windowkeys.h"
#include "classes/classify.h"
#include "nodes/PointSetLabels.h"
#include "nodes/SoCursor.h"
#include "nodes/SoIndexedNew.h"
#include "panels/cmptable.h"
#include "panels/toolwindow.h"
#include "panels/typelist.h"
#include "select/LabellingHost.h"

#include <Inventor/Qt/SoQt.h>
#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoEventCallback.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QCloseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <tuple>

namespace {

QtDialogs defaultDialogs;

}  // namespace

CoinWindow::CoinWindow(classify* classes_, QWidget* parent)
    : QWidget(parent), classes(classes_), dialogs_(&defaultDialogs)
{
    initClasses();
    hist = &labelling.history();
    edits = new EditState(hist, this);
    labelling.addListener(edits);
    // Tools say when a step is over; one that does not still has its labels
    // shown once the event that made them has been handled.
    hooks_.opened = [this] { QTimer::singleShot(0, this, [this] { labelling.closeStep(); }); };
    hooks_.written = [this](const DirtySpans& spans) { if (autosave) autosave->classesWritten(spans); };
    labelling.addListener(&hooks_);
    toolHost_ = std::make_unique<LabellingHost>(labelling, *this);
    connect(edits, &EditState::unsavedChanged, this, &CoinWindow::showTitle);
    connect(edits, &EditState::labelsChanged, this, &CoinWindow::refreshStatus);
    look = ScanLook(LookSettings::read(*settingsStore()));
    makeSelectionBox();
    makeViewWind();
    status_ = new StatusView(statusLine, typeList, *classes, labelling, this);
    files_ = std::make_unique<WindowFiles>(this, labelling, *classes, statusLine, edits, [this] { return loading(); });
    lookControls_->setStatus(statusLine);
    history_->setStatus(statusLine);
    keys_ = new KeyRouter(this, toolWindow, viewer->getGLWidget(), [this] { edits->endStroke(); });
    WindowCommands commands;
    history_->addCommands(commands);
    lookControls_->addCommands(commands);
    commands.showTools = [this] { showTools(); };
    commands.help = [this] { showHelp(); };
    commands.save = [this] { saveLabelsAgain(); };
    commands.chooseClass = [this](int idx) { chooseClass(idx); };
    switch_->addCommands(commands);
    for (const std::string& name : classes->names)
        commands.classNames << QString::fromUtf8(name.c_str());
    addWindowKeys(*keys_, commands);
    switch_->showKeysOn(tools_);
}

CoinWindow::~CoinWindow()
{
    // First: an opening, an autosave and the normals still being computed
    // stop before anything they read goes.
    growSource_.reset();
    if (points)
        points->setScreenIndexAhead(false);
    delete opening_;
    delete autosave;
    autosave = nullptr;
    delete keys_;
    labelling.closeStep();
    labelling.removeListener(edits);
    labelling.removeListener(&hooks_);
    delete history_;  // it listens to the labelling, which goes before the window's children
    pointLabels_.reset();
    labelling.detach();
    visibility.attach(nullptr, nullptr, 0);
    for (QPointer<CmpTable>& t : tables)
        delete t.data();
    delete toolWindow;
    delete status_;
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

void CoinWindow::initClasses()
{
    // SoQt may be brought up only once per process; a second window (tests)
    // or a harness that already did it finds the binding in place.
    if (!SoQt::getTopLevelWidget())
        SoQt::init(this);
    registerNodeClasses();
}

void CoinWindow::setDialogs(Dialogs* d) { dialogs_ = d ? d : &defaultDialogs; }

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

    statusLine = new StatusLine;
    cursor = new SoCursor;
    cursor->rad = 0.01f;
    auto* keys = new SoEventCallback;
    keys->addEventCallback(SoKeyboardEvent::getClassTypeId(), undoCallback, this);
    root_ = switch_->makeRoot(keys, cursor, statusLine);
    viewer->setSceneGraph(root_);
    viewer->setAutoRedraw(TRUE);

    auto* layout = new QVBoxLayout(this);
    auto* holderLayout = new QVBoxLayout(viewerHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(viewer->getWidget());
    layout->addWidget(viewerHolder, 1);
    const std::tuple<QString, QString, void (CoinWindow::*)()> buttons[] = {
        {tr("Save labels"), QString(), &CoinWindow::saveClicked},
        {tr("Save current label"), QString(), &CoinWindow::saveOnlyClicked},
        {tr("Export\u2026"), tr("Write the points with their classes as PLY, LAS or text"), &CoinWindow::exportClicked},
        {tr("Tools"), tr("Show the tool window (T)"), &CoinWindow::showTools},
    };
    for (const auto& [text, tip, slot] : buttons) {
        auto* b = new QPushButton(text);
        b->setToolTip(tip);
        // Clicked, it would keep the keys: Esc and the keyboard tool's keys
        // must still reach the viewer.
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
        if (!saveButton)
            saveButton = b;
    }
    layout->addWidget(statusLine);
    // The viewer's own default is a thumbnail; start at a size one can label in.
    resize(900, 750);
}

bool CoinWindow::setFile(const char* path, const char* labelPath)
{
    // One scan per window, opened once.
    if (opening_ || ptx)
        return false;
    // The tool window waits for this one to be shown (ToolWindow::setVisible):
    // mapped alone while the load's events run, it would be placed first and
    // push this window aside.
    growSource_.reset();
    opening_ = new ScanOpening(path, labelPath, *classes, toolWindow, this);
    connect(opening_, &ScanOpening::finished, this, &CoinWindow::scanOpened);
    return true;
}

void CoinWindow::scanOpened(bool ok)
{
    ScanOpening* o = opening_;
    if (ok) {
        ptx = o->scan.release();
        try {
            ptxSep = adoptScene(*ptx, o->counted, *o->scene, std::move(o->shown));
            ptxSep->ref();
            // The full picture after a turn is only drawn again: the boxes of
            // the scene above the points (the planar wrapper's) stay valid.
            points->setStillFrameRequest([this] { viewer->scheduleRedraw(); });
            switch_->setScan(ptxSep, coords);
            o->scene.reset();
            ok = o->stillGoing();
        } catch (const std::bad_alloc&) {
            o->noMemory(ptx->rows, ptx->cols);
            ok = false;
        }
    }
    if (ok)
        showScan(o->path, o->withLabels ? o->labels.c_str() : nullptr);
    o->end();
    o->deleteLater();
    opening_ = nullptr;
    emit opened(ok);
}

SoSeparator* CoinWindow::ptx_to_sep(ptx_master* scan)
{
    ShownPoints counted;
    counted.count(*scan, *classes);
    ScanScene scene(*classes, counted.total());
    std::vector<uint64_t> shown;
    scene.fill(counted, shown);
    return adoptScene(*scan, counted, scene, std::move(shown));
}

SoSeparator* CoinWindow::adoptScene(const ptx_master& scan, const ShownPoints& counted, ScanScene& scene,
                                    std::vector<uint64_t> shown)
{
    unknownIds_ = counted.unknownIds();
    material = scene.material;
    pointStyle = scene.style;
    coords = scene.coords;
    points = scene.points;
    SoSeparator* sep = scene.finish(pointArrays_);
    labelling.attach(pointArrays_ ? pointArrays_->materialIndex : nullptr, counted.total(),
                     static_cast<int>(classes->names.size()),
                     std::make_shared<const ShownMap>(scan.rows, scan.cols, std::move(shown)));
    for (int i = 0; i < static_cast<int>(classes->names.size()); ++i)
        labelling.setProtected(i, typeList->badType(i));
    return sep;
}

void CoinWindow::showScan(const std::string& path, const char* labelPath)
{
    growSource_.reset();
    look.show(points, pointStyle, ptx, labelling.sharedMap(), classes->getIdxByName("none"));
    visibility.attach(&points->visIndex, &points->materialIndex, static_cast<int>(classes->names.size()));
    pointLabels_ = std::make_unique<PointSetLabels>(labelling, points, &visibility);
    selection->addChild(ptxSep);
    viewer->viewAll();
    // Home goes back to the framed scan, not to the empty scene's view.
    viewer->saveHomePosition();
    scanTitle_ = tr(path.c_str());
    setWindowTitle(scanTitle_);

    edits->loaded();
    const std::string openedLabels = OpeningNotes::labelFileOf(*ptx, path, labelPath);
    files_->setScan(QString::fromLocal8Bit(path.c_str()), OpeningNotes::againFile(ptx->warnings, unknownIds_, openedLabels));
    // Said and asked once the window stands, so both come over the scan.
    const QString problems = OpeningNotes::problems(ptx->warnings, unknownIds_, openedLabels);
    if (!problems.isEmpty())
        QTimer::singleShot(0, this, [this, problems] { dialogs_->warning(this, tr("Problems opening the scan"), problems); });
    QTimer::singleShot(0, this, [this, path, openedLabels] {
        if (OpeningNotes::restore(this, *dialogs_, path, openedLabels, ptx->npts(), labelling, *classes))
            edits->replaced();
    });
    delete autosave;
    autosave = new Autosave(path, recovery::appDataFolder(), Autosave::labelsOf(labelling, *classes), edits, this);
    connect(autosave, &Autosave::notice, statusLine, &StatusLine::say);
    status_->watch(points);
    refreshStatus();
    // Grow's normals, while the person looks at the scan.
    growSource_.start(ptx, labelling.sharedMap(), coords, [this](int n, double) { status_->normalsReady(n); });
    showMode();
}

void CoinWindow::quitOnSignals()
{
    connect(new ExitSignals(this), &ExitSignals::received, this, &CoinWindow::endBySignal);
}

void CoinWindow::endBySignal(int signo)
{
    ExitSignals::keepLabels(autosave, signo);
    endedBy_ = signo;
    // Without the close's question: the work is kept, or could not be.
    SoQt::exitMainLoop();
}

void CoinWindow::refreshStatus() { if (status_) status_->refresh(); }
void CoinWindow::showTitle(bool unsaved) { setWindowTitle(unsaved ? QStringLiteral("*") + scanTitle_ : scanTitle_); }
void CoinWindow::focusViewer() { keys_->focusViewer(); }

void CoinWindow::showMode()
{
    if (status_ && viewer)
        status_->showMode(viewer->isViewing(), switch_->modeName());
    // Tools that look points up by pixel find the index ready once the view settles.
    if (points)
        points->setScreenIndexAhead(switch_->usesScreenIndex());
}

void CoinWindow::showTools()
{
    toolWindow->show();
    toolWindow->raise();
}

void CoinWindow::closeEvent(QCloseEvent* event)
{
    const bool close = files_->mayClose(*dialogs_, scanTitle_, autosave, ptx && points);
    // The normals still being computed stop with the window.
    if (close) {
        growSource_.reset();
        if (points)
            points->setScreenIndexAhead(false);
    }
    event->setAccepted(close);
}

bool CoinWindow::label_point(int idx) { return labelling.label(idx), false; }

void CoinWindow::label_points(const int32_t* idx, std::size_t count) { labelling.labelMany(idx, count); }

void CoinWindow::startSelect(void* window, SoSelection*)
{
    auto* w = static_cast<CoinWindow*>(window);
    w->labelling.startStroke(w->selection);
}

void CoinWindow::finishSelect(void* window, SoSelection*) { static_cast<CoinWindow*>(window)->endStep(); }
void CoinWindow::endStep() { labelling.closeStep(); }
void CoinWindow::beginStroke() { startSelect(this, nullptr); }

SbBool CoinWindow::pointCB(void* window, SoCallbackAction*, const SoPrimitiveVertex* v)
{
    const int idx = shownPointOf(v);
    return idx >= 0 && static_cast<CoinWindow*>(window)->label_point(idx);
}

SbBool CoinWindow::pointsCB(void* window, SoCallbackAction*, const int32_t* idx, std::size_t count)
{
    return static_cast<CoinWindow*>(window)->label_points(idx, count), FALSE;
}

void CoinWindow::undoCallback(void* window, SoEventCallback* cb)
{
    const SoEvent* ev = cb->getEvent();
    auto* w = static_cast<CoinWindow*>(window);
    // Not when taken back already as the key reached the window.
    if (SoKeyboardEvent::isKeyPressEvent(ev, SoKeyboardEvent::Z) && ev->wasCtrlDown() &&
        !(w->keys_ && w->keys_->takeUndoneByKey()))
        w->undoLastStroke();
}

void CoinWindow::undoLastStroke() { history_->undo(); }
void CoinWindow::redoLastStroke() { history_->redo(); }
void CoinWindow::chooseClass(int idx) { typeList->setType(idx); }
void CoinWindow::showHelp() { showHelpSheet(toolWindow, helpSheetText(keys_->bindings())); }

void CoinWindow::chooseTool(int index) { switch_->chooseMarked(index); }
void CoinWindow::redoLastSegment() { switch_->judgeAgain(); }

void CoinWindow::hideClass(int idx, bool hide)
{
    labelling.closeStep();
    visibility.setClassHidden(idx, hide);
    status_->classHidden(idx, hide, visibility.classHidden(idx));
}

void CoinWindow::showAllClasses()
{
    labelling.closeStep();
    visibility.showAllClasses();
    status_->everyClassShown();
}

SbViewportRegion CoinWindow::viewportRegion() const { return viewer->getViewportRegion(); }
SoNode* CoinWindow::sceneRoot() const { return viewer->getSceneManager()->getSceneGraph(); }

void CoinWindow::makeSelectionBox()
{
    tools_ = new ToolWindow(classes, ToolSwitch::buttonNames(), this);
    toolWindow = tools_;
    typeList = tools_->typeList();
    planarCheck = tools_->planarCheck();
    settingsBox = tools_->settingsBox();
    // The lassos reach the labelling through the window's point filter and
    // stroke callbacks; the cursor is set once it exists.
    ToolContext context{toolHost_.get(), nullptr, brushRadius, pointCB, startSelect, finishSelect, this,
                        [this] { return growGrid(); }, &growSettings};
    context.pointsFilter = pointsCB;
    switch_ = std::make_unique<ToolSwitch>(ToolSwitch::Members{selection, planarSel, brushSlider, distSpin, invertCheck},
                                           tools_, labelling, context);
    switch_->onChange([this] { showMode(); });
    connect(tools_, &ToolWindow::heightsRequested, this, &CoinWindow::elevationClicked);
    connect(tools_, &ToolWindow::compareRequested, this, &CoinWindow::compareClicked);
    connect(tools_, &ToolWindow::findRequested, this, &CoinWindow::findEmpty);
    connect(tools_, &ToolWindow::helpRequested, this, &CoinWindow::showHelp);
    history_ = new HistoryControls(labelling, tools_, this);
    connect(tools_, &ToolWindow::viewerWanted, this, &CoinWindow::focusViewer);
    tools_->follow(this);
    lookControls_ = new LookControls(look, tools_, [this] { focusViewer(); }, this);
    lookPanel = lookControls_->panel();

    labelling.setCurrentClass(typeList->getType());
    connect(typeList, &TypeList::typeChanged, this, [this](int idx) { labelling.setCurrentClass(idx); });
    connect(typeList, &TypeList::typeChanged, this, &CoinWindow::refreshStatus);
    connect(typeList, &TypeList::protectionChanged, this, [this](int idx, bool on) { labelling.setProtected(idx, on); });
    connect(typeList, &TypeList::hideClassRequested, this, &CoinWindow::hideClass);
    connect(typeList, &TypeList::showAllClassesRequested, this, &CoinWindow::showAllClasses);

    switch_->fixSettingsHeight();
    // The first tool is a brush like any other: its button chosen, its
    // settings shown.
    tools_->markTool(0);
    switch_->brushSettings();
    toolWindow->resize(200, 700);
    toolWindow->show();
}

const GrowGrid* CoinWindow::growGrid()
{
    // A click before the normals stand waits for them: said, and shown at once.
    const bool wait = !growSource_.ready() && status_;
    if (wait)
        status_->computingNormals();
    const GrowGrid* grid = growSource_.get(ptx, labelling.sharedMap(), coords);
    if (wait && grid)
        status_->normalsReady(grid->map->points());
    return grid;
}

void CoinWindow::switchTool(int index) { switch_->choose(index); }
void CoinWindow::brushClicked() { switchTool(0); }
void CoinWindow::polyClicked() { switchTool(1); }
void CoinWindow::rectClicked() { switchTool(2); }
void CoinWindow::lassoClicked() { switchTool(3); }
void CoinWindow::keyClicked() { switchTool(4); }
void CoinWindow::growClicked() { switchTool(5); }
void CoinWindow::boxClicked() { switchTool(6); }
void CoinWindow::replaceSelection(SoGroup* tool) { switch_->replace(tool); }
void CoinWindow::clearSettingsBox() { switch_->clearSettings(); }
void CoinWindow::makeBrushSettings() { switch_->brushSettings(); }
void CoinWindow::makePlanarSettings() { switch_->planarSettings(); }
void CoinWindow::makeGrowSettings() { switch_->growSettings(); }
void CoinWindow::makeVisibleSettings() { switch_->visibleSettings(); }
void CoinWindow::setVisibleOnly(bool on) { switch_->setVisibleOnly(on); }
const VisibleOnly& CoinWindow::visibleOnly() const { return switch_->visibleOnly(); }
void CoinWindow::brushSlide() { switch_->brushSize(); }
void CoinWindow::planarSlide(double d) { switch_->planeDistance(d); }
void CoinWindow::invertBox(int state) { switch_->planeInverted(state); }
void CoinWindow::setBrushSize(int pixels) { switch_->setBrushSize(pixels); }
void CoinWindow::stepBrushSize(int step) { switch_->stepBrushSize(step); }
int CoinWindow::brushSize() const { return switch_->currentBrushSize(); }

void CoinWindow::saveClicked() { saveLabels(false); }
void CoinWindow::saveOnlyClicked() { saveLabels(true); }

bool CoinWindow::saveLabels(bool currentOnly)
{
    return files_->saveLabels(*dialogs_, currentOnly ? std::optional<int>(typeList->getType()) : std::nullopt,
                              ptx && points);
}

bool CoinWindow::saveLabelsAgain()
{
    return files_->saveLabelsAgain(*dialogs_, ptx && points);
}

void CoinWindow::exportClicked() { files_->exportPoints(*dialogs_, ptx, points != nullptr); }

void CoinWindow::elevationClicked() { files_->saveHeights(*dialogs_, planarSel, coords, points != nullptr); }

void CoinWindow::view_line(const char* path)
{
    std::puts("Will show lines");
    if (ptxSep)
        WindowFiles::showLines(path, ptxSep, coords->point.getNum());
}

void CoinWindow::findEmpty()
{
    const int none = classes->getIdxByName("none");
    if (none >= 0 && points)
        statusLine->say(findview::findUnlabeled(labelling, none, coords, ptxSep, viewer->getViewportRegion(),
                                                viewer->getCamera(), cursor, findMarkSeconds));
}

void CoinWindow::compareClicked()
{
    if (CmpTable* table = files_->compare(*dialogs_, classes, ptx, points, &visibility))
        tables.push_back(table);
}
