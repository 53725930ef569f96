/*
 * Keeps the chosen colour mode, point size and depth shading, and applies them to the scan on
 * display. Each setter ignores an unchanged value, stores a new one and goes through tell(), which
 * updates the nodes and then calls the changed callback. show() attaches a scan's nodes and
 * forget() lets go of them; in between the settings live on, so the next scan looks the same.
 * LookSettings carries them to and from the settings store by name.
 */
#include "app/scanlook.h"

#include "labelling/shownmap.h"
#include "nodes/SoIndexedNew.h"

#include <Inventor/nodes/SoDrawStyle.h>

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>

namespace {

// Stable names in the settings store, whatever the displayed ones become.
const char* const kModeKeys[kColourModes] = {"classes", "classes-over-intensity", "intensity", "scan-colour"};

}  // namespace

LookSettings LookSettings::read(QSettings& store)
{
    LookSettings s;
    const QString mode = store.value("look/colourMode").toString();
    // The keys are indexed by the number of the ColourMode, so their order must follow the enum. A
    // missing or unknown name matches none and leaves the default.
    for (int m = 0; m < kColourModes; ++m)
        if (mode == QLatin1String(kModeKeys[m]))
            s.mode = static_cast<ColourMode>(m);
    bool ok = false;
    const int size = store.value("look/pointSize").toInt(&ok);
    // A missing, non-numeric or out-of-range size keeps the default rather than being clamped.
    if (ok && size >= ScanLook::kMinPointSize && size <= ScanLook::kMaxPointSize)
        s.pointSize = size;
    s.depthShading = store.value("look/depthShading", false).toBool();
    return s;
}

void LookSettings::write(QSettings& store) const
{
    store.setValue("look/colourMode", QString::fromLatin1(kModeKeys[static_cast<int>(mode)]));
    store.setValue("look/pointSize", pointSize);
    store.setValue("look/depthShading", depthShading);
}

QString ScanLook::modeName(ColourMode mode)
{
    switch (mode) {
    case ColourMode::CLASSES_OVER_INTENSITY:
        return QCoreApplication::translate("ScanLook", "Classes over intensity");
    case ColourMode::INTENSITY:
        return QCoreApplication::translate("ScanLook", "Intensity");
    case ColourMode::SCAN_COLOUR:
        return QCoreApplication::translate("ScanLook", "Scan colour");
    case ColourMode::CLASSES:
        // Shares the return below the switch, which also gives a value outside the enum a name.
        break;
    }
    return QCoreApplication::translate("ScanLook", "Classes");
}

ScanLook::ScanLook(const Settings& settings) : settings_(settings) {}

void ScanLook::show(SoIndexedNew* points, SoDrawStyle* style, ptx_master* scan, std::shared_ptr<const ShownMap> map,
                    int unlabelled)
{
    points_ = points;
    style_ = style;
    scan_ = scan;
    map_ = std::move(map);
    unlabelled_ = unlabelled;
    // The old shades belong to the previous scan and map; an empty ScanShades makes apply() build
    // them anew when needed.
    shades_ = ScanShades();
    apply();
}

void ScanLook::forget()
{
    points_ = nullptr;
    style_ = nullptr;
    scan_ = nullptr;
    map_.reset();
    shades_ = ScanShades();
}

void ScanLook::apply()
{
    // Setting an Inventor field notifies the scene even when the value is the same, so an equal
    // size is not written again.
    if (style_ && style_->pointSize.getValue() != float(settings_.pointSize))
        style_->pointSize = float(settings_.pointSize);
    // Without a scan the setters still work: the setting is kept and applied at the next show().
    if (!points_)
        return;
    ColourSource source;
    source.mode = settings_.mode;
    if (settings_.mode != ColourMode::CLASSES) {
        // Built on the first mode that needs them and then kept, so a scan seen only by its
        // classes never pays for it.
        if (!shades_.built() && scan_ && map_)
            shades_.build(*scan_, *map_);
        source.shades = shades_.shades();
        source.unlabelled = unlabelled_;
    }
    points_->setColourSource(source);
    points_->setDepthShading(settings_.depthShading);
}

void ScanLook::tell()
{
    // The nodes are updated first, so the callback finds the display already matching the
    // settings.
    apply();
    if (changed)
        changed(settings_);
}

void ScanLook::setMode(ColourMode mode)
{
    // Also ends the loop when the callback sets a control that calls back here with the same mode.
    if (mode == settings_.mode)
        return;
    settings_.mode = mode;
    tell();
}

void ScanLook::nextMode()
{
    // The remainder takes the last mode back to the first.
    setMode(static_cast<ColourMode>((static_cast<int>(settings_.mode) + 1) % kColourModes));
}

void ScanLook::setPointSize(int px)
{
    // Clamped before the comparison, so a step past the largest size while already there changes
    // nothing and tells no one.
    px = std::clamp(px, kMinPointSize, kMaxPointSize);
    if (px == settings_.pointSize)
        return;
    settings_.pointSize = px;
    tell();
}

void ScanLook::setDepthShading(bool on)
{
    if (on == settings_.depthShading)
        return;
    settings_.depthShading = on;
    tell();
}
