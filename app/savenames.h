// Where the window's saves go: the file each save dialog (and "Export…")
// starts on (the scan's folder, a name made from the scan's), and the label file Ctrl+S
// writes to, the one the labels were last saved to or loaded from.
#pragma once

#include <QString>
#include <QStringList>

class SaveNames {
public:
    // The scan at scanPath, its labels read from labelsPath (empty, or a file
    // that is not there: none).
    void setScan(const QString& scanPath, const QString& labelsPath);

    // The file the labels were last saved to or loaded from; empty until
    // there is one.
    const QString& labelsFile() const { return labels_; }
    void labelsSaved(const QString& path) { labels_ = path; }

    // What the dialogs start on: labelsFile(), else SCAN.ptx.lbl beside the
    // scan; SCAN.ptx.CLASS.lbl; SCAN.ptx.heights.txt.
    QString labelsStart() const;
    QString classStart(const QString& className) const;
    QString heightsStart() const;
    // SCAN.ptx followed by extension (".ply"), for "Export…".
    QString exportStart(const QString& extension) const { return inFolder(extension); }
    // The scan's folder.
    QString folder() const { return folder_; }

    // The dialogs' filters, the one offered first first.
    static QStringList labelFilters();
    static QStringList heightFilters();

private:
    QString inFolder(const QString& suffix) const;

    QString folder_;
    QString scanName_;  // the scan's file name
    QString labels_;
};
