// Keys and focus for the program's windows. The program's own keys (one
// table of KeyBinding rows: undo, redo, classes, tools, saving, ...) act
// wherever the focus is in its windows and still reach the scene's tools
// when they go to the viewer; keys that land in the tool window (after a
// click there) go on to the viewer; after a click on a tool or a class the
// viewer asks for the keys back for a while, since a window manager may
// take its grant back late; a stroke ends when its button or Shift is let
// go in the viewer.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <vector>

class QKeyEvent;
class QTimer;
class QWidget;

// One key or gesture of the program, as the "Keys and mouse" sheet lists it.
struct KeyBinding {
    enum Flag : unsigned {
        Repeats = 1,     // held down, it acts again at every repeat
        ShiftToo = 2,    // also with Shift held (the keyboard tool labels while Shift is down)
        AfterScene = 4,  // aimed at the viewer, the scene hears it before it acts
    };
    QString group;  // its heading on the sheet
    // The key acted on; 0: listed only (a gesture, a key the viewer or a
    // tool handles itself). A digit key also matches the key that types
    // that digit with or without Shift, whatever the layout.
    int key = 0;
    Qt::KeyboardModifiers mods = Qt::NoModifier;  // exactly these; the keypad's aside
    QString shown;  // how the sheet names it; empty: the key's own name
    QString what;   // what it does, as the sheet says
    std::function<void()> act;  // null: listed only
    unsigned flags = 0;

    // "Ctrl+Shift+Z", "B", or shown.
    QString keyText() const;
    // Whether this row takes the key event (matched by key and modifiers).
    bool matches(const QKeyEvent* event) const;
};

class KeyRouter : public QObject {
    Q_OBJECT

public:
    // main: the main window; tools: the tool window; view: the viewer's GL
    // widget, which the keys belong to. strokeReleased: a stroke's button or
    // Shift was let go, called once the tools have finished with that event.
    // Watches every event of the program until destroyed.
    KeyRouter(QWidget* main, QWidget* tools, QWidget* view, std::function<void()> strokeReleased);
    ~KeyRouter() override;

    // Adds a row; a key bound twice acts by the first row.
    void add(KeyBinding binding);
    const std::vector<KeyBinding>& bindings() const { return bindings_; }

    // Gives the keys back to the viewer (after a click in the tool window).
    void focusViewer();
    // Whether the Ctrl+Z the scene is being given was acted on already (an
    // undo or a redo); asking takes the answer (the scene's own Ctrl+Z
    // callback asks).
    bool takeUndoneByKey();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(QObject* watched, QKeyEvent* key);
    const KeyBinding* bindingFor(QObject* watched, const QKeyEvent* key) const;
    // Whether a key for watched goes on to the viewer.
    bool forwardsToViewer(QObject* watched, const QKeyEvent* key) const;
    bool forwardKey(QObject* watched, QKeyEvent* key);
    // One more try of focusViewer while the window manager may still undo it.
    void refocus();
    // A modal question took the mouse in the middle of a drag: the viewer is
    // told its buttons went up, or the tool would go on as if still held.
    void releaseHeldButtons();

    QWidget* main_;
    QWidget* tools_;
    QWidget* view_;
    std::function<void()> strokeReleased_;
    std::vector<KeyBinding> bindings_;
    QTimer* refocus_;
    int refocusTries_ = 0;
    bool undoneByKey_ = false;
    const QKeyEvent* toScene_ = nullptr;  // the key being handed to the viewer first
    Qt::MouseButtons held_;               // pressed on the viewer and not let go there yet
    QPoint heldAt_;                       // where the viewer last had the mouse
};
