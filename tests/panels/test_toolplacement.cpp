/*
 * Checks where toolWindowPosition puts a tool window: right of the main window, else left of it,
 * else over its top right corner, and kept within the screen.
 */
#include "panels/toolplacement.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolPlacement, RightThenLeftThenOverTheCorner)
{
    const QRect screen(0, 0, 1600, 1200);
    const QSize tool(220, 730);
    struct Case {
        const char* name;
        QRect main;
        QPoint expected;
    };
    // With neither side free, the main window ends at 100 + 1400 = 1500 and the tool goes to 1500
    // - 220 = 1280. The low window's tool would reach 700 + 730 = 1430, so it moves up to 1200 -
    // 730 = 470.
    const Case cases[] = {
        {"room on the right", QRect(100, 50, 900, 750), QPoint(1000, 50)},
        {"just fits on the right", QRect(100, 50, 1280, 750), QPoint(1380, 50)},
        {"only the left has room", QRect(400, 50, 1100, 750), QPoint(180, 50)},
        {"neither side: over the top right corner", QRect(100, 50, 1400, 750), QPoint(1280, 50)},
        {"main wider than the screen", QRect(-50, 0, 1700, 900), QPoint(1380, 0)},
        {"low main window: kept on the screen", QRect(100, 700, 900, 400), QPoint(1000, 470)},
        {"above the screen's top", QRect(100, -40, 900, 750), QPoint(1000, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toolWindowPosition(c.main, tool, screen), c.expected);
    }
}

TEST(ToolPlacement, ScreenNotAtTheOrigin)
{
    // A second screen to the right of the first.
    const QRect screen(1600, 0, 1280, 1024);
    EXPECT_EQ(toolWindowPosition(QRect(1700, 100, 800, 600), QSize(200, 700), screen), QPoint(2500, 100));
    EXPECT_EQ(toolWindowPosition(QRect(1850, 100, 950, 600), QSize(200, 700), screen), QPoint(1650, 100));
}

}  // namespace
