// Opening a scan in steps: read on a worker thread, its shown points
// counted on a worker, the scene's nodes made on the GUI thread and their
// arrays filled on a worker, each step begun when the GUI thread hears the
// last one is done (ScanLoad shows the progress). The workers write only
// what this holds; a failure or a cancel is said in the terminal, naming
// the file.
#pragma once

#include "app/scenebuild.h"
#include "scan/ptx.h"

#include <QObject>

#include <exception>
#include <memory>
#include <string>
#include <vector>

class ScanLoad;
class QWidget;
class classify;

class ScanOpening : public QObject {
    Q_OBJECT

public:
    // labelPath may be null. disable: the widget kept disabled meanwhile.
    ScanOpening(const std::string& path, const char* labelPath, const classify& classes, QWidget* disable,
                QObject* parent = nullptr);
    // A step still running is cancelled and waited for.
    ~ScanOpening() override;

    // Whether it was not cancelled meanwhile (said in the terminal when it was).
    bool stillGoing();
    // Says that the scan, rows x cols positions, needs more memory than
    // there is.
    void noMemory(int rows, int cols);
    // The progress dialog goes and the widget is enabled again.
    void end();

    const std::string path;
    const std::string labels;
    const bool withLabels;
    // Once finished(true): the scan, its shown points and their scene.
    std::unique_ptr<ptx_master> scan;
    ShownPoints counted;
    std::unique_ptr<ScanScene> scene;
    std::vector<uint64_t> shown;

signals:
    void finished(bool ok);

private:
    // Whether to go on after a step: not when it threw or was cancelled.
    bool stepOk(std::exception_ptr failure);
    void read();
    void count();
    void fill();

    const classify& classes_;
    ScanLoad* load_;
};
