/*
 * Turns a tool choice into a live node in the scene and keeps the settings that outlast each node.
 * A choice reaches choose, which fills the settings area, makes the node from the table and has
 * replace swap it into the root, inside a plane wrapper when "Planar" is checked. Changed settings
 * arrive as signals of the tool window, go to the live node where it needs them and, but for the
 * plane's side, are saved through keepPrefs. makeRoot has to come before the first choice, since
 * replace works on its root, its first brush and its status line.
 */
#include "app/toolswitch.h"

#include "app/settingsstore.h"
#include "app/statusline.h"
#include "app/windowkeys.h"
#include "labelling/labelling.h"
#include "nodes/SoCursor.h"
#include "panels/toolwindow.h"
#include "planar/SoBaseSelection.h"
#include "planar/growselect.h"
#include "planar/planeselect.h"
#include "select/SoKeySelect.h"
#include "select/SoPenSelection.h"
#include "select/brushselect.h"

#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSelection.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <cstdio>

// A tool's position here is the index that choose, the buttons' names and the key hints share, so
// a new order has to be matched there. The names are marked for translation and translated at each
// use. A null settings entry means that the tool adds no settings of its own.
const std::vector<ToolSwitch::Tool>& ToolSwitch::table()
{
    static const std::vector<Tool> tools = {
        {QT_TR_NOOP("Brush"), "entering brush mode", toolnodes::brush, &ToolSwitch::brushSettings},
        {QT_TR_NOOP("Polygon"), "entering polyon mode", toolnodes::polygon, &ToolSwitch::visibleSettings},
        {QT_TR_NOOP("Rectangle"), "entering rect mode", toolnodes::rectangle, &ToolSwitch::visibleSettings},
        {QT_TR_NOOP("Lasso"), "entering lasso mode", toolnodes::pen, &ToolSwitch::visibleSettings},
        {QT_TR_NOOP("Keyboard"), "entering keyboard mode", toolnodes::keys, nullptr},
        {QT_TR_NOOP("Grow"), "entering grow mode", toolnodes::grow, &ToolSwitch::growSettings},
        {QT_TR_NOOP("Box"), "entering box mode", toolnodes::box, nullptr},
    };
    return tools;
}

QStringList ToolSwitch::buttonNames()
{
    QStringList names;
    // Stops one short of the end: indices 0 to 5 get a name, while Box, at 6, gets none but can
    // still be passed to choose.
    for (std::size_t i = 0; i + 1 < table().size(); ++i)
        names << tr(table()[i].name);
    return names;
}

// The brush size and the visible-only state start from prefs_, so the class must declare prefs_
// before them. The connections below end with the tool window, not with this object, which
// therefore has to outlive the window's signals.
ToolSwitch::ToolSwitch(Members members, ToolWindow* tools, Labelling& labelling, ToolContext context)
    : m_(members), tools_(tools), labelling_(labelling), context_(std::move(context)), name_(tr("Brush")),
      prefs_(ToolPrefs::read(*settingsStore())), brushSize_(prefs_.brushSize),
      visibleOnly_(prefs_.visible)
{
    // The tools get the address of this member, so a change made here needs no new node. It also
    // ties the context to this very object: a copy would still point at the old one.
    context_.visibleOnly = &visibleOnly_;
    context_.brushRadius = brushSize_;
    // Override cursors stack, so each call with true needs its own call with false.
    context_.busy = [](bool on) {
        if (on)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QGuiApplication::restoreOverrideCursor();
    };
    if (context_.growSettings)
        *context_.growSettings = prefs_.grow;
    QObject::connect(tools_, &ToolWindow::toolChosen, tools_, [this](int index) { choose(index); });
    QObject::connect(tools_, &ToolWindow::planarToggled, tools_, [this](bool on) { planarToggled(on); });
    QObject::connect(tools_, &ToolWindow::brushSizeSet, tools_, [this] { brushSize(); });
    QObject::connect(tools_, &ToolWindow::distanceChanged, tools_, [this](double d) { planeDistance(d); });
    QObject::connect(tools_, &ToolWindow::invertChanged, tools_, [this](int state) { planeInverted(state); });
    QObject::connect(tools_, &ToolWindow::visibleOnlyToggled, tools_, [this](bool on) { setVisibleOnly(on); });
    QObject::connect(tools_, &ToolWindow::visibleDepthChanged, tools_, [this](double d) { setVisibleDepth(d); });
}

// Goes by the node's type, not the chosen index, and is false before makeRoot has made a tool.
bool ToolSwitch::usesScreenIndex() const
{
    SoGroup* t = m_.selection;
    return t && (t->isOfType(brushSelect::getClassTypeId()) || t->isOfType(SoPenSelection::getClassTypeId()) ||
                 t->isOfType(growSelect::getClassTypeId()) || t->isOfType(SoKeySelect::getClassTypeId()));
}

// Prefixes are put on in a fixed order, giving for instance "Planar Brush, visible only". "Planar"
// depends on the wrapper in the scene, not on the check box, which may have been changed since the
// tool was chosen.
QString ToolSwitch::modeName() const
{
    QString tool = name_;
    if (m_.planarSel)
        tool = tr("Planar %1").arg(tool);
    const bool readsVisible = m_.selection && (m_.selection->isOfType(brushSelect::getClassTypeId()) ||
                                               m_.selection->isOfType(SoPenSelection::getClassTypeId()) ||
                                               m_.selection->isOfType(growSelect::getClassTypeId()));
    if (visibleOnly_.on && readsVisible)
        tool = tr("%1, visible only").arg(tool);
    return tool;
}

// The cursor must be in the context before the brush is made, because the brush connects its
// radius to it. The children's order matters too: the camera is at 0 and the tool at 1, where
// replace puts a new tool if it can't find the old one.
SoSeparator* ToolSwitch::makeRoot(SoNode* keys, SoCursor* cursor, StatusLine* status)
{
    status_ = status;
    context_.cursor = cursor;
    root_ = new SoSeparator;
    root_->ref();
    root_->addChild(new SoPerspectiveCamera);
    // The first brush shows its circle like every later one.
    m_.selection = toolnodes::brush(context_);
    labelling_.setTool(m_.selection);
    root_->addChild(m_.selection);
    root_->addChild(keys);
    // Coming after the tool, this camera takes over for the cursor alone. From z = 5 it sees
    // depths 0.1 to 10, that is z from 4.9 down to -5.
    auto* overlayCamera = new SoPerspectiveCamera;
    overlayCamera->position.setValue(0.0f, 0.0f, 5.0f);
    overlayCamera->nearDistance = 0.1f;
    overlayCamera->farDistance = 10.0f;
    root_->addChild(overlayCamera);
    root_->addChild(cursor);
    return root_;
}

// The scan enters the scene at the next replace. The plane test made by updatePlaneTest reads
// coords_ through its address and so uses the new coordinates at once.
void ToolSwitch::setScan(SoSeparator* scan, SoCoordinate3* coords)
{
    scan_ = scan;
    coords_ = coords;
}

void ToolSwitch::showKeysOn(ToolWindow* tools) const
{
    // A tool without a button or without a key keeps the tool tip it has.
    for (int i = 0; i < static_cast<int>(table().size()); ++i)
        if (QAbstractButton* b = tools->toolButton(i); b && toolKey(i))
            b->setToolTip(tr("%1 (%2)").arg(tr(table()[static_cast<std::size_t>(i)].name), QKeySequence(toolKey(i)).toString()));
}

// The tool's own settings go in before replace, which adds the plane's below them. Choosing the
// current tool again also makes a new node. An index outside the table changes nothing.
void ToolSwitch::choose(int index)
{
    if (index < 0 || index >= static_cast<int>(table().size()))
        return;
    const Tool& t = table()[static_cast<std::size_t>(index)];
    std::puts(t.message);
    name_ = tr(t.name);
    clearSettings();
    if (t.settings)
        (this->*t.settings)();
    // The size may have changed since the last brush was made, and the new node reads it from the
    // context.
    context_.brushRadius = brushSize_;
    replace(t.make(context_));
}

void ToolSwitch::chooseMarked(int index)
{
    tools_->markTool(index);
    choose(index);
}

void ToolSwitch::addCommands(WindowCommands& commands)
{
    commands.chooseTool = [this](int index) { chooseMarked(index); };
    commands.brushStep = [this](int step) { stepBrushSize(step); };
    commands.toggleVisibleOnly = [this] { setVisibleOnly(!visibleOnly_.on); };
}

// Swaps the live tool for a new one while moving the scan across. The new node and its wrapper are
// set up first, then the scan changes parents, then the root's child is exchanged, and the old
// tool is let go last.
void ToolSwitch::replace(SoGroup* tool)
{
    labelling_.closeStep();
    std::puts("In replace");
    int pos;
    // The root's child is the wrapper if there is one, else the bare tool. It has to be looked up
    // before the lines below overwrite both pointers.
    if (m_.planarSel) {
        std::puts("In root find child");
        pos = root_->findChild(m_.planarSel);
    } else {
        std::puts("In planesel");
        pos = root_->findChild(m_.selection);
    }
    SoGroup* previous = m_.selection;
    // Held until the new node stands in the root, so nothing below it goes
    // while it is moved.
    previous->ref();
    // Holds the new tool while the wrapper, if any, takes it over.
    tool->ref();
    // A selection node's selected paths start at the node itself and would
    // keep it alive once the root lets go.
    if (previous->isOfType(SoSelection::getClassTypeId()))
        static_cast<SoSelection*>(previous)->deselectAll();

    m_.selection = tool;
    labelling_.setTool(tool);
    SoGroup* insert = tool;
    // The check box takes effect here, when a tool is chosen; toggling it later neither adds nor
    // removes a wrapper.
    if (tools_->planarCheck()->isChecked()) {
        SoBaseSelection* wrapper = new SoBaseSelection(tool);
        m_.planarSel = wrapper;
        // A fit is said after the wrapper has put the tool in.
        wrapperDone_ = wrapper->selector->doneCallback;
        wrapperDoneData_ = wrapper->selector->doneData;
        // The selector has one callback slot, so the wrapper's own callback is saved above and
        // planeFitted calls it first.
        wrapper->selector->doneCallback = planeFitted;
        wrapper->selector->doneData = this;
        // The distance and side the last wrapper had.
        wrapper->selector->setDist(static_cast<float>(prefs_.planeDistance));
        wrapper->selector->invert = planeInvert_;
        planarSettings();
        insert = wrapper;
        status_->say(tr("Planar: click corners around a flat area, double-click to fit the plane"));
    } else {
        m_.planarSel = nullptr;
    }
    // The test set earlier holds a bare pointer to the old wrapper, so it must be replaced before
    // the root lets that wrapper go.
    updatePlaneTest();
    insert->ref();
    std::puts("Done with replace");

    if (scan_)
        insert->addChild(scan_);
    // The scan has its new parent by now, so emptying the old tool can't drop its last reference.
    previous->removeAllChildren();
    if (pos >= 0)
        root_->replaceChild(pos, insert);
    else
        root_->insertChild(insert, 1);
    // Takes back the refs from above without deleting, even should a count reach zero, since
    // m_.selection still points at the tool.
    insert->unrefNoDelete();
    tool->unrefNoDelete();
    // A later tool may be given the address of the one about to go; its
    // strokes must never pass for the new tool's.
    labelling_.forgetTool(previous);
    previous->unref();
    std::puts("Replaced");
    if (changed_)
        changed_();
}

// Fills the area with the brush's and the plane's settings as the measure, then empties it.
// Whatever settings were showing are gone afterwards, until a tool is chosen.
void ToolSwitch::fixSettingsHeight()
{
    // Taller settings (region growing with the plane) scroll rather than
    // take the label list's room.
    tools_->fixSettingsHeight([this] {
        brushSettings();
        planarSettings();
    });
    clearSettings();
}

// The widgets go with the area, so the pointers to them are cleared. Elsewhere a null pointer here
// means "not shown" and is tested before use.
void ToolSwitch::clearSettings()
{
    tools_->clearSettings();
    m_.brushSlider = nullptr;
    visibleCheck_ = nullptr;
    m_.distSpin = nullptr;
    m_.invertCheck = nullptr;
}

void ToolSwitch::brushSettings()
{
    m_.brushSlider = tools_->addBrushSettings(brushSize_);
    visibleSettings();
}

void ToolSwitch::planarSettings()
{
    const ToolWindow::PlanarSettings made = tools_->addPlanarSettings(prefs_.planeDistance, planeInvert_);
    m_.distSpin = made.distance;
    m_.invertCheck = made.invert;
}

// Needs growSettings in the context. The panel is given the shared struct, and its callback saves
// what changed.
void ToolSwitch::growSettings()
{
    tools_->addGrowSettings(*context_.growSettings, [this] { keepPrefs(); });
    visibleSettings();
}

void ToolSwitch::visibleSettings()
{
    visibleCheck_ = tools_->addVisibleOnlySettings(visibleOnly_.on, visibleOnly_.depth).on;
}

// Called both by the check box and by the key command. If the box disagrees, setting it calls this
// method again through the signal; that inner call does the work, and the outer one then finds the
// state already equal and returns. With no box shown it goes straight on.
void ToolSwitch::setVisibleOnly(bool on)
{
    if (visibleCheck_ && visibleCheck_->isChecked() != on)
        visibleCheck_->setChecked(on);  // comes back here through its signal
    if (visibleOnly_.on == on)
        return;
    visibleOnly_.on = on;
    keepPrefs();
    if (status_)
        status_->say(on ? tr("Visible only: points behind the nearest at a pixel are left as they are")
                        : tr("Every depth: points behind others are labelled too"));
    if (changed_)
        changed_();
}

void ToolSwitch::setVisibleDepth(double d)
{
    visibleOnly_.depth = static_cast<float>(d);
    keepPrefs();
}

// Takes the slider's position as the size, saves it and resizes the live brush, if the tool is
// one.
void ToolSwitch::brushSize()
{
    if (!m_.brushSlider)
        return;
    const int pos = m_.brushSlider->value();
    std::printf("brush pos: %d\n", pos);
    brushSize_ = pos;
    keepPrefs();
    if (m_.selection && m_.selection->isOfType(brushSelect::getClassTypeId()))
        static_cast<brushSelect*>(m_.selection)->setRad(pos);
}

void ToolSwitch::setBrushSize(int pixels)
{
    auto* brush = m_.selection && m_.selection->isOfType(brushSelect::getClassTypeId())
                      ? static_cast<brushSelect*>(m_.selection)
                      : nullptr;
    // The slider's range is kept here too, so stepping past an end stays at 0 or 100.
    brushSize_ = std::clamp(pixels, 0, ToolPrefs::kMaxBrush);
    keepPrefs();
    // Through the slider where it is shown, so that it says the new size.
    if (m_.brushSlider)
        m_.brushSlider->setValue(brushSize_);
    // Moving the slider has usually set the radius already through brushSize. This covers the case
    // where no slider is shown or its value did not change.
    if (brush && static_cast<int>(brush->rad.getValue()) != brushSize_)
        brush->setRad(brushSize_);
    if (status_)
        status_->say(tr("Brush Size %1 px").arg(brushSize_));
}

void ToolSwitch::stepBrushSize(int step)
{
    // Only the step's sign counts. Sizes change by about 15%, but by at least one pixel: 20 goes
    // up to 23 or down to 17, while 2 goes up to 3, as 2.3 would round back to 2.
    const int now = brushSize_;
    setBrushSize(step > 0 ? std::max(now + 1, static_cast<int>(std::lround(now * 1.15)))
                          : std::min(now - 1, static_cast<int>(std::lround(now / 1.15))));
}

void ToolSwitch::planeDistance(double d)
{
    std::printf("new dist: %f\n", d);
    // Kept even without a wrapper, since the next one takes its distance from here.
    prefs_.planeDistance = d;
    keepPrefs();
    if (!m_.planarSel)
        return;
    // The selector must have the new distance before the stroke is judged again and before
    // planeText reads it back.
    m_.planarSel->selector->setDist(static_cast<float>(d));
    judgeAgain();
    // The line that said the distance says the new one.
    if (m_.planarSel->hasPlane())
        status_->say(planeText());
}

void ToolSwitch::planeInverted(int state)
{
    // Lasts across tool changes but is not part of the saved settings.
    planeInvert_ = state == Qt::Checked;
    if (!m_.planarSel)
        return;
    m_.planarSel->selector->invert = planeInvert_;
    judgeAgain();
    if (m_.planarSel->hasPlane())
        status_->say(planeText());
}

// Needs a wrapper, so callers test for one, and for a fitted plane, first.
QString ToolSwitch::planeText() const
{
    const QString text =
        tr("plane fitted \u2014 max distance %1").arg(static_cast<double>(m_.planarSel->selector->dist.getValue()));
    return planeInvert_ ? tr("%1, inverted: the points beyond it are labelled").arg(text) : text;
}

// Gathers the working copies into prefs_ and writes the whole set. The plane's distance has no
// such copy; planeDistance puts it into prefs_ directly.
void ToolSwitch::keepPrefs()
{
    prefs_.brushSize = brushSize_;
    prefs_.visible = visibleOnly_;
    if (context_.growSettings)
        prefs_.grow = *context_.growSettings;
    prefs_.write(*settingsStore());
}

// Has the labelling judge the current tool's newest work again after the plane's distance or side
// changed. Without a wrapper or coordinates the test passed on is empty; with them, an index past
// the last coordinate fails.
void ToolSwitch::judgeAgain()
{
    Labelling::PlaneTest valid;
    SoBaseSelection* planes = m_.planarSel;
    const SoCoordinate3* coords = coords_;
    if (planes && coords)
        valid = [planes, coords](int idx) { return idx < coords->point.getNum() && planes->validPt(coords->point[idx]); };
    labelling_.rejudgeNewest(m_.selection, valid);
}

// Leaves the node in place and changes just the test, so the message asks for a tool to be chosen.
void ToolSwitch::planarToggled(bool on)
{
    updatePlaneTest();
    status_->say(on ? tr("Planar on: choose a tool to start") : tr("Planar off: choose a tool to label without the plane"));
}

void ToolSwitch::updatePlaneTest()
{
    // Without a wrapper (also when "Planar" was checked after the tool was
    // chosen) points are labelled as if the box were unchecked.
    SoBaseSelection* planes = m_.planarSel;
    // The address, not the pointer, is captured, so a scan set later is seen without a new test.
    // The wrapper is captured as it is now, which is why replace calls this again.
    const SoCoordinate3* const* coords = &coords_;
    if (planes && tools_->planarCheck()->isChecked())
        labelling_.setPlaneTest([planes, coords](int idx) {
            return *coords && idx < (*coords)->point.getNum() && planes->validPt((*coords)->point[idx]);
        });
    else
        labelling_.setPlaneTest({});
}

// The selector calls this with the object as data. The wrapper's own callback runs first, so
// hasPlane is asked after the wrapper has dealt with the fit.
void ToolSwitch::planeFitted(void* self)
{
    auto* s = static_cast<ToolSwitch*>(self);
    if (s->wrapperDone_)
        s->wrapperDone_(s->wrapperDoneData_);
    if (s->m_.planarSel && s->m_.planarSel->hasPlane())
        s->status_->say(s->planeText());
    if (s->changed_)
        s->changed_();
}
