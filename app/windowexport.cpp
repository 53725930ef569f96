/*
 * Turns a file name and a dialog filter into an export path and format, taking the name's
 * extension before the filter.
 */
#include "app/windowexport.h"

#include <QObject>

namespace {

using ptxexport::Format;
// Same order as exportFilters(): a filter's index there picks its format here.
constexpr Format formats[] = {Format::Ply, Format::Las, Format::Text};

}  // namespace

QStringList exportFilters()
{
    return {QObject::tr("PLY, binary (*.ply)"), QObject::tr("LAS 1.4 (*.las)"),
            QObject::tr("Text: x y z intensity label (*.txt)")};
}

QString firstExportExtension()
{
    return QString::fromLatin1(ptxexport::extension(formats[0]));
}

ExportTarget exportTarget(const QString& name, const QString& filter)
{
    if (const auto f = ptxexport::formatOfFile(name.toStdString()))
        return {name, *f};
    // An unknown filter gives -1, raised to 0, so PLY.
    const int i = std::max(0, static_cast<int>(exportFilters().indexOf(filter)));
    const Format f = formats[i];
    return {name + QString::fromLatin1(ptxexport::extension(f)), f};
}
