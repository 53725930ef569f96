/*
 * Connects the labelling's undo history with the status line, the undo steps setting and the key
 * commands. The constructor restores the depth and then listens to the labelling, whose callbacks
 * clear outdated undo texts or report dropped strokes. setStatus() has to come before
 * setUndoSteps() is used.
 */
#include "app/historycontrols.h"

#include "app/settingsstore.h"
#include "app/statusline.h"
#include "app/windowkeys.h"
#include "panels/toolwindow.h"

#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

HistoryControls::HistoryControls(Labelling& labelling, ToolWindow* tools, QObject* parent)
    : QObject(parent), labelling_(labelling)
{
    // Remembered across runs.
    const int steps = std::clamp(settingsStore()->value(QStringLiteral("undo/steps"), int(seg_hist::maxSegs)).toInt(),
                                 ToolWindow::minUndoSteps, ToolWindow::maxUndoSteps);
    {
        // Listeners already connected to the spin box do not take the restored value for a change
        // by the user.
        const QSignalBlocker quiet(tools->undoSteps());
        tools->undoSteps()->setValue(steps);
    }
    labelling_.setUndoDepth(static_cast<std::size_t>(steps));
    connect(tools, &ToolWindow::undoStepsChanged, this, &HistoryControls::setUndoSteps);
    labelling_.addListener(this);
}

HistoryControls::~HistoryControls()
{
    // The labelling outlives this object and must not call it afterwards.
    labelling_.removeListener(this);
}

void HistoryControls::undo()
{
    say(undoneText(labelling_.undo()));
}

void HistoryControls::redo()
{
    say(redoneText(labelling_.redo()));
}

void HistoryControls::say(const QString& text)
{
    if (!status_)
        return;
    status_->say(text);
    // Only undo and redo texts are remembered here; other notes survive stepOpened().
    said_ = text;
}

void HistoryControls::stepOpened()
{
    if (said_.isEmpty())
        return;
    // Cleared only if still showing, so a newer message from elsewhere stays.
    if (status_ && status_->message() == said_)
        status_->say(QString());
    said_.clear();
}

void HistoryControls::addCommands(WindowCommands& commands)
{
    // Both commands capture this and must not run after it is destroyed.
    commands.undo = [this] { undo(); };
    commands.redo = [this] { redo(); };
}

void HistoryControls::setUndoSteps(int strokes)
{
    // Said first: a note of strokes let go follows it.
    status_->say(tr("Ctrl+Z can take back the last %1 strokes").arg(strokes));
    labelling_.setUndoDepth(static_cast<std::size_t>(strokes));
    settingsStore()->setValue(QStringLiteral("undo/steps"), strokes);
}

void HistoryControls::historyTrimmed(std::size_t strokes, bool overCap)
{
    if (status_)
        status_->say(trimmedText(strokes, overCap, labelling_.historyCap(), labelling_.undoDepth()));
}
