// Opening a scan without freezing the program: each step runs on a worker
// thread while the GUI thread goes on with its events, and a load that
// takes more than half a second shows a progress dialog with the scan's
// name: the share of its text read, then "building the view". Cancel stops
// the reading. A widget given to the load (the tool window) is disabled
// while it lasts, so nothing can work on a half-loaded scan.
#pragma once

#include "scan/parread.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <functional>

class QProgressDialog;
class QWidget;

class ScanLoad {
public:
    ScanLoad(const QString& scanPath, QWidget* disable);
    ~ScanLoad();
    ScanLoad(const ScanLoad&) = delete;
    ScanLoad& operator=(const ScanLoad&) = delete;

    // Runs work on a worker thread (the readers it starts there report to
    // this load) and returns once it is done; an exception it throws is
    // thrown here.
    void run(const std::function<void()>& work);
    // From here on the dialog says the view is being built.
    void building();
    bool cancelled() const;

    // Test seam: called after every chunk of text a load reads (on a reader
    // thread), e.g. to slow a load down.
    static void setAfterChunk(std::function<void()> hook);

private:
    void tick();

    QString path_;
    QPointer<QWidget> disabled_;
    ptxtext::read_progress progress_;
    QElapsedTimer clock_;
    QProgressDialog* dialog_ = nullptr;
    bool building_ = false;
};
