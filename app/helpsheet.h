// The "Keys and mouse" sheet: every key and gesture of the program, grouped,
// each with the key it is bound to now.
#pragma once

#include <QString>

#include <vector>

class QWidget;
struct KeyBinding;

// The sheet's text, as rich text: a table per group, in the rows' order.
QString helpSheetText(const std::vector<KeyBinding>& bindings);

// Shows the sheet (one per parent, raised when already open, its text made
// afresh) and returns it.
QWidget* showHelpSheet(QWidget* parent, const QString& text);
