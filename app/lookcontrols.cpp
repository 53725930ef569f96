/*
 * Joins the look of the scan to its panel, the key commands and the status line. Panel choices and
 * commands only call setters of look_; its changed callback leads back to changed(), which stores
 * the settings, updates the panel and reports them, so both ways of changing the look end alike.
 */
#include "app/lookcontrols.h"

#include "app/settingsstore.h"

#include "app/statusline.h"
#include "app/windowkeys.h"
#include "panels/lookpanel.h"
#include "panels/toolwindow.h"

#include <QComboBox>
#include <QSettings>

LookControls::LookControls(ScanLook& look, ToolWindow* tools, std::function<void()> focusViewer, QObject* parent)
    : QObject(parent), look_(look)
{
    // changed() uses panel_, so nothing may change the look until the panel is made below.
    look_.changed = [this](const LookSettings& s) { changed(s); };
    QStringList modes;
    for (int m = 0; m < kColourModes; ++m)
        modes << ScanLook::modeName(static_cast<ColourMode>(m));
    panel_ = new LookPanel(modes, ScanLook::kMinPointSize, ScanLook::kMaxPointSize);
    // Done before the signals are connected, so filling in the current values cannot come back as
    // choices.
    panel_->showLook(look_.settings().mode, look_.settings().pointSize, look_.settings().depthShading);
    panel_->colour->setFocusPolicy(Qt::NoFocus);
    tools->addWindowControls(panel_);
    connect(panel_, &LookPanel::modeChosen, this, [this, focusViewer](ColourMode m) {
        look_.setMode(m);
        focusViewer();
    });
    connect(panel_, &LookPanel::pointSizeChosen, this, [this](int px) { look_.setPointSize(px); });
    connect(panel_, &LookPanel::depthShadingChosen, this, [this, focusViewer](bool on) {
        look_.setDepthShading(on);
        focusViewer();
    });
}

void LookControls::addCommands(WindowCommands& commands)
{
    commands.nextColour = [this] { nextColour(); };
    commands.biggerPoints = [this] { biggerPoints(); };
    commands.smallerPoints = [this] { smallerPoints(); };
    commands.depthShading = [this] { toggleDepthShading(); };
}

void LookControls::changed(const LookSettings& s)
{
    s.write(*settingsStore());
    panel_->showLook(s.mode, s.pointSize, s.depthShading);
    // Null until setStatus() is called; changes before that are stored and shown but not reported.
    if (status_)
        status_->say(tr("Colour: %1; points %2 px; depth shading %3")
                         .arg(ScanLook::modeName(s.mode))
                         .arg(s.pointSize)
                         .arg(s.depthShading ? tr("on") : tr("off")));
}
