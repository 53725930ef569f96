// The "Keys and mouse" sheet: what each key and gesture does.
#pragma once

#include <QString>

class QWidget;

// The sheet's text, as rich text.
QString helpSheetText();

// Shows the sheet (one per parent, raised when already open) and returns it.
QWidget* showHelpSheet(QWidget* parent);
