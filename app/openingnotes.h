// What the window says and asks once a scan stands: the problems reading it
// found (also printed to the terminal), and whether to restore unsaved
// labels an earlier session left in a recovery file.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class classify;
class Dialogs;
class Labelling;
class ptx_master;
class QWidget;

class OpeningNotes {
    Q_DECLARE_TR_FUNCTIONS(OpeningNotes)

public:
    // The warning's text for what the scan's readers found (warnings) and
    // the label ids of labelPath the catalogue has no class for, each with
    // its points (those are printed to the terminal here); empty when
    // nothing was found.
    static QString problems(const std::vector<std::string>& warnings,
                            const std::vector<std::pair<int, long long>>& unknownIds, const std::string& labelPath);
    // The line naming the label ids of labelPath the catalogue has no class
    // for, each with its points (ids and counts, in id order).
    static std::string unknownIdsLine(const std::vector<std::pair<int, long long>>& unknownIds,
                                      const std::string& labelPath);
    // The label file a save may write over unasked (Ctrl+S, the close
    // question's Save): labelPath, unless reading it found a problem (it
    // ended early, went on past the scan, held ids the catalogue lacks); then
    // none, and the save asks where: that file may be another scan's or
    // another catalogue's, and would be lost.
    static QString againFile(const std::vector<std::string>& warnings,
                             const std::vector<std::pair<int, long long>>& unknownIds, const std::string& labelPath);
    // The label file the scan at scanPath was opened with: labelPath when
    // given (may be null), else the one a labelled scan read, else none.
    static std::string labelFileOf(const ptx_master& scan, const std::string& scanPath, const char* labelPath);
    // The ids of every grid position of a recovery file of scanPath newer
    // than labelPath, when the person chooses to restore it; a file that
    // does not fit a scan of npts positions is set aside, and said so.
    static std::optional<std::vector<int>> recovered(QWidget* parent, Dialogs& dialogs, const std::string& scanPath,
                                                     const std::string& labelPath, int npts);
    // The same, the ids given to labelling as classes of classes; whether
    // they were.
    static bool restore(QWidget* parent, Dialogs& dialogs, const std::string& scanPath, const std::string& labelPath,
                        int npts, Labelling& labelling, const classify& classes);
};
