// The signal watch: a signal reaches the event loop as received(signo), the
// three signals get their default action back once one was taken, and the
// handler is gone with the watch.
#include "app/exitsignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

bool handledHere(int signo)
{
    struct sigaction now {};
    sigaction(signo, nullptr, &now);
    return now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
}

TEST(ExitSignals, EachSignalArrivesOnceInTheEventLoopAndThenEndsTheProgram)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(ExitSignals::name(signo).toStdString());
        std::vector<int> got;
        {
            ExitSignals watch;
            QObject::connect(&watch, &ExitSignals::received, [&](int s) { got.push_back(s); });
            for (int s : {SIGTERM, SIGHUP, SIGINT})
                EXPECT_TRUE(handledHere(s));
            raise(signo);
            EXPECT_TRUE(got.empty()) << "not from inside the handler";
            QElapsedTimer clock;
            clock.start();
            while (got.empty() && clock.elapsed() < 5000)
                app.processEvents(QEventLoop::WaitForMoreEvents, 50);
            ASSERT_EQ(std::vector<int>{signo}, got);
            // A second signal, of any of the three, would end the program.
            for (int s : {SIGTERM, SIGHUP, SIGINT})
                EXPECT_FALSE(handledHere(s));
        }
        for (int s : {SIGTERM, SIGHUP, SIGINT})
            EXPECT_FALSE(handledHere(s)) << "gone with the watch";
    }
}

TEST(ExitSignals, NamesItsSignals)
{
    EXPECT_EQ("SIGTERM", ExitSignals::name(SIGTERM).toStdString());
    EXPECT_EQ("SIGHUP", ExitSignals::name(SIGHUP).toStdString());
    EXPECT_EQ("SIGINT", ExitSignals::name(SIGINT).toStdString());
}

}  // namespace
