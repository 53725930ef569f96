// main() for tests that need a QApplication (widgets, GL, the viewer). The
// test script runs them under Xvfb.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // What the program keeps between runs (and any program a test starts)
    // goes to a folder of this run's own, never to the user's settings.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
