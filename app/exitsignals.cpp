#include "app/exitsignals.h"

#include "app/autosave.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int handled[] = {SIGTERM, SIGHUP, SIGINT};

// [0] read by the notifier, [1] written by the handler.
int pair_[2] = {-1, -1};

extern "C" void onExitSignal(int signo)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // Non-blocking: with the socket full a signal is already on its way.
    [[maybe_unused]] const ssize_t n = ::write(pair_[1], &byte, 1);
    errno = saved;
}

void defaultActions()
{
    for (int s : handled)
        std::signal(s, SIG_DFL);
}

}  // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent), notifier_(nullptr)
{
    if (pair_[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_) != 0) {
        std::fprintf(stderr, "ptxlabel: cannot watch for signals; a signal ends the program without keeping "
                             "the unsaved labels\n");
        return;
    }
    ::fcntl(pair_[1], F_SETFL, ::fcntl(pair_[1], F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(pair_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ExitSignals::readSignal);
    struct sigaction sa {};
    sa.sa_handler = onExitSignal;
    sigemptyset(&sa.sa_mask);
    // A second one of the same kind gets the default action at once.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int s : handled)
        ::sigaction(s, &sa, nullptr);
}

ExitSignals::~ExitSignals()
{
    if (!notifier_)
        return;
    defaultActions();
    ::close(pair_[0]);
    ::close(pair_[1]);
    pair_[0] = pair_[1] = -1;
}

QString ExitSignals::name(int signo)
{
    switch (signo) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QString::number(signo);
    }
}

void ExitSignals::readSignal()
{
    unsigned char byte = 0;
    if (::read(pair_[0], &byte, 1) != 1)
        return;
    // From here on any of them ends the program: keeping the labels must
    // not be able to hold it up for good.
    defaultActions();
    notifier_->setEnabled(false);
    emit received(byte);
}

void ExitSignals::keepLabels(Autosave* autosave, int signo)
{
    const std::string sig = name(signo).toStdString();
    std::string where, why;
    if (autosave && !autosave->writeBeforeExit(where, why))
        std::fprintf(stderr, "ptxlabel: %s: the unsaved labels could not be kept: %s\n", sig.c_str(), why.c_str());
    else if (!where.empty())
        std::fprintf(stderr, "ptxlabel: %s: the unsaved labels are kept in %s and offered at the next start\n",
                     sig.c_str(), where.c_str());
    std::fflush(stderr);
}
