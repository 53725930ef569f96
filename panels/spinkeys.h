// A spin box of the tool window keeps the keys only while a value is typed
// into it: a click on its arrows, or Return after typing, hands them back,
// so the class and tool keys typed next reach the window and not the box.
#pragma once

#include <functional>

class QAbstractSpinBox;
class QWidget;

// giveBack is called (from the event loop) after a click on the box's
// arrows and after Return ends an edit; the wheel over the box steps it
// without taking the keys.
void keysBackAfterStepping(QAbstractSpinBox* box, std::function<void()> giveBack);

// The same for every spin box under root that takes the focus at all and
// has not been given it yet (settings panels come and go).
void keysBackFromSpinBoxes(QWidget* root, const std::function<void()>& giveBack);
