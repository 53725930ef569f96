// main() for tests that need a QApplication (widgets, GL, the viewer). The
// test script runs them under Xvfb. Settings the program remembers go to a
// folder of this run, so that tests neither read the person's own nor leave
// theirs behind.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QTemporaryDir settings;
    if (!settings.isValid())
        return 1;
    for (QSettings::Format f : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(f, QSettings::UserScope, settings.path());
    return RUN_ALL_TESTS();
}
