/*
 * Swaps Qt's message handler for the guard's lifetime: a fatal message ends the program at once,
 * others are queued and replayed by the destructor.
 */
#include "app/displayguard.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

struct Held {
    QtMsgType type;
    std::string category, text;
};
std::mutex lock;
std::vector<Held> held;

}  // namespace

DisplayGuard::DisplayGuard() : previous_(qInstallMessageHandler(&DisplayGuard::handle)) {}

DisplayGuard::~DisplayGuard()
{
    // The earlier handler must be back before the replay, or each message would land in the queue
    // again.
    qInstallMessageHandler(previous_);
    std::vector<Held> pass;
    {
        std::lock_guard<std::mutex> hold(lock);
        pass.swap(held);
    }
    for (const Held& h : pass) {
        const QMessageLogContext context(nullptr, 0, nullptr, h.category.c_str());
        qt_message_output(h.type, context, QString::fromStdString(h.text));
    }
}

void DisplayGuard::handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Qt aborts once a fatal handler returns, so this branch must not return; _Exit also skips
    // destructors and atexit handlers.
    if (type == QtFatalMsg) {
        const QByteArray display = qgetenv("DISPLAY");
        std::fprintf(stderr, "ptxlabel: no display could be opened (%s)\n",
                     display.isEmpty() ? "DISPLAY is not set" : ("DISPLAY is " + display).constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    std::lock_guard<std::mutex> hold(lock);
    held.push_back({type, context.category ? context.category : "", text.toStdString()});
}
