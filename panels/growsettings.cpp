/*
 * Builds two labelled spin boxes and a check box, each filled from the settings first and then
 * connected, so that an edit goes through a pointer into its field and then calls changed.
 * Settings are read only while building: a value altered elsewhere shows once the widgets are
 * built anew.
 */
#include "panels/growsettings.h"

#include "planar/regiongrow.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QObject>

namespace {

// A label and a spin box under it (its unit after the number) that writes
// every new value to *target.
void addValue(QLayout* layout, const QString& label, const char* name, const QString& tip, const QString& unit,
              double lowest, double highest, double step, double* target, const std::function<void()>& changed)
{
    layout->addWidget(new QLabel(label));
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(QLatin1String(name));
    spin->setToolTip(tip);
    spin->setRange(lowest, highest);
    spin->setSingleStep(step);
    spin->setDecimals(1);
    spin->setSuffix(unit);
    // Range and decimals come first because they clamp and round this: a maxStep of 60 shows as
    // 50.0, while *target stays 60 until an edit. Not connected yet, so filling the box calls
    // nothing.
    spin->setValue(*target);
    layout->addWidget(spin);
    QObject::connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), [target, changed](double v) {
        *target = v;
        // Calling an empty std::function throws, and changed is empty by default.
        if (changed)
            changed();
    });
}

}  // namespace

void addGrowSettings(QLayout* layout, GrowSettings& settings, std::function<void()> changed)
{
    addValue(layout, QObject::tr("Max step"), "growMaxStep",
             QObject::tr("How far apart neighbours may lie, in multiples of the scanner's spacing at "
                         "their range"),
             QObject::tr(" \u00d7 spacing"), growlimits::minStep, growlimits::maxStep, 0.5, &settings.maxStep,
             changed);
    addValue(layout, QObject::tr("Max angle"), "growMaxAngle",
             QObject::tr("Largest angle, in degrees, between a point's surface and the clicked "
                         "point's (or, following curves, its neighbour's)"),
             QObject::tr("\u00b0"), growlimits::minAngle, growlimits::maxAngle, 1.0, &settings.maxAngle, changed);

    auto* follow = new QCheckBox(QObject::tr("Follow curves"));
    follow->setObjectName(QStringLiteral("growFollowCurves"));
    follow->setChecked(settings.followCurves);
    layout->addWidget(follow);
    // The lambda outlives this call, so it keeps the field's address and its own copy of changed.
    bool* target = &settings.followCurves;
    QObject::connect(follow, &QCheckBox::toggled, [target, changed](bool on) {
        *target = on;
        if (changed)
            changed();
    });
}
