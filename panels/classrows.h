// The rows both label panels show: one per class, in the class's colour, with
// an unchecked box. Shared so that the two panels cannot drift apart.
#pragma once

#include <vector>

class classify;
class QListWidget;
class QWidget;

// Builds the "Labels" box on panel holding a list with one row per class of
// classes (row i is class index i) and returns that list.
QListWidget* buildClassRows(QWidget* panel, classify* classes);

// Sets or clears row's protection flag from its check state, with the
// panels' messages. Rows outside flags are ignored.
void updateProtection(int row, std::vector<bool>& flags, bool checked);
