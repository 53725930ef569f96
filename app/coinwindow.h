// The main window: the examiner viewer with the scan's scene, the current
// selection tool, the undo history and the labelling entry every tool ends
// in. It also builds the separate tool window with the label list.
#pragma once

#include "app/growsource.h"
#include "app/labelcounts.h"
#include "app/labeledit.h"
#include "app/labelexport.h"
#include "planar/regiongrow.h"
#include "select/SelectionHost.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class classify;
class CmpTable;
class ptx_master;
class seg_hist;
class TypeList;
class Dialogs;
class EditState;
class StatusLine;
class SoFieldSensor;
class SoSensor;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QSlider;
class PointArrays;
class ScanLoad;
class SoBaseSelection;
class SoCallbackAction;
class SoCoordinate3;
class SoCursor;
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
    QCheckBox* planarCheck;
    SoBaseSelection* planarSel;
    QWidget* toolWindow;  // top level, owned here
    std::vector<QPointer<CmpTable>> tables;  // comparison windows, closed with this one
    ShownGrid shownGrid;  // grid positions that hold a shown point, set by ptx_to_sep
    // Points per class. Whoever writes materialIndex moves the point between
    // the counters (labelCounts.move / write) and calls edits->noteWrite().
    LabelCounts labelCounts;
    // The class field's edit that label_point writes through, one per step.
    LabelEdit labelEdit;
    EditState* edits;      // unsaved labels and the moments autosave needs
    StatusLine* statusLine;
    GrowSettings growSettings;  // the "Grow" tool's, kept across tool switches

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
    // Takes the newest stroke back (one Ctrl+Z).
    void undoLastStroke();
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

    // Brings the status line and the label list's counts up to date.
    void refreshStatus();

public slots:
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
    void findEmpty();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initClasses();
    void showTitle(bool unsaved);
    static void visibilityChanged(void* window, SoSensor*);
    void makeLasso(int type);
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
    long long visible_;        // shown points not hidden by a comparison table
    bool visibleStale_;
    ScanLoad* load_ = nullptr;  // the load setFile runs, while it runs
    std::unique_ptr<PointArrays> pointArrays_;  // memory of the point set's arrays
};
