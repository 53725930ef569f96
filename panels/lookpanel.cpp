#include "panels/lookpanel.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

LookPanel::LookPanel(const QStringList& modeNames, int minPointSize, int maxPointSize, QWidget* parent)
    : QWidget(parent), colour(new QComboBox), pointSize(new QSpinBox),
      depthShading(new QCheckBox(tr("Depth shading")))
{
    // A row per control, each named: the tool window is too narrow for two
    // named controls side by side. The colour list has the whole width under
    // its name: beside it, "Classes over intensity" was cut short.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto named = [layout](const QString& name, QWidget* control, int stretch) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(name);
        label->setBuddy(control);
        row->addWidget(label);
        row->addWidget(control, stretch);
        if (stretch == 0)
            row->addStretch(1);
        layout->addLayout(row);
    };
    colour->addItems(modeNames);
    colour->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    colour->setToolTip(tr("What the points are coloured by (C)"));
    auto* colourName = new QLabel(tr("Colour"));
    colourName->setBuddy(colour);
    layout->addWidget(colourName);
    layout->addWidget(colour);
    pointSize->setRange(minPointSize, maxPointSize);
    // Its arrows, the wheel and + and - set it; the keys stay with the
    // window (a class key typed after a click on an arrow would size the
    // points instead).
    pointSize->setFocusPolicy(Qt::NoFocus);
    pointSize->setSuffix(tr(" px"));
    pointSize->setAccessibleName(tr("Point size"));
    pointSize->setToolTip(tr("Point size in pixels (+ and -); what the tools label stays the same"));
    named(tr("Point size"), pointSize, 0);
    depthShading->setToolTip(tr("Darken silhouettes and depth steps (E)"));
    layout->addWidget(depthShading);
    connect(colour, QOverload<int>::of(&QComboBox::activated), this,
            [this](int i) { emit modeChosen(static_cast<ColourMode>(i)); });
    connect(pointSize, QOverload<int>::of(&QSpinBox::valueChanged), this, &LookPanel::pointSizeChosen);
    connect(depthShading, &QCheckBox::toggled, this, &LookPanel::depthShadingChosen);
}

void LookPanel::showLook(ColourMode mode, int px, bool on)
{
    const QSignalBlocker a(colour), b(pointSize), c(depthShading);
    colour->setCurrentIndex(static_cast<int>(mode));
    pointSize->setValue(px);
    depthShading->setChecked(on);
}
