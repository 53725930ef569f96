// main() for tests that need a QApplication (widgets, GL, the viewer). The
// test script runs them under Xvfb.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
