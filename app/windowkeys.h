// Every key and gesture of the program, one KeyBinding row each: those the
// window acts on wherever the focus is, and those the viewer and the tools
// handle themselves, listed for the "Keys and mouse" sheet. A new key goes
// here, in its group.
#pragma once

#include <QStringList>

#include <functional>

class KeyRouter;

// What the window's keys do.
struct WindowCommands {
    std::function<void()> undo, redo, showTools, help;
    std::function<void()> save;  // the labels, to the file they were last saved to or loaded from
    std::function<void(int idx)> chooseClass;     // class index
    std::function<void(int index)> chooseTool;    // place in the tool table
    std::function<void(int step)> brushStep;      // -1 smaller, +1 bigger
    std::function<void()> toggleVisibleOnly;      // "Visible only" on or off
    // How the scan is drawn: the next colour mode, bigger and smaller
    // points, depth shading on or off.
    std::function<void()> nextColour, biggerPoints, smallerPoints, depthShading;
    QStringList classNames;                       // in class index order
};

// The tools' places in the window's tool table, which the tool keys choose.
namespace toolindex {
constexpr int brush = 0, polygon = 1, rectangle = 2, lasso = 3, keyboard = 4, grow = 5;
}

void addWindowKeys(KeyRouter& keys, const WindowCommands& commands);
// The key that chooses tool index, or 0.
int toolKey(int index);
