// Opening a scan without freezing the program and without an event loop of
// its own: each step runs on a worker thread and the next begins when the
// GUI thread hears the last one is done, so nothing the person can reach
// works on a half-read scan. A load that takes more than half a second
// shows a progress dialog with the scan's name: the share of its text read,
// then "building the view". Cancel stops the reading. A widget given to the
// load (the tool window) is disabled while it lasts.
#pragma once

#include "scan/parread.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <exception>
#include <functional>

class QProgressDialog;
class QWidget;

class ScanLoad : public QObject {
    Q_OBJECT

public:
    ScanLoad(const QString& scanPath, QWidget* disable, QObject* parent = nullptr);
    // Cancels a step still running and waits for it; then() is not called.
    ~ScanLoad() override;

    // Runs work on a worker thread (the readers it starts there report to
    // this load) and then, on the GUI thread, then() with what work threw
    // (null when nothing). One step at a time.
    void run(std::function<void()> work, std::function<void(std::exception_ptr)> then);
    bool running() const { return running_; }
    // The load is over: the dialog goes and the widget is enabled again.
    void end();
    // From here on the dialog says the view is being built.
    void building();
    bool cancelled() const;

    // Test seam: called after every chunk of text a load reads (on a reader
    // thread), e.g. to slow a load down.
    static void setAfterChunk(std::function<void()> hook);

private:
    void tick();
    void stepDone();

    QString path_;
    QPointer<QWidget> disabled_;
    ptxtext::read_progress progress_;
    QElapsedTimer clock_;
    QTimer ticks_;
    QProgressDialog* dialog_ = nullptr;
    bool building_ = false;
    bool running_ = false;
    QFutureWatcher<void> step_;
    std::exception_ptr failure_;
    std::function<void(std::exception_ptr)> then_;
};
