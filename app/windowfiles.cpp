/*
 * Carries out the main window's file commands, leaving the questions to a Dialogs passed in by the
 * caller and the reading and writing to helper functions. A save goes from the dialog through a
 * writer to the status line, or to reportFailure() when the writer fails. Labels saved from the
 * dialog, by Ctrl+S and on closing all end in writeLabels(), where a whole save marks the edits
 * saved and gives SaveNames the file for the next Ctrl+S.
 */
#include "app/windowfiles.h"

#include "app/autosave.h"
#include "app/dialogs.h"
#include "app/editstate.h"
#include "app/labelexport.h"
#include "app/lineoverlay.h"
#include "app/openingnotes.h"
#include "app/statusline.h"
#include "app/windowexport.h"
#include "classes/classify.h"
#include "export/shownpoints.h"
#include "labelling/labelling.h"
#include "nodes/SoIndexedNew.h"
#include "panels/cmptable.h"
#include "panels/classrowdelegate.h"
#include "planar/SoBaseSelection.h"
#include "scan/ptx.h"

#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoMaterialBinding.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

WindowFiles::WindowFiles(QWidget* window, const Labelling& labelling, const classify& classes, StatusLine* status,
                         EditState* edits, std::function<bool()> loading)
    : window_(window), labelling_(labelling), classes_(classes), status_(status), edits_(edits),
      loading_(std::move(loading))
{
}

bool WindowFiles::refused()
{
    // An empty loading_ counts as not loading; calling an empty std::function would throw.
    if (!loading_ || !loading_())
        return false;
    status_->say(tr("The scan is still opening; try again once it is shown"));
    return true;
}

// Asks for a name and leaves the writing to writeLabels(). False covers a refusal, a cancelled
// dialog, no open scan and a failed write alike. open is tested after the dialog, so without a
// scan a name is still asked for and nothing is written.
bool WindowFiles::saveLabels(Dialogs& dialogs, std::optional<int> only, bool open)
{
    if (refused())
        return false;
    SaveQuestion question{tr("Save labels"), names_.labelsStart(), SaveNames::labelFilters(), {}};
    // The index is checked because names is read at it: with 5 names, index 4 starts the dialog on
    // the last class's name, while index 5 keeps the start of a whole save.
    if (only && *only >= 0 && *only < static_cast<int>(classes_.names.size()))
        question.start = names_.classStart(QString::fromUtf8(classes_.names[*only].c_str()));
    const QString name = dialogs.saveFileName(window_, question);
    if (name.isEmpty() || !open)
        return false;
    return writeLabels(dialogs, name, only);
}

// Falls back to saveLabels() for every class while there is no file yet; that call makes its own
// refusal check.
bool WindowFiles::saveLabelsAgain(Dialogs& dialogs, bool open)
{
    if (names_.labelsFile().isEmpty())
        return saveLabels(dialogs, std::nullopt, open);
    if (refused() || !open)
        return false;
    return writeLabels(dialogs, names_.labelsFile(), std::nullopt);
}

bool WindowFiles::writeLabels(Dialogs& dialogs, const QString& name, std::optional<int> only)
{
    const std::string path = name.toUtf8().toStdString();
    std::string error;
    if (!exportLabels(path, labelling_.map(), labelling_.classes(), labelling_.size(), classes_, only, error)) {
        reportFailure(dialogs, tr("Save labels"), "labels", name, error);
        return false;
    }
    if (only) {
        // One class is not the labelling: the work is still unsaved.
        std::string cls;
        unsigned char r, g, b;
        classes_.getClassByIdx(*only, cls, r, g, b);
        const long long n = labelling_.counts().count(*only);
        status_->say(tr("Saved %1 %2 of class %3 to %4")
                         .arg(groupedNumber(n), n == 1 ? tr("point") : tr("points"), QString::fromUtf8(cls.c_str()),
                              name));
    } else {
        // Both calls belong to a whole save only. After one class has gone to a second file,
        // Ctrl+S still writes to the file of the last whole save or load.
        edits_->markSaved();
        names_.labelsSaved(name);
        const long long n = labelling_.map().points();
        status_->say(tr("Saved the labels of %1 %2 to %3")
                         .arg(groupedNumber(n), n == 1 ? tr("point") : tr("points"), name));
    }
    return true;
}

void WindowFiles::saveHeights(Dialogs& dialogs, const SoBaseSelection* planes, const SoCoordinate3* coords,
                              bool open)
{
    std::puts("cool");
    // Distances need a fitted plane; asking for a file name first would only
    // lead to a refusal.
    if (!planes || !planes->hasPlane()) {
        std::fprintf(stderr, "ptxlabel: cannot save heights: no plane has been fitted yet\n");
        dialogs.warning(window_, tr("Save heights"),
                        tr("No plane has been fitted yet. Lasso points of a surface first, then "
                           "save the heights."));
        return;
    }
    SaveQuestion question{tr("Save elevation map"), names_.heightsStart(), SaveNames::heightFilters(), {}};
    const QString name = dialogs.saveFileName(window_, question);
    if (name.isEmpty() || !open || !coords)
        return;
    const std::string path = name.toUtf8().toStdString();
    // This points into the coordinate field itself, so the field must not change during the write
    // and needs a value for each k that exportHeights() asks for.
    const SbVec3f* xyz = coords->point.getValues(0);
    std::string error;
    if (exportHeights(path, labelling_.map(), [&](int k) { return planes->getDist(xyz[k]); }, error)) {
        // Only once the file stands complete under its name.
        std::puts("saved!");
        const long long n = labelling_.map().points();
        status_->say(tr("Saved the heights of %1 %2 to %3")
                         .arg(groupedNumber(n), n == 1 ? tr("point") : tr("points"), name));
        return;
    }
    reportFailure(dialogs, tr("Save heights"), "heights", name, error);
}

void WindowFiles::reportFailure(Dialogs& dialogs, const QString& title, const char* what, const QString& name,
                                const std::string& error)
{
    std::fprintf(stderr, "ptxlabel: could not save %s to %s: %s\n", what, name.toUtf8().constData(), error.c_str());
    // All three values go into one arg() call: in a chain of calls, a file name holding %3 would
    // be taken for a place marker.
    dialogs.warning(window_, title,
                    tr("Could not save %1 to %2: %3\nA file of that name was left as it was.")
                        .arg(QString::fromLatin1(what), name, QString::fromLocal8Bit(error.c_str())));
}

// Counts the points of each byte value in one pass, then walks from -128 to 127, which gives the
// id order without sorting. Bytes are read as signed: 200 in the file is counted in slot 200 and
// reported as id -56.
std::vector<std::pair<int, long long>> WindowFiles::unknownIds(const std::vector<char>& ids,
                                                               const classify& classes) const
{
    // Ids are single bytes here: a table of the 256 tells a known one.
    bool known[256] = {};
    // A catalogue id outside the signed byte range is skipped: cast to a byte, 200 would mark the
    // slot of -56 as known and keep that id out of the result.
    for (int id : classes.ids)
        if (id >= -128 && id < 128)
            known[static_cast<unsigned char>(static_cast<char>(id))] = true;
    long long count[256] = {};
    const ShownMap& map = labelling_.map();
    for (std::size_t p = 0; p < ids.size(); ++p)
        if (map.shown(p))
            ++count[static_cast<unsigned char>(ids[p])];
    std::vector<std::pair<int, long long>> unknown;
    for (int id = -128; id < 128; ++id) {
        const auto byte = static_cast<unsigned char>(static_cast<char>(id));
        if (count[byte] && !known[byte])
            unknown.emplace_back(id, count[byte]);
    }
    return unknown;
}

// Reads the file first and creates the table only once that has worked, so each null return comes
// before there is a table to delete. Problems in a file that could be read do not stop the
// comparison; they are gathered, unknown ids included, and shown in one warning at the end.
CmpTable* WindowFiles::compare(Dialogs& dialogs, classify* classes, ptx_master* scan, SoIndexedNew* points,
                               PointVisibility* visibility)
{
    if (refused())
        return nullptr;
    const QString name = dialogs.openFileName(window_, tr("Open labels"));
    if (name.isEmpty() || !scan || !points)
        return nullptr;
    const std::string path = name.toUtf8().toStdString();
    // A labelled scan keeps the comparison labels as its own too; any other
    // scan is compared all the same, its labels being those on screen.
    std::vector<char> compared;
    std::vector<std::string> problems;
    auto* labelled = dynamic_cast<scan_labels*>(scan);
    const bool read =
        labelled ? labelled->compare(path, &problems) : read_label_file(path, scan->npts(), compared, &problems);
    // A comparison that cannot be read leaves the open tables as they were.
    if (!read) {
        // Copied at once, since the translation and dialog calls below may set errno themselves.
        const int openError = errno;
        dialogs.warning(window_, tr("Compare labels"),
                        tr("Could not open the label file %1: %2")
                            .arg(name, QString::fromLocal8Bit(std::strerror(openError))));
        return nullptr;
    }
    if (labelled)
        compared = labelled->cmp_labels;
    if (const auto unknown = unknownIds(compared, *classes); !unknown.empty()) {
        problems.push_back(OpeningNotes::unknownIdsLine(unknown, path));
        std::fprintf(stderr, "%s\n", problems.back().c_str());
    }
    edits_->flush();
    auto* table = new CmpTable(classes, window_);
    table->setVisibility(visibility);
    table->setComparison(name, compared, labelling_.map(), &points->materialIndex, &points->visIndex);
    // The table is filled before it starts to listen, so a change of labels finds it with its
    // comparison in place.
    QObject::connect(edits_, &EditState::labelsChanged, table, &CmpTable::labelsChanged);
    status_->say(tr("Comparing the labels with %1").arg(name));
    // A file that ends early or goes on past the scan is likely the wrong
    // one: its table would mislead without a word.
    if (!problems.empty()) {
        QString text = tr("The comparison is open, but reading its label file found problems:");
        for (const std::string& p : problems)
            text += QStringLiteral("\n\n") + QString::fromLocal8Bit(p.c_str());
        dialogs.warning(window_, tr("Compare labels"), text);
    }
    return table;
}

void WindowFiles::exportPoints(Dialogs& dialogs, const ptx_master* scan, bool open)
{
    if (refused())
        return;
    SaveQuestion question{tr("Export"), names_.exportStart(firstExportExtension()), exportFilters(), {}};
    // Preset to the PLY filter and read again after the dialog, so exportTarget() has a valid
    // filter even if the dialog leaves it alone.
    question.filter = question.filters.front();
    const QString name = dialogs.saveFileName(window_, question);
    if (name.isEmpty() || !scan || !open)
        return;
    const ExportTarget target = exportTarget(name, question.filter);
    const ptxexport::ShownPoints shown =
        ptxexport::describeShown(*scan, labelling_.map(), labelling_.classes(), labelling_.size(), classes_);
    ptxexport::WriteReport report;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = ptxexport::writeExport(target.format, target.path.toUtf8().toStdString(), shown, report);
    // Qt stacks override cursors, so the one set above needs exactly one restore; it comes before
    // the warning, which would otherwise open under the wait cursor.
    QApplication::restoreOverrideCursor();
    const QString format = QString::fromLatin1(ptxexport::formatName(target.format));
    if (!ok) {
        std::fprintf(stderr, "ptxlabel: could not export to %s: %s\n", target.path.toUtf8().constData(),
                     report.error.c_str());
        dialogs.warning(window_, tr("Export"),
                        tr("Could not export to %1: %2\nA file of that name was left as it was.")
                            .arg(target.path, QString::fromLocal8Bit(report.error.c_str())));
        return;
    }
    status_->say(tr("Exported %1 %2 to %3 as %4")
                     .arg(groupedNumber(report.points), report.points == 1 ? tr("point") : tr("points"), target.path,
                          format));
}

// Asks only when something is unsaved, and reads unsaved() only after the flush. Save goes through
// saveLabelsAgain(), so closing can bring up a file dialog, and while a scan is still opening the
// save is refused and the window stays open.
bool WindowFiles::mayClose(Dialogs& dialogs, const QString& scan, Autosave* autosave, bool open)
{
    edits_->flush();
    if (!edits_->unsaved()) {
        if (autosave)
            autosave->closingClean();
        return true;
    }
    switch (dialogs.askUnsaved(window_, scan)) {
    case Dialogs::UnsavedChoice::Save:
        // A cancelled file dialog or a failed save keeps the work open.
        return saveLabelsAgain(dialogs, open);
    case Dialogs::UnsavedChoice::Discard:
        edits_->markDiscarded();
        return true;
    case Dialogs::UnsavedChoice::Cancel:
        break;
    }
    return false;
}

// error and opened are judged separately: a file that was opened but had something wrong with it
// gets its message printed and its lines drawn all the same.
void WindowFiles::showLines(const std::string& path, SoSeparator* scan, int numPoints)
{
    const LineOverlay overlay = readLineOverlay(path, numPoints);
    if (!overlay.error.empty())
        std::fprintf(stderr, "ptxlabel: %s\n", overlay.error.c_str());
    if (!overlay.opened)
        return;
    auto* lines = new SoIndexedLineSet;
    // setValues() can lengthen the field but does not shorten it, and a new node starts with one
    // index of its own. setNum() cuts the field to the overlay's count, so an empty overlay leaves
    // no index behind.
    lines->coordIndex.setValues(0, static_cast<int>(overlay.coordIndex.size()), overlay.coordIndex.data());
    lines->coordIndex.setNum(static_cast<int>(overlay.coordIndex.size()));
    auto* binding = new SoMaterialBinding;
    binding->value = SoMaterialBinding::OVERALL;
    auto* style = new SoDrawStyle;
    style->style = SoDrawStyle::LINES;
    // Binding and style act on the nodes that follow them in the separator, so both must go in
    // before the lines. Added at the end, they leave the scan's earlier children drawn as before.
    scan->addChild(binding);
    scan->addChild(style);
    scan->addChild(lines);
}
