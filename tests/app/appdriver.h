// The program as the window tests see it: a page object over one main
// window. It opens a scan, chooses tools, clicks class rows, strokes, saves
// and reads the labels, counts and widgets back; only this unit knows where
// in the window each of them lives, so the window's inside can change
// without the tests.
#pragma once

#include "app/dialogs.h"

#include <Inventor/SbBasic.h>

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Autosave;
class classify;
class CmpTable;
class CoinWindow;
class EditState;
struct GrowGrid;
struct GrowSettings;
class LabelCounts;
class Labelling;
class LookPanel;
class ScanLook;
class SoDrawStyle;
class PointVisibility;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QSlider;
class QSpinBox;
class QWidget;
struct KeyBinding;
class SoBaseSelection;
class SoCoordinate3;
class SoCursor;
class SoGroup;
class SoIndexedNew;
class SoMaterial;
class SoQtExaminerViewer;
class SoSeparator;
class ShownMap;
class StatusLine;
class TypeList;
class ptx_master;
class seg_hist;

namespace wintest {

// Answers the window's dialogs from a queue and records its warnings.
class ScriptedDialogs : public Dialogs {
public:
    using Dialogs::saveFileName;
    QString saveFileName(QWidget*, SaveQuestion& question) override;
    QString openFileName(QWidget*, const QString& caption) override;
    void warning(QWidget*, const QString& title, const QString& text) override;
    UnsavedChoice askUnsaved(QWidget*, const QString& what) override;
    RestoreChoice askRestore(QWidget*, const QString& when) override;

    QStringList answers;    // taken from the front; empty: cancelled
    QStringList captions;   // of every file dialog asked
    QStringList filterAnswers;             // the filter chosen, from the front; none left: the one offered
    std::vector<QStringList> filterLists;  // offered by every dialog with filters
    QStringList starts;                    // the file every save dialog started on
    QStringList warnings;   // texts of every warning shown
    std::vector<UnsavedChoice> choices;  // answers to the close question, from the front
    QStringList unsavedAsked;            // the scan named by every close question
    std::vector<RestoreChoice> restoreChoices;  // answers to the restore question; none left: Later
    QStringList restoreAsked;                   // the time named by every restore question
};

class App {
public:
    // The window's catalogue and where its questions go; both outlive it.
    App(classify* classes, ScriptedDialogs* dialogs);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // A window on the catalogue as the program makes it (its own dialogs),
    // not shown and with no scan.
    void make();
    // Opens the scan as the program does (false: it could not be shown).
    bool setFile(const char* scan, const char* labels = nullptr);
    // A window shown on the scan, its questions scripted, its viewer
    // 540 x 380 with the camera's own handling off, so that mouse events
    // reach the tools.
    void open(const std::string& scan, const std::string& labels = "");
    // Closes and destroys the window.
    void close();
    bool made() const { return win_ != nullptr; }

    // The windows.
    QWidget* window() const;
    QWidget* toolWindow() const;
    QWidget* gl() const;

    // The person's actions, with real events.
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton);
    void moveTo(QPoint at);
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton);
    void stroke(QPoint at);
    void key(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier);
    void lasso(const std::vector<QPoint>& corners);
    void clickTool(const char* text);
    void clickButton(QWidget* top, const char* text);
    void chooseClass(int classIdx);
    void protectClass(int classIdx);
    // "Save labels" (or "Save current label") answered with path.
    void save(const std::string& path, bool currentOnly = false);

    // What the person sees and what the program holds.
    int classOf(int idx) const;
    bool shown(int idx) const;
    // Hides or shows one point in the drawn mask behind the window's back
    // (as a comparison table's cell would), the mask given an entry for every
    // point first.
    void setShown(int idx, bool shown);
    const LabelCounts& counts() const;
    long long count(int cls) const;
    const ShownMap& shownMap() const;
    // Grow's background build: whether it is running or done; the hook is
    // called on its threads after each task, for windows made from now on.
    bool growBuilding() const;
    bool growReady() const;
    // The grid a Grow click walks (waiting for the build if it runs).
    const GrowGrid* growGrid() const;
    void setGrowTaskHook(std::function<void()> hook) { growHook_ = std::move(hook); }
    QPoint pixelOf(int idx) const;
    QPoint pixelOf(const std::array<float, 3>& world) const;
    int scanCopiesInGraph() const;
    // The settings box, top to bottom (see the fixture).
    QGroupBox* settingsBox() const;

    // The parts of the window the tests look into.
    ptx_master* scan() const;
    seg_hist* history() const;
    SoQtExaminerViewer* viewer() const;
    SoIndexedNew* pointSet() const;
    SoCoordinate3* coords() const;
    SoMaterial* material() const;
    SoCursor* cursor() const;
    SoGroup* tool() const;
    SoSeparator* scanSeparator() const;
    SoSeparator* root() const;
    SoBaseSelection* planarWrapper() const;
    TypeList* labelList() const;
    StatusLine* status() const;
    EditState* editState() const;
    Labelling& labelling() const;
    Autosave* autosave() const;
    PointVisibility& visibility() const;
    GrowSettings& growSettings() const;
    std::vector<QPointer<CmpTable>>& comparisons() const;
    QCheckBox* planarBox() const;
    QCheckBox* invertBox() const;
    QDoubleSpinBox* distanceBox() const;
    QSlider* brushSlider() const;
    // How the scan is drawn: the look, its controls and the points' style.
    ScanLook& look() const;
    LookPanel* lookPanel() const;
    SoDrawStyle* pointStyle() const;
    QPushButton* saveButton() const;
    QSpinBox* undoStepsBox() const;
    // Every key and gesture of the program, as the sheet lists them.
    const std::vector<KeyBinding>& keyBindings() const;
    // The brush's radius in pixels, kept for every brush.
    int brushSize() const;
    void setBrushSize(int pixels);
    // "Visible only" of the current tool's settings; null where they have none.
    QCheckBox* visibleOnlyBox() const;
    QDoubleSpinBox* depthBox() const;
    // Whether the tools label only what can be seen, and the depth they allow.
    bool visibleOnly() const;
    float visibleDepth() const;

    // Entries the tools and slots reach.
    void setDialogs(Dialogs* dialogs);
    void label(int idx);
    void beginStroke();
    void refreshStatus();
    void redoLastSegment();
    // Bytes the undo records may hold (a small cap shows what 1 GB does).
    void setHistoryCap(std::size_t bytes);
    void findEmpty();
    void boxClicked();
    // What the label list's row menu does.
    void hideClass(int idx, bool hide);
    void showLines(const std::string& path);
    // The buttons' slots, reachable while the window is not shown.
    void saveClicked(bool currentOnly);
    void compareClicked();
    void quitOnSignals();
    int endedBySignal() const;

private:
    classify* classes_;
    ScriptedDialogs* dialogs_;
    std::function<void()> growHook_;
    std::unique_ptr<CoinWindow> win_;
};

}  // namespace wintest
