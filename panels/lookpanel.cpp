#include "panels/lookpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

LookPanel::LookPanel(const QStringList& modeNames, int minPointSize, int maxPointSize, QWidget* parent)
    : QWidget(parent), colour(new QComboBox), pointSize(new QSpinBox),
      depthShading(new QCheckBox(tr("Depth shading")))
{
    // Two rows: the tool window is narrow and its label list needs the height.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(tr("Colour"));
    label->setBuddy(colour);
    layout->addWidget(label, 0, 0);
    colour->addItems(modeNames);
    // The list shows the long names when open.
    colour->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    colour->setMinimumContentsLength(8);
    colour->setToolTip(tr("What the points are coloured by (C)"));
    layout->addWidget(colour, 0, 1);
    pointSize->setRange(minPointSize, maxPointSize);
    pointSize->setAccessibleName(tr("Point size"));
    pointSize->setToolTip(tr("Point size in pixels (+ and -); what the tools label stays the same"));
    layout->addWidget(pointSize, 1, 0);
    depthShading->setToolTip(tr("Darken silhouettes and depth steps (E)"));
    layout->addWidget(depthShading, 1, 1);
    layout->setColumnStretch(1, 1);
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
