// Keys and focus for the program's windows. The program's own keys (Ctrl+Z,
// T, F1, [ and ], V; C, +, -, E for the look) act wherever the focus is in
// its windows and still reach the scene's tools when they go to the viewer;
// keys that land in the tool window (after a click there) go on to the
// viewer; after a click on a tool or a class the viewer asks for the keys
// back for a while, since a window manager may take its grant back late; a
// stroke ends when its button or Shift is let go in the viewer.
#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;
class QTimer;
class QWidget;

class KeyRouter : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> undo, showTools, help;
        // A stroke's button or Shift was let go; called once the tools have
        // finished with that event.
        std::function<void()> strokeReleased;
        // [ (-1) and ] (+1): a smaller or bigger brush, again while held.
        std::function<void(int step)> brushStep;
        // V: "Visible only" on or off.
        std::function<void()> toggleVisibleOnly;
        // C, + (or =), - and E: the next colour mode, bigger and smaller
        // points, depth shading on or off. Keys without an action are not
        // taken.
        std::function<void()> nextColour, biggerPoints, smallerPoints, depthShading;
    };
    // main: the main window; tools: the tool window; view: the viewer's GL
    // widget, which the keys belong to. Watches every event of the program
    // until destroyed.
    KeyRouter(QWidget* main, QWidget* tools, QWidget* view, Actions actions);
    ~KeyRouter() override;

    // Gives the keys back to the viewer (after a click in the tool window).
    void focusViewer();
    // Whether the Ctrl+Z the scene is being given was acted on already;
    // asking takes the answer (the scene's own Ctrl+Z callback asks).
    bool takeUndoneByKey();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(QObject* watched, QKeyEvent* key);
    // Whether a key for watched goes on to the viewer.
    bool forwardsToViewer(QObject* watched, const QKeyEvent* key) const;
    bool forwardKey(QObject* watched, QKeyEvent* key);
    // One more try of focusViewer while the window manager may still undo it.
    void refocus();

    QWidget* main_;
    QWidget* tools_;
    QWidget* view_;
    Actions actions_;
    QTimer* refocus_;
    int refocusTries_ = 0;
    bool undoneByKey_ = false;
};
