#include "app/scanload.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace {

constexpr int showAfterMs = 500;
constexpr int tickMs = 40;

std::mutex hookLock;
std::function<void()> afterChunkHook;

}  // namespace

ScanLoad::ScanLoad(const QString& scanPath, QWidget* disable) : path_(scanPath), disabled_(disable)
{
    {
        std::lock_guard<std::mutex> hold(hookLock);
        progress_.after_chunk = afterChunkHook;
    }
    if (disabled_)
        disabled_->setEnabled(false);
    clock_.start();
}

ScanLoad::~ScanLoad()
{
    delete dialog_;
    if (disabled_)
        disabled_->setEnabled(true);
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

void ScanLoad::run(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        ptxtext::progress_scope scope(progress_);
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(tickMs);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        tick();
        if (done)
            loop.quit();
    });
    timer.start();
    loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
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
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setRange(0, building_ ? 0 : 100);
        QObject::connect(dialog_, &QProgressDialog::canceled, [this] { progress_.cancel = true; });
        dialog_->show();
    }
    if (!dialog_ || building_)
        return;
    const long long total = progress_.total.load(), done = progress_.done.load();
    if (total > 0)
        dialog_->setValue(int(std::min<long long>(100, done * 100 / total)));
    else
        dialog_->setRange(0, 0);
}
