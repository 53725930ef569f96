// The main window: the examiner viewer with the scan's scene and the
// current selection tool, and the entries every tool ends in. It makes the
// parts and wires them: the labelling (labelling/), the tool window
// (panels/ToolWindow), keys and focus (KeyRouter), the status line
// (StatusView), opening the scan (ScanOpening), the files it writes
// (WindowFiles).
#pragma once

#include "app/growsource.h"
#include "app/scanlook.h"
#include "labelling/labelling.h"
#include "nodes/PointVisibility.h"
#include "planar/regiongrow.h"
#include "select/SelectionHost.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Autosave;
class classify;
class CmpTable;
class Dialogs;
class EditState;
class HistoryControls;
class KeyRouter;
class LabellingHost;
class LookControls;
class LookPanel;
class PointArrays;
class PointSetLabels;
class ptx_master;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QSlider;
class ScanOpening;
class ScanScene;
class seg_hist;
class ShownPoints;
class SoBaseSelection;
class SoCallbackAction;
class SoCoordinate3;
class SoCursor;
class SoDrawStyle;
class SoEventCallback;
class SoGroup;
class SoIndexedNew;
class SoMaterial;
class SoPrimitiveVertex;
class SoQtExaminerViewer;
class SoSelection;
class SoSeparator;
class StatusLine;
class StatusView;
class ToolSwitch;
class ToolWindow;
class TypeList;
class WindowFiles;
struct ToolContext;
struct VisibleOnly;

class CoinWindow : public QWidget, public SelectionHost {
    Q_OBJECT

public:
    CoinWindow(classify* classes, QWidget* parent = nullptr);
    ~CoinWindow() override;

    // Grow's grid of the open scan, computed in the background.
    GrowSource& growSource() { return growSource_; }

    ptx_master* ptx = nullptr;
    classify* classes = nullptr;
    TypeList* typeList = nullptr;
    seg_hist* hist = nullptr;
    QPushButton* saveButton = nullptr;
    QSlider* brushSlider = nullptr;
    QDoubleSpinBox* distSpin = nullptr;
    QCheckBox* invertCheck = nullptr;
    QGroupBox* settingsBox = nullptr;
    SoQtExaminerViewer* viewer = nullptr;
    SoCursor* cursor = nullptr;
    SoGroup* selection = nullptr;
    SoSeparator* ptxSep = nullptr;
    SoCoordinate3* coords = nullptr;
    SoIndexedNew* points = nullptr;
    SoMaterial* material = nullptr;
    SoDrawStyle* pointStyle = nullptr;  // the scan's points' size
    // How the scan is drawn (colour mode, point size, depth shading), kept
    // between runs; the tool window's view controls and C, +, -, E change it.
    ScanLook look;
    LookPanel* lookPanel = nullptr;
    QCheckBox* planarCheck = nullptr;
    SoBaseSelection* planarSel = nullptr;
    QWidget* toolWindow = nullptr;  // the ToolWindow, kept above this window, owned here
    std::vector<QPointer<CmpTable>> tables;  // comparison windows, closed with this one
    // The labels of the open scan: every write goes through it (hist is its
    // history); the point set, the status and the autosave listen.
    Labelling labelling;
    EditState* edits = nullptr;  // unsaved labels and the moments autosave needs
    Autosave* autosave = nullptr;  // set once a scan is open
    StatusLine* statusLine = nullptr;
    GrowSettings growSettings;  // the "Grow" tool's, kept across tool switches
    // Who hides which point (the label list by class, the comparison tables
    // by point); keeps points->visIndex, the drawn mask, in step.
    PointVisibility visibility;

    // Starts opening the scan; it is read and its scene built on worker
    // threads while the program goes on, and shown once it stands. False
    // when an opening is under way or a scan is open already. opened() says
    // how it ended: false (after a message naming the file) when the scan
    // could not be opened or read, or the opening was cancelled; the window
    // is then unusable.
    bool setFile(const char* path, const char* labelPath);
    // While a scan is being opened; saves and comparisons wait for it.
    bool loading() const { return opening_ != nullptr; }
    SoSeparator* ptx_to_sep(ptx_master* scan);

    bool label_point(int idx) override;
    void label_points(const int32_t* idx, std::size_t count) override;
    static void startSelect(void* window, SoSelection* sel);
    // Finish callback of the selection tools: the selection's labels are given.
    static void finishSelect(void* window, SoSelection* sel);
    static SbBool pointCB(void* window, SoCallbackAction* action, const SoPrimitiveVertex* v);
    static SbBool pointsCB(void* window, SoCallbackAction* action, const int32_t* idx, std::size_t count);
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
    const VisibleOnly& visibleOnly() const;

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
    int brushSize() const;
    static constexpr double findMarkSeconds = 3;

signals:
    void opened(bool ok);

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

private:

    void initClasses();
    // The opening's end: the scan's scene adopted and shown, or nothing.
    void scanOpened(bool ok);
    // The scan's scene graph, its points given to the labelling.
    SoSeparator* adoptScene(const ptx_master& scan, const ShownPoints& counted, ScanScene& scene,
                            std::vector<uint64_t> shown);
    // The scan at scanPath (labels from labelPath, or null) stands: shown,
    // framed, watched by the autosave and the status line.
    void showScan(const std::string& scanPath, const char* labelPath);
    void showTitle(bool unsaved);
    void showMode();
    // The grid Grow walks, waited for (and said) while its normals are computed.
    const GrowGrid* growGrid();
    // True once the file is written; false when cancelled or failed.
    bool saveLabels(bool currentOnly);
    // Ctrl+S, and the close question's Save: the labels to the file they
    // were last saved to or loaded from, asking for one the first time.
    bool saveLabelsAgain();

    SoSeparator* root_ = nullptr;
    Dialogs* dialogs_;
    GrowSource growSource_;
    QString scanTitle_;
    ToolWindow* tools_ = nullptr;
    std::unique_ptr<ToolSwitch> switch_;  // the current tool and its settings
    KeyRouter* keys_ = nullptr;
    StatusView* status_ = nullptr;
    LookControls* lookControls_ = nullptr;
    HistoryControls* history_ = nullptr;
    std::unique_ptr<WindowFiles> files_;
    int endedBy_ = 0;
    ScanOpening* opening_ = nullptr;  // the opening setFile began, while it runs
    std::unique_ptr<PointArrays> pointArrays_;  // memory of the point set's arrays
    std::unique_ptr<PointSetLabels> pointLabels_;  // the point set, listening to labelling
    std::unique_ptr<LabellingHost> toolHost_;     // what the tools label through
    // Closes a step a tool left open; feeds the autosave the positions written.
    LabellingHooks hooks_;
    std::vector<std::pair<int, long long>> unknownIds_;  // label ids without a class, with their points
};
