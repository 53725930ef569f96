// SIGTERM, SIGHUP and SIGINT as a Qt signal on the GUI thread, so that the
// program can keep the unsaved labels before it ends. The handler only
// writes the signal's number to a socket pair (the one async-signal-safe
// step needed); a socket notifier reads it in the event loop. After the
// first signal is taken, the three have their default action again: a
// second one ends the program at once, also while the first is handled.
#pragma once

#include <QObject>

class Autosave;
class QSocketNotifier;

class ExitSignals : public QObject {
    Q_OBJECT

public:
    // One per process; installs the handlers. The destructor puts the
    // default actions back.
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // "SIGTERM", "SIGHUP", "SIGINT", or the number.
    static QString name(int signo);
    // Writes the unsaved labels of autosave (may be null) to its recovery
    // file before the program ends by signo, and says where or why not.
    static void keepLabels(Autosave* autosave, int signo);

signals:
    void received(int signo);

private:
    void readSignal();
    QSocketNotifier* notifier_;
};
