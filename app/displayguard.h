// Qt ends a program that finds no display with an abort and a core dump.
// While a guard lives (around making the application object), that becomes
// one line saying no display could be opened and exit status 1; whatever
// else Qt says meanwhile is passed on once the application object stands.
#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

class DisplayGuard {
public:
    DisplayGuard();
    ~DisplayGuard();  // passes on what was held back
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QtMessageHandler previous_;
};
