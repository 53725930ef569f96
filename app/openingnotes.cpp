/*
 * Turns what was found while opening a scan into text, and settles whether labels from a recovery
 * file replace the ones just read. The two halves are independent: problems() and againFile()
 * judge the same warnings and unknown ids, one for the message and one for the file a save may
 * overwrite. restore() goes through recovered(), which finds, reads and offers the file, and only
 * then hands the ids to the labelling. No state is kept between calls.
 */
#include "app/openingnotes.h"

#include "app/dialogs.h"
#include "app/recovery.h"
#include "labelling/labelling.h"
#include "panels/classrowdelegate.h"
#include "scan/ptx.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

QString OpeningNotes::problems(const std::vector<std::string>& warnings,
                               const std::vector<std::pair<int, long long>>& unknownIds, const std::string& labelPath)
{
    // Works on a copy so that the line about unknown ids can be added after the readers' own
    // warnings.
    std::vector<std::string> found = warnings;
    if (!unknownIds.empty()) {
        const std::string line = unknownIdsLine(unknownIds, labelPath);
        std::fprintf(stderr, "%s\n", line.c_str());
        found.push_back(line);
    }
    // An empty string is the signal that there is nothing to warn about.
    if (found.empty())
        return QString();
    QString text = tr("The scan is open, but reading it found problems; nothing is saved unless you label:");
    for (const std::string& p : found)
        text += QStringLiteral("\n\n") + QString::fromLocal8Bit(p.c_str());
    return text;
}

std::string OpeningNotes::unknownIdsLine(const std::vector<std::pair<int, long long>>& unknownIds,
                                         const std::string& labelPath)
{
    std::string line = labelPath + ": label ids the classes file has no class for, shown as \"none\":";
    for (std::size_t i = 0; i < unknownIds.size(); ++i) {
        // Ids 7 and 9 with 1 and 2 points give " 7 (1 point), 9 (2 points)" after the colon.
        const long long n = unknownIds[i].second;
        line += (i ? ", " : " ") + std::to_string(unknownIds[i].first) + " (" + groupedNumber(n).toStdString() +
                (n == 1 ? " point)" : " points)");
    }
    return line;
}

QString OpeningNotes::againFile(const std::vector<std::string>& warnings,
                                const std::vector<std::pair<int, long long>>& unknownIds, const std::string& labelPath)
{
    // The colon belongs to the prefix: without it a warning about "a.lbl2" would count against
    // "a.lbl". Warnings that start with another file's name, such as the scan's, do not stop the
    // label file from being reused.
    const std::string about = labelPath + ":";
    const bool fitted = unknownIds.empty() && std::none_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
                            return w.compare(0, about.size(), about) == 0;
                        });
    return fitted ? QString::fromLocal8Bit(labelPath.c_str()) : QString();
}

std::optional<std::vector<int>> OpeningNotes::recovered(QWidget* parent, Dialogs& dialogs, const std::string& scanPath,
                                                        const std::string& labelPath, int npts)
{
    const std::string appData = recovery::appDataFolder();
    const std::optional<recovery::Offer> offer = recovery::find(scanPath, appData, labelPath);
    if (!offer)
        return std::nullopt;
    std::vector<int> ids;
    std::string why;
    // The file is read before the question is asked, so a restore is offered only for labels that
    // fit the scan.
    if (!recovery::read(offer->path, npts, ids, why)) {
        const std::string aside = recovery::setAside(offer->path);
        // errno still holds the reason of the failed rename here; a call put between setAside()
        // and this line could change it.
        const std::string kept = aside.empty() ? "it could not be moved aside (" + std::string(std::strerror(errno)) + ")"
                                               : "it is kept as " + aside;
        std::fprintf(stderr, "ptxlabel: the recovery file does not fit the scan and is not loaded: %s; %s\n",
                     why.c_str(), kept.c_str());
        dialogs.warning(parent, tr("Recovered labels"),
                        tr("The recovery file does not fit the scan and is not loaded: %1; %2.")
                            .arg(QString::fromStdString(why), QString::fromStdString(kept)));
        return std::nullopt;
    }
    const QString when = QDateTime::fromSecsSinceEpoch(offer->written.tv_sec).toString("yyyy-MM-dd hh:mm:ss");
    // Later leaves the file where it is. Only Restore goes on to return the ids.
    switch (dialogs.askRestore(parent, when)) {
    case Dialogs::RestoreChoice::Later:
        return std::nullopt;
    case Dialogs::RestoreChoice::Discard:
        // Clears both places a recovery file may stand, not just the one offered; an older one
        // left behind could be offered at the next opening.
        recovery::removeAll(scanPath, appData);
        return std::nullopt;
    case Dialogs::RestoreChoice::Restore:
        break;
    }
    return ids;
}

std::string OpeningNotes::labelFileOf(const ptx_master& scan, const std::string& scanPath, const char* labelPath)
{
    if (labelPath)
        return labelPath;
    // A scan that is not a scan_labels read no label file, so the answer is empty. A labelled scan
    // without a recorded name stands for the scan's path with ".lbl" added.
    const auto* labelled = dynamic_cast<const scan_labels*>(&scan);
    if (!labelled)
        return std::string();
    return labelled->label_name.empty() ? scanPath + ".lbl" : labelled->label_name;
}

bool OpeningNotes::restore(QWidget* parent, Dialogs& dialogs, const std::string& scanPath, const std::string& labelPath,
                           int npts, Labelling& labelling, const classify& classes)
{
    const std::optional<std::vector<int>> ids = recovered(parent, dialogs, scanPath, labelPath, npts);
    // No file, a file that does not fit, Later and Discard all end here, with the labelling
    // untouched.
    if (!ids)
        return false;
    labelling.replaceAll([&](int32_t* classOf, int n) { recovery::classIndices(*ids, labelling.map(), classes, classOf, n); });
    return true;
}
