/*
 * Runs the steps of a load one at a time on a worker thread, while a timer on the GUI thread shows
 * how far it has come. run() starts a step, the watcher's finished signal brings stepDone() back
 * on the GUI thread, and the then() called there may start the next step. The worker and the GUI
 * share progress_, through which the share read and the wish to cancel travel. end() closes the
 * dialog and gives the widget back.
 */
#include "app/scanload.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace {

constexpr int showAfterMs = 500;
constexpr int tickMs = 40;

std::mutex hookLock;
std::function<void()> afterChunkHook;

}  // namespace

ScanLoad::ScanLoad(const QString& scanPath, QWidget* disable, QObject* parent)
    : QObject(parent), path_(scanPath), disabled_(disable)
{
    {
        std::lock_guard<std::mutex> hold(hookLock);
        // The load keeps its own copy: a hook set later affects only loads created after it.
        progress_.after_chunk = afterChunkHook;
    }
    if (disabled_)
        disabled_->setEnabled(false);
    clock_.start();
    ticks_.setInterval(tickMs);
    connect(&ticks_, &QTimer::timeout, this, &ScanLoad::tick);
    ticks_.start();
    connect(&step_, &QFutureWatcher<void>::finished, this, &ScanLoad::stepDone);
}

ScanLoad::~ScanLoad()
{
    // The worker writes to members of this object, so they must outlive it; cancelling first keeps
    // the wait short.
    if (running_) {
        progress_.cancel = true;
        step_.waitForFinished();
    }
    end();
}

void ScanLoad::end()
{
    ticks_.stop();
    delete dialog_;
    dialog_ = nullptr;
    if (disabled_)
        disabled_->setEnabled(true);
    // Forgotten once enabled, so the destructor's second end() does not enable a widget that
    // something else has disabled since.
    disabled_ = nullptr;
}

void ScanLoad::setAfterChunk(std::function<void()> hook)
{
    std::lock_guard<std::mutex> hold(hookLock);
    afterChunkHook = std::move(hook);
}

bool ScanLoad::cancelled() const { return progress_.cancel.load() || progress_.cancelled.load(); }

void ScanLoad::building()
{
    building_ = true;
    if (dialog_) {
        dialog_->setLabelText(QObject::tr("%1: building the view").arg(path_));
        dialog_->setRange(0, 0);
    }
}

void ScanLoad::run(std::function<void()> work, std::function<void(std::exception_ptr)> then)
{
    running_ = true;
    failure_ = nullptr;
    then_ = std::move(then);
    step_.setFuture(QtConcurrent::run([this, work = std::move(work)] {
        ptxtext::progress_scope scope(progress_);
        try {
            work();
        } catch (...) {
            // Written on the worker thread and read in stepDone() only after the step has
            // finished, so it needs no lock.
            failure_ = std::current_exception();
        }
    }));
}

void ScanLoad::stepDone()
{
    running_ = false;
    // then() may start the next step.
    std::function<void(std::exception_ptr)> then = std::move(then_);
    // Cleared before the call: a run() inside then() sets then_ anew, and clearing it afterwards
    // would lose that.
    then_ = nullptr;
    if (then)
        then(failure_);
}

void ScanLoad::tick()
{
    if (!dialog_ && clock_.elapsed() >= showAfterMs) {
        dialog_ = new QProgressDialog;
        dialog_->setWindowTitle(QObject::tr("Opening %1").arg(QFileInfo(path_).fileName()));
        dialog_->setLabelText(building_ ? QObject::tr("%1: building the view").arg(path_)
                                        : QObject::tr("Reading %1").arg(path_));
        dialog_->setMinimumDuration(0);
        dialog_->setMinimumWidth(440);  // room for the title with the scan's name
        // Otherwise the dialog would reset and hide itself on reaching 100, before the load is
        // over.
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setRange(0, building_ ? 0 : 100);
        // Not a window the program lives for: it goes before the main window
        // stands.
        dialog_->setAttribute(Qt::WA_QuitOnClose, false);
        // Only raises the flag; then() is still called once work returns.
        QObject::connect(dialog_, &QProgressDialog::canceled, [this] { progress_.cancel = true; });
        dialog_->show();
    }
    if (!dialog_ || building_)
        return;
    const long long total = progress_.total.load(), done = progress_.done.load();
    // 50 of 200 gives 25. While the total is unknown, an empty range shows a busy bar, which also
    // avoids dividing by zero.
    if (total > 0)
        dialog_->setValue(int(std::min<long long>(100, done * 100 / total)));
    else
        dialog_->setRange(0, 0);
}
