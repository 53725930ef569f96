// The undo history, wired: Ctrl+Z and redo with what they did said in the
// status line, the tool window's "Undo steps" (remembered between runs)
// setting how many strokes the labelling keeps, and a note whenever it lets
// the oldest go.
#pragma once

#include "labelling/labelling.h"

#include <QObject>
#include <QString>

class StatusLine;
class ToolWindow;
struct WindowCommands;

class HistoryControls : public QObject, public LabellingListener {
    Q_OBJECT

public:
    // labelling outlives this.
    HistoryControls(Labelling& labelling, ToolWindow* tools, QObject* parent = nullptr);
    ~HistoryControls() override;

    void setStatus(StatusLine* status) { status_ = status; }
    void undo();
    void redo();
    // The keys' commands: undo and redo.
    void addCommands(WindowCommands& commands);
    void setUndoSteps(int strokes);

    void historyTrimmed(std::size_t strokes, bool overCap) override;
    // A tool labels again: what the last undo or redo said ("1 more can be
    // undone") is no longer true and goes.
    void stepOpened() override;

private:
    void say(const QString& text);

    Labelling& labelling_;
    StatusLine* status_ = nullptr;
    QString said_;  // the undo or redo text on the status line, if still there
};
