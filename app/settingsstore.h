// The program's one store of what it keeps between runs (the look, the
// tools' settings, the undo steps, the view's habits):
// ~/.config/ptxlabel/ptxlabel.conf.
#pragma once

#include <QSettings>

#include <memory>

std::unique_ptr<QSettings> settingsStore();
