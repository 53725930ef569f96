#include "app/outputflush.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>

OutputFlusher::OutputFlusher()
{
    if (auto* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { std::fflush(stdout); });
    // stdio locks the stream, so this thread and the GUI thread's printf
    // never interleave within a line.
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stop_; }))
            std::fflush(stdout);
    });
}

OutputFlusher::~OutputFlusher()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    std::fflush(stdout);
}
