// How the scan is drawn, wired to what changes it: the tool window's
// "Colour", point size and depth shading controls, and the keys C, +, -
// and E. Every change is kept for the next run, shown in the controls and
// said in the status line.
#pragma once

#include "app/scanlook.h"

#include <QObject>

#include <functional>

class LookPanel;
struct WindowCommands;
class StatusLine;
class ToolWindow;

class LookControls : public QObject {
    Q_OBJECT

public:
    // Puts the controls into tools; focusViewer gives the keys back after a
    // choice. look outlives this.
    LookControls(ScanLook& look, ToolWindow* tools, std::function<void()> focusViewer, QObject* parent = nullptr);

    LookPanel* panel() const { return panel_; }
    void setStatus(StatusLine* status) { status_ = status; }

    // The keys' commands: C, +, - and E.
    void addCommands(WindowCommands& commands);
    void nextColour() { look_.nextMode(); }
    void biggerPoints() { look_.setPointSize(look_.settings().pointSize + 1); }
    void smallerPoints() { look_.setPointSize(look_.settings().pointSize - 1); }
    void toggleDepthShading() { look_.setDepthShading(!look_.settings().depthShading); }

private:
    void changed(const LookSettings& s);

    ScanLook& look_;
    LookPanel* panel_;
    StatusLine* status_ = nullptr;
};
