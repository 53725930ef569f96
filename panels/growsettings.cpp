#include "panels/growsettings.h"

#include "planar/regiongrow.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QObject>

namespace {

// A label and a spin box under it that writes every new value to *target.
void addValue(QLayout* layout, const QString& label, const char* name, const QString& tip,
              double lowest, double highest, double step, double* target)
{
    layout->addWidget(new QLabel(label));
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(QLatin1String(name));
    spin->setToolTip(tip);
    spin->setRange(lowest, highest);
    spin->setSingleStep(step);
    spin->setDecimals(1);
    spin->setValue(*target);
    layout->addWidget(spin);
    QObject::connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged),
                     [target](double v) { *target = v; });
}

}  // namespace

void addGrowSettings(QLayout* layout, GrowSettings& settings)
{
    addValue(layout, QObject::tr("Max step"), "growMaxStep",
             QObject::tr("How far apart neighbours may lie, in multiples of the scanner's spacing at "
                         "their range"),
             0.5, 50.0, 0.5, &settings.maxStep);
    addValue(layout, QObject::tr("Max angle"), "growMaxAngle",
             QObject::tr("Largest angle, in degrees, between a point's surface and the clicked "
                         "point's (or, following curves, its neighbour's)"),
             0.5, 90.0, 1.0, &settings.maxAngle);

    auto* follow = new QCheckBox(QObject::tr("Follow curves"));
    follow->setObjectName(QStringLiteral("growFollowCurves"));
    follow->setChecked(settings.followCurves);
    layout->addWidget(follow);
    bool* target = &settings.followCurves;
    QObject::connect(follow, &QCheckBox::toggled, [target](bool on) { *target = on; });
}
