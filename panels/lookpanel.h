// The tool window's view controls, a row each: how the scan is drawn.
// "Colour" chooses the colour mode, the point size spin box the size of the
// drawn points, "Depth shading" darkens silhouettes and depth steps. It
// shows what it is given and says what the person chose; the drawing is
// someone else's.
#pragma once

#include "render/PointColours.h"

#include <QWidget>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QSpinBox;

class LookPanel : public QWidget {
    Q_OBJECT

public:
    // modeNames: one per colour mode, in the modes' order.
    LookPanel(const QStringList& modeNames, int minPointSize, int maxPointSize, QWidget* parent = nullptr);

    // Shows the look without saying it was chosen.
    void showLook(ColourMode mode, int pointSize, bool depthShading);

    QComboBox* colour;
    QSpinBox* pointSize;
    QCheckBox* depthShading;

signals:
    void modeChosen(ColourMode mode);
    void pointSizeChosen(int px);
    void depthShadingChosen(bool on);
};
