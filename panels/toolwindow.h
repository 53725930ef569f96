// The tool window: the tool buttons, "Planar", the settings of the current
// tool, the label list, controls of the whole window (how the scan is
// drawn) and the buttons that compare labels, find unlabelled points and
// show the keys. It lays its widgets out and says what the
// person asked for; the main window acts on it. Clicks here never keep the
// keys: a tool, "Planar" or a class row asks for them to go back to the
// viewer (viewerWanted).
#pragma once

#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class classify;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QAbstractButton;
class QScreen;
class QSlider;
class QSpinBox;
class QTimer;
class QVBoxLayout;
class TypeList;
struct GrowSettings;

class ToolWindow : public QWidget {
    Q_OBJECT

public:
    // tools: the tool buttons' texts, top to bottom. A tool window of
    // parent: the window manager keeps it above it.
    ToolWindow(classify* classes, const QStringList& tools, QWidget* parent);

    TypeList* typeList() const { return typeList_; }
    QCheckBox* planarCheck() const { return planarCheck_; }
    QGroupBox* settingsBox() const { return settingsBox_; }
    // The button of tool index (the order given), or null.
    QAbstractButton* toolButton(int index) const;
    // Shows tool index as chosen, as a click on its button would, without
    // saying toolChosen.
    void markTool(int index);
    // "Undo steps": how many strokes can be undone (10 to 1,000).
    QSpinBox* undoSteps() const { return undoSteps_; }
    static constexpr int minUndoSteps = 10, maxUndoSteps = 1000;

    // The settings box, emptied and filled again at every tool switch.
    void clearSettings();
    // "Brush Size" and its slider (0 to 100, at radius) with its size in
    // pixels; brushSizeSet() when a drag is let go, or at once for a click
    // on the track, a key or the wheel.
    QSlider* addBrushSettings(int radius);
    // "Max Distance" (0.1 to start), "Invert" and "Save heights".
    struct PlanarSettings {
        QDoubleSpinBox* distance;
        QCheckBox* invert;
        QPushButton* heights;
    };
    // Showing distance and invert (0.1 and off, the plane selector's own
    // start, unless told otherwise).
    PlanarSettings addPlanarSettings(double distance = 0.1, bool invert = false);
    // changed after each edit of settings.
    void addGrowSettings(GrowSettings& settings, std::function<void()> changed = {});
    // Controls for the whole window, below the label list; clicks on their
    // buttons keep no keys either.
    void addWindowControls(QWidget* controls);
    // "Visible only" (checked when on) and its "Depth" tolerance in scan
    // units; visibleOnlyToggled() and visibleDepthChanged() when changed.
    struct VisibleOnlySettings {
        QCheckBox* on;
        QDoubleSpinBox* depth;
    };
    VisibleOnlySettings addVisibleOnlySettings(bool on, double depth);
    // Fixes the settings' room at the height of what fill() puts there (the
    // usual tallest), so that the label list below never moves; taller
    // settings scroll.
    void fixSettingsHeight(const std::function<void()>& fill);

    // Keeps this window beside main (see toolplacement.h) whenever either
    // is shown and whenever main moves or is resized; above main once main
    // has a window of its own; when first shown, tall enough for every
    // class row where the screen has the room, so choosing a class needs no
    // scrolling; its whole frame on the screen, once the window manager has
    // framed it.
    void follow(QWidget* main);

    // Asked to show before main is shown, it shows with main. Mapped first
    // and then taken back while a scan opened, it was withdrawn before the
    // window manager had taken it on and mapped again: openbox, busy, then
    // dropped the second map and the tool window never appeared.
    void setVisible(bool visible) override;

signals:
    void toolChosen(int index);
    void planarToggled(bool on);
    void brushSizeSet();
    void distanceChanged(double d);
    void invertChanged(int state);
    void visibleOnlyToggled(bool on);
    void visibleDepthChanged(double depth);
    void heightsRequested();
    void compareRequested();
    void findRequested();
    void helpRequested();
    void undoStepsChanged(int strokes);
    void viewerWanted();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScreen* mainScreen() const;
    void place();
    void fitToClasses();
    // Placed again once the window manager's frame is known or changes.
    void frameLearned();
    void settle();
    bool framed() const;
    // Its whole frame within the main window's screen's available area.
    bool onScreen() const;
    // Made before the main window had a native window, this one could not
    // name it as its parent window; this does once it can.
    void keepAbove();
    // A click on a spin box's arrows or Return in it hands the keys back.
    void giveKeysBackFromSpinBoxes();

    TypeList* typeList_;
    QCheckBox* planarCheck_;
    QGroupBox* settingsBox_;
    QWidget* settingsHolder_;
    QWidget* main_ = nullptr;
    std::vector<QAbstractButton*> toolButtons_;
    QSpinBox* undoSteps_;
    QVBoxLayout* windowControls_;
    bool fitted_ = false;
    bool showWithMain_ = false;
    QSize margins_;  // the frame's size beyond the window's, when last seen
    QTimer* frameWatch_;  // looks for the frame a while after each show
    int frameLooks_ = 0;
    // The fit's resize, until the window manager has framed the window.
    struct {
        int from = 0, to = 0;
    } fit_;
};
