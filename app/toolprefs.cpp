/*
 * Loads and saves the tools' settings under fixed keys, checking the numbers on the way in. read
 * starts from the defaults and replaces what the store holds validly; write checks no range. A new
 * setting needs the same key in read and write, and a line in operator==.
 */
#include "app/toolprefs.h"

#include "panels/growsettings.h"

#include <QSettings>

namespace {

// The stored number at key when it lies in [lowest, highest], else fallback.
double number(QSettings& store, const char* key, double lowest, double highest, double fallback)
{
    bool ok = false;
    const double v = store.value(QLatin1String(key)).toDouble(&ok);
    // An outlying number is replaced, not clamped: for the brush size 100 is kept, while 101 or -1
    // gives 10. NaN fails the comparisons and falls back as well.
    return ok && v >= lowest && v <= highest ? v : fallback;
}

}  // namespace

ToolPrefs ToolPrefs::read(QSettings& store)
{
    ToolPrefs p;
    // The range is checked before the cast, so a stored 12.7 passes and is then cut to 12.
    p.brushSize = static_cast<int>(number(store, "brush/size", 0, kMaxBrush, p.brushSize));
    p.planeDistance = number(store, "planar/distance", 0, kMaxDistance, p.planeDistance);
    p.grow.maxStep = number(store, "grow/maxStep", growlimits::minStep, growlimits::maxStep, p.grow.maxStep);
    p.grow.maxAngle = number(store, "grow/maxAngle", growlimits::minAngle, growlimits::maxAngle, p.grow.maxAngle);
    // toBool makes true or false of whatever is stored, so the default counts when the key is
    // absent.
    p.grow.followCurves = store.value(QStringLiteral("grow/followCurves"), p.grow.followCurves).toBool();
    p.visible.on = store.value(QStringLiteral("visible/only"), p.visible.on).toBool();
    p.visible.depth = static_cast<float>(number(store, "visible/depth", 0, kMaxDepth, p.visible.depth));
    return p;
}

void ToolPrefs::write(QSettings& store) const
{
    store.setValue(QStringLiteral("brush/size"), brushSize);
    store.setValue(QStringLiteral("planar/distance"), planeDistance);
    store.setValue(QStringLiteral("grow/maxStep"), grow.maxStep);
    store.setValue(QStringLiteral("grow/maxAngle"), grow.maxAngle);
    store.setValue(QStringLiteral("grow/followCurves"), grow.followCurves);
    store.setValue(QStringLiteral("visible/only"), visible.on);
    store.setValue(QStringLiteral("visible/depth"), static_cast<double>(visible.depth));
}

bool ToolPrefs::operator==(const ToolPrefs& o) const
{
    return brushSize == o.brushSize && planeDistance == o.planeDistance && grow.maxStep == o.grow.maxStep &&
           grow.maxAngle == o.grow.maxAngle && grow.followCurves == o.grow.followCurves &&
           visible.on == o.visible.on && visible.depth == o.visible.depth;
}
