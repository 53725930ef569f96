/*
 * Gives each caller its own QSettings over the same stored values.
 */
#include "app/settingsstore.h"

std::unique_ptr<QSettings> settingsStore()
{
    return std::make_unique<QSettings>(QStringLiteral("ptxlabel"), QStringLiteral("ptxlabel"));
}
