// The current tool and its place in the viewer's root: the table of tools
// (name, node, settings, the line printed when chosen), switching from one
// to the next with the scan moved under the new node, the plane-constrained
// wrapper around it while "Planar" is on, and the tool's settings in the
// tool window. The lines it prints on the way are the program's.
//
// It writes the window's members that name the tool, its wrapper and its
// settings widgets (the tools and tests read them there).
#pragma once

#include "app/toolnodes.h"
#include "app/toolprefs.h"
#include "select/VisibleOnly.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

#include <vector>

class Labelling;
class QCheckBox;
class QDoubleSpinBox;
class QSlider;
class SoBaseSelection;
class SoCoordinate3;
class SoCursor;
class SoGroup;
class SoNode;
class SoSeparator;
class StatusLine;
class ToolWindow;
struct WindowCommands;

class ToolSwitch {
    Q_DECLARE_TR_FUNCTIONS(ToolSwitch)

public:
    // The window's members this keeps up to date.
    struct Members {
        SoGroup*& selection;          // the tool node (the inner one when wrapped)
        SoBaseSelection*& planarSel;  // its wrapper, or null
        QSlider*& brushSlider;
        QDoubleSpinBox*& distSpin;
        QCheckBox*& invertCheck;
    };
    // A tool: its button's text (and the status line's name for it), the
    // line printed when it is chosen, its node and its settings.
    struct Tool {
        const char* name;
        const char* message;
        SoGroup* (*make)(const ToolContext&);
        void (ToolSwitch::*settings)();
    };
    // The tools, in the order of the tool window's buttons, then the box
    // (which has no button).
    static const std::vector<Tool>& table();
    static QStringList buttonNames();

    // Listens to the tool window's tool buttons and settings.
    ToolSwitch(Members members, ToolWindow* tools, Labelling& labelling, ToolContext context);

    // The viewer's root (referenced): a camera, the first tool (a brush),
    // keys (the event callback node), a second camera for the overlay and
    // the brush's cursor. status hears of "Planar".
    SoSeparator* makeRoot(SoNode* keys, SoCursor* cursor, StatusLine* status);
    // The scan's scene, moved under every new tool, and its coordinates.
    void setScan(SoSeparator* scan, SoCoordinate3* coords);
    // Called whenever the tool or its wrapper changed (the mode to show).
    void onChange(std::function<void()> f) { changed_ = std::move(f); }

    // Each tool button's tip names its key.
    void showKeysOn(ToolWindow* tools) const;
    // Tool index of the table; printed, its settings shown, put in place.
    void choose(int index);
    // The same, its button shown as chosen (its key).
    void chooseMarked(int index);
    // The keys' commands: the tool keys, the brush's size, "Visible only".
    void addCommands(WindowCommands& commands);
    // tool in place of the current one, wrapped when "Planar" is checked.
    void replace(SoGroup* tool);
    const QString& toolName() const { return name_; }
    // The tool as the mode shows it: "Planar <tool>" while wrapped, ",
    // visible only" while it labels only what can be seen.
    QString modeName() const;
    // Whether the current tool looks points up by window pixel (through
    // the point set's screen index): all but the box.
    bool usesScreenIndex() const;

    // The settings box as tall as the brush's settings with the planar ones
    // (the usual tallest), and empty.
    void fixSettingsHeight();
    void clearSettings();
    void brushSettings();
    void planarSettings();
    void growSettings();
    // "Visible only" and its "Depth", in the settings of the tools that
    // read them.
    void visibleSettings();
    // What every tool that reads it does: label only what can be seen (V).
    void setVisibleOnly(bool on);
    void setVisibleDepth(double d);
    const VisibleOnly& visibleOnly() const { return visibleOnly_; }

    // The slider's size for the brush (when it is the tool), kept for every
    // later brush.
    void brushSize();
    // The brush's radius in pixels (0 to 100), kept for every later brush;
    // the slider and the circle follow. step: one step bigger (+1) or
    // smaller (-1), by about a seventh and at least a pixel.
    void setBrushSize(int pixels);
    void stepBrushSize(int step);
    int currentBrushSize() const { return brushSize_; }
    // The wrapper's distance or side changed: the newest stroke is judged again.
    void planeDistance(double d);
    void planeInverted(int state);
    void judgeAgain();
    // "Planar" was checked or cleared: the labelling's plane test follows.
    void planarToggled(bool on);
    // The brush's size, the plane's distance and side, Grow's settings: kept
    // for every later tool; all but the side for the next run too.
    const ToolPrefs& prefs() const { return prefs_; }
    bool invertsPlane() const { return planeInvert_; }

private:
    static void planeFitted(void* self);
    void updatePlaneTest();
    // The preferences as they are now, into the store.
    void keepPrefs();
    // "plane fitted — max distance D", and the side when inverted.
    QString planeText() const;

    Members m_;
    ToolWindow* tools_;
    Labelling& labelling_;
    ToolContext context_;
    SoSeparator* root_ = nullptr;
    StatusLine* status_ = nullptr;
    SoSeparator* scan_ = nullptr;
    SoCoordinate3* coords_ = nullptr;
    QString name_;
    ToolPrefs prefs_;
    int brushSize_;
    bool planeInvert_ = false;
    VisibleOnly visibleOnly_;
    QCheckBox* visibleCheck_ = nullptr;  // while the current tool's settings show it
    std::function<void()> changed_;
    // The wrapper's own done callback, run before a fit is said.
    void (*wrapperDone_)(void*) = nullptr;
    void* wrapperDoneData_ = nullptr;
};
