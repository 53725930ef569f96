// What the window's "Export…" asks and writes: the file filters of its
// dialog, and the format and file a chosen name and filter come to.
#pragma once

#include "export/exportformat.h"

#include <QString>
#include <QStringList>

// PLY, LAS and text, in that order.
QStringList exportFilters();
// The extension of the format offered first (".ply"): the name the dialog
// suggests ends in it, so that taken as offered it agrees with the filter.
QString firstExportExtension();

struct ExportTarget {
    QString path;
    ptxexport::Format format;
};

// A name that ends in a format's extension is written in that format;
// any other takes the chosen filter's format and its extension.
ExportTarget exportTarget(const QString& name, const QString& filter);
