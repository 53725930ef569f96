/*
 * Proposes file names for the save dialogs from the scan's folder and name, and remembers the
 * label file in use. setScan() must come first, as the other names are built from the folder and
 * name it stores. A remembered label file takes precedence over the made-up name.
 */
#include "app/savenames.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>

void SaveNames::setScan(const QString& scanPath, const QString& labelsPath)
{
    const QFileInfo scan(scanPath);
    // A scan read through a pipe has no folder of its own to save beside.
    if (scan.isFile()) {
        folder_ = scan.absolutePath();
        scanName_ = scan.fileName();
    } else {
        folder_ = QDir::currentPath();
        scanName_ = QStringLiteral("scan");
    }
    const QFileInfo labels(labelsPath);
    // Stored as an absolute path, so a later change of working directory does not move it.
    labels_ = !labelsPath.isEmpty() && labels.isFile() ? labels.absoluteFilePath() : QString();
}

QString SaveNames::inFolder(const QString& suffix) const
{
    return QDir(folder_).filePath(scanName_ + suffix);
}

QString SaveNames::labelsStart() const
{
    return labels_.isEmpty() ? inFolder(QStringLiteral(".lbl")) : labels_;
}

QString SaveNames::classStart(const QString& className) const
{
    // A class name may hold what a file name cannot.
    QString name = className.trimmed();
    // "a/b" becomes "a_b"; left alone, the slash would point into another folder.
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    // Checked after the replacement, on the name as it will be used.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("class");
    return inFolder(QLatin1Char('.') + name + QStringLiteral(".lbl"));
}

QString SaveNames::heightsStart() const
{
    return inFolder(QStringLiteral(".heights.txt"));
}

QStringList SaveNames::labelFilters()
{
    return {QObject::tr("Label files (*.lbl)"), QObject::tr("All files (*)")};
}

QStringList SaveNames::heightFilters()
{
    return {QObject::tr("Text files (*.txt)"), QObject::tr("All files (*)")};
}
