// The files the main window writes when asked: the labels of every point or
// of the current class only, and every point's distance from the fitted
// plane, each under a name the person gives (the dialogs start beside the
// scan, see SaveNames), written whole or not at all; a failure is said in
// the terminal and in a warning, a success in the status line. Ctrl+S
// writes the labels again to the file they went to or came from. Also the
// line overlay, read into the scan's scene.
#pragma once

#include "app/savenames.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <string>

class Autosave;
class classify;
class CmpTable;
class Dialogs;
class EditState;
class Labelling;
class PointVisibility;
class ptx_master;
class QWidget;
class SoBaseSelection;
class SoCoordinate3;
class SoIndexedNew;
class SoSeparator;
class StatusLine;

class WindowFiles {
    Q_DECLARE_TR_FUNCTIONS(WindowFiles)

public:
    // Where the dialogs go and what is written; all outlive this. While
    // loading() says a scan is being opened, saves, export and comparison
    // are refused (said in the status line): nothing of a half-read scan is
    // written or compared.
    WindowFiles(QWidget* window, const Labelling& labelling, const classify& classes, StatusLine* status,
                EditState* edits, std::function<bool()> loading);

    // The scan at scanPath is open, its labels read from labelsPath (empty
    // or not there: none).
    void setScan(const QString& scanPath, const QString& labelsPath) { names_.setScan(scanPath, labelsPath); }
    const SaveNames& names() const { return names_; }

    // "Save labels": every point's class, or only those of class only; true
    // once the file is written. A whole save is the labelling saved.
    // Without a scan (open false) nothing is written.
    bool saveLabels(Dialogs& dialogs, std::optional<int> only, bool open);
    // Ctrl+S: the labels to the file they were last saved to or loaded from,
    // asking for one (as "Save labels" does) while there is none.
    bool saveLabelsAgain(Dialogs& dialogs, bool open);
    // "Save heights": the distance of every point (coordinates coords) from
    // the plane of planes, which must have been fitted (a warning says so
    // otherwise).
    void saveHeights(Dialogs& dialogs, const SoBaseSelection* planes, const SoCoordinate3* coords, bool open);
    // "Compare labels": the labelling on screen (of points) against the
    // label file the person names, in a table of its own that hides points
    // through visibility and follows the labels as edits says they change.
    // Null when cancelled or when the file could not be read (said so).
    CmpTable* compare(Dialogs& dialogs, classify* classes, ptx_master* scan, SoIndexedNew* points,
                      PointVisibility* visibility);
    // "Export…": the shown points of scan with their classes now, as PLY,
    // LAS or text, under a name and in a format the person chooses (the
    // dialog starts on SCAN.ptx.ply beside the scan).
    void exportPoints(Dialogs& dialogs, const ptx_master* scan, bool open);
    // The window is asked to close: with unsaved labels the person chooses to
    // save them (as Ctrl+S saves), to leave them or to stay; true when it may
    // close. scan names the scan in the question.
    bool mayClose(Dialogs& dialogs, const QString& scan, Autosave* autosave, bool open);
    // The lines of the overlay file at path, joining the scene's points;
    // what was wrong with the file is said in the terminal.
    static void showLines(const std::string& path, SoSeparator* scan, int numPoints);

private:
    // The ids among ids (one per grid position) of shown points that the
    // catalogue has no class for, each with its points, in id order.
    std::vector<std::pair<int, long long>> unknownIds(const std::vector<char>& ids, const classify& classes) const;
    // While a scan is being opened, says so and is true.
    bool refused();
    // Writes the labels (of class only, or every one) to name and says so.
    bool writeLabels(Dialogs& dialogs, const QString& name, std::optional<int> only);
    // Prints why the file could not be written and shows it; what: "labels",
    // "heights".
    void reportFailure(Dialogs& dialogs, const QString& title, const char* what, const QString& name,
                       const std::string& error);

    QWidget* window_;
    const Labelling& labelling_;
    const classify& classes_;
    StatusLine* status_;
    EditState* edits_;
    std::function<bool()> loading_;
    SaveNames names_;
};
