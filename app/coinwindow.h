// The main window: the examiner viewer with the scan's scene, the current
// selection tool, the undo history and the labelling entry every tool ends
// in. It also builds the separate tool window with the label list.
#pragma once

#include "app/growsource.h"
#include "app/labelexport.h"
#include "app/scanlook.h"
#include "labelling/labelling.h"
#include "nodes/PointVisibility.h"
#include "planar/regiongrow.h"
#include "select/SelectionHost.h"
#include "select/VisibleOnly.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class classify;
class CmpTable;
class ptx_master;
class seg_hist;
struct seg;
class TypeList;
class Dialogs;
class Autosave;
class EditState;
class StatusLine;
class SoFieldSensor;
class SoSensor;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QSlider;
class QTimer;
class PointArrays;
class PointSetLabels;
class LabellingHost;
class KeyRouter;
class ToolWindow;
class ScanLoad;
class SoBaseSelection;
class SoCallbackAction;
class SoCoordinate3;
class SoCursor;
class SoDrawStyle;
class LookPanel;
class SoEventCallback;
class SoGroup;
class SoIndexedNew;
class SoMaterial;
class SoPrimitiveVertex;
class SoQtExaminerViewer;
class SoSelection;
class SoSeparator;

class CoinWindow : public QWidget, public SelectionHost {
    Q_OBJECT

public:
    CoinWindow(classify* classes, QWidget* parent = nullptr);
    ~CoinWindow() override;

    // Grow's grid of the open scan, computed in the background.
    GrowSource& growSource() { return growSource_; }

    ptx_master* ptx;
    classify* classes;
    TypeList* typeList;
    seg_hist* hist;
    QPushButton* saveButton;
    QSlider* brushSlider;
    QDoubleSpinBox* distSpin;
    QCheckBox* invertCheck;
    QGroupBox* settingsBox;
    SoQtExaminerViewer* viewer;
    SoCursor* cursor;
    SoGroup* selection;
    SoSeparator* ptxSep;
    SoCoordinate3* coords;
    SoIndexedNew* points;
    SoMaterial* material;
    SoDrawStyle* pointStyle;  // the scan's points' size
    // How the scan is drawn (colour mode, point size, depth shading), kept
    // between runs; the tool window's view controls and C, +, -, E change it.
    ScanLook look;
    LookPanel* lookPanel;
    QCheckBox* planarCheck;
    SoBaseSelection* planarSel;
    QWidget* toolWindow;  // the ToolWindow, kept above this window, owned here
    std::vector<QPointer<CmpTable>> tables;  // comparison windows, closed with this one
    // The labels of the open scan: every write goes through it (hist is its
    // history); the point set, the status and the autosave listen.
    Labelling labelling;
    EditState* edits;      // unsaved labels and the moments autosave needs
    Autosave* autosave;    // set by setFile
    StatusLine* statusLine;
    GrowSettings growSettings;  // the "Grow" tool's, kept across tool switches
    // Who hides which point (the label list by class, the comparison tables
    // by point); keeps points->visIndex, the drawn mask, in step.
    PointVisibility visibility;

    // Opens the scan and shows it. False (after a message naming the file)
    // when the scan could not be opened or read; the window is then unusable.
    bool setFile(const char* path, const char* labelPath);
    SoSeparator* ptx_to_sep(ptx_master* scan);

    bool label_point(int idx) override;
    static void startSelect(void* window, SoSelection* sel);
    // Finish callback of the selection tools: the selection's labels are given.
    static void finishSelect(void* window, SoSelection* sel);
    static SbBool pointCB(void* window, SoCallbackAction* action, const SoPrimitiveVertex* v);
    static void undoCallback(void* window, SoEventCallback* cb);
    // Takes the newest stroke back (one Ctrl+Z), and applies the last one
    // taken back again (Ctrl+Shift+Z, Ctrl+Y); the status line says what it did.
    void undoLastStroke();
    void redoLastStroke();
    // Makes class idx current (its key), as a click on its row does.
    void chooseClass(int idx);
    // Installs tool index as its button does, the button showing it (its key).
    void chooseTool(int index);
    // The "Keys and mouse" sheet (F1).
    void showHelp();
    // The program's keys and their table.
    KeyRouter* keyRouter() const { return keys_; }
    // Judges the newest stroke again against the plane, when the current
    // tool made it; the history keeps the same segments.
    void redoLastSegment();

    void makeSelectionBox();
    void makeViewWind();
    void replaceSelection(SoGroup* tool);
    void clearSettingsBox();
    void makeBrushSettings();
    void makePlanarSettings();
    void makeGrowSettings();
    // "Visible only" and its "Depth", in the settings of the tools that
    // read them.
    void makeVisibleSettings();
    // What every tool that reads it does: label only what can be seen (V).
    void setVisibleOnly(bool on);
    const VisibleOnly& visibleOnly() const { return visibleOnly_; }

    void view_line(const char* path);

    // Where file names and warnings are asked for; not owned. Never null.
    void setDialogs(Dialogs* d);
    Dialogs* dialogs() const { return dialogs_; }

    // SelectionHost
    void beginStroke() override;
    void endStep() override;
    SbViewportRegion viewportRegion() const override;
    SoNode* sceneRoot() const override;
    SoCoordinate3* coordNode() const override { return coords; }
    SoIndexedNew* pointSet() const override { return points; }
    SoMaterial* materialNode() const override { return material; }

    SoSeparator* root() const { return root_; }

    // From now on SIGTERM, SIGHUP and SIGINT keep unsaved labels in the
    // recovery file and end the main loop (endBySignal).
    void quitOnSignals();
    void endBySignal(int signo);
    // The signal that ended the main loop, or 0.
    int endedBySignal() const { return endedBy_; }

    // Brings the status line and the label list's counts up to date.
    void refreshStatus();
    // Shows the tool window again beside this one ("Tools", T).
    void showTools();
    // Gives the keyboard back to the viewer (after a click in the tool window).
    void focusViewer();

    static constexpr int brushRadius = 10;  // pixels, of the first brush

    // The brush's radius in pixels (0 to 100), kept for every later brush;
    // the slider and the circle follow. step: one step bigger (+1) or
    // smaller (-1), by about a seventh and at least a pixel.
    void setBrushSize(int pixels);
    void stepBrushSize(int step);
    int brushSize() const { return brushSize_; }
    static constexpr double findMarkSeconds = 3;

public slots:
    // Installs tool index of the tool table (the tool window's buttons in
    // their order, then the box).
    void switchTool(int index);
    void brushSlide();
    void planarSlide(double d);
    void saveClicked();
    void polyClicked();
    void brushClicked();
    void lassoClicked();
    void rectClicked();
    void invertBox(int state);
    void keyClicked();
    void growClicked();
    void boxClicked();
    void compareClicked();
    void elevationClicked();
    void saveOnlyClicked();
    // "Export…": the shown points with their classes now, as PLY, LAS or text.
    void exportClicked();
    void findEmpty();
    // Hides (or shows) the points of class idx; the label list greys its row.
    void hideClass(int idx, bool hide);
    void showAllClasses();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void initClasses();
    // Asks whether to restore an autosave of this scan newer than labelPath.
    void offerRecovery(const std::string& scanPath, const std::string& labelPath);
    // Shows what reading the scan and its labels (labelPath) found wrong in
    // a warning, once the window stands; the terminal has had it already.
    void reportLoadProblems(const std::string& labelPath);
    // The plane test labelling applies: the wrapper's, while "Planar" is on.
    void updatePlaneTest();
    void showTitle(bool unsaved);
    // After a change of the look: kept for the next run, shown in the view
    // controls, said on the status line.
    void lookChanged(const LookSettings& s);
    void showMode();
    // Says whether "Planar" is on once the box changes.
    void planarToggled(bool on);
    void placeToolWindow();
    static void planeFitted(void* window);
    static void visibilityChanged(void* window, SoSensor*);

    // A tool: its button's text (and the status line's name for it), the
    // line printed when it is chosen, its node and its settings.
    struct Tool {
        const char* name;
        const char* message;
        SoGroup* (CoinWindow::*make)();
        void (CoinWindow::*settings)();
    };
    static const std::vector<Tool>& toolTable();
    SoGroup* makeBrush();
    SoGroup* makeLasso(int type);
    SoGroup* makePolygon();
    SoGroup* makeRectangle();
    SoGroup* makePen();
    SoGroup* makeKeys();
    SoGroup* makeGrow();
    SoGroup* makeBox();
    // True once the file is written; false when cancelled or failed.
    bool saveLabels(bool currentOnly);
    // Prints why the file could not be written and shows it; what: "labels",
    // "heights".
    void reportSaveFailure(const QString& title, const char* what, const QString& name,
                           const std::string& error);

    SoSeparator* root_;
    Dialogs* dialogs_;
    GrowSource growSource_;
    QString scanTitle_;
    SoFieldSensor* visSensor_;
    long long visible_;        // shown points hidden neither by a table nor by their class
    bool visibleStale_;
    QString toolName_;         // of the current tool, for the status line
    ToolWindow* tools_ = nullptr;
    KeyRouter* keys_ = nullptr;
    int brushSize_ = brushRadius;
    VisibleOnly visibleOnly_;  // read by the tools at every step
    QCheckBox* visibleCheck_ = nullptr;  // while the current tool's settings show it
    QDoubleSpinBox* depthSpin_ = nullptr;
    int endedBy_ = 0;
    // The wrapper's own done callback, run before the window hears of a fit.
    void (*wrapperDone_)(void*) = nullptr;
    void* wrapperDoneData_ = nullptr;
    ScanLoad* load_ = nullptr;  // the load setFile runs, while it runs
    std::unique_ptr<PointArrays> pointArrays_;  // memory of the point set's arrays
    std::unique_ptr<PointSetLabels> pointLabels_;  // the point set, listening to labelling
    std::unique_ptr<LabellingHost> toolHost_;     // what the tools label through
    // Closes a step a tool left open once the event that made it is handled.
    struct StepCloser : LabellingListener {
        CoinWindow* window = nullptr;
        void stepOpened() override;
    } stepCloser_;
    // Says when the history lets the oldest strokes go.
    struct HistoryNotices : LabellingListener {
        CoinWindow* window = nullptr;
        void historyTrimmed(std::size_t strokes, bool overCap) override;
    } historyNotices_;
    void setUndoSteps(int strokes);
    std::vector<std::pair<int, long long>> unknownIds_;  // label ids without a class, with their points
};
