#include "classes/classify.h"
#include "panels/toolwindow.h"
#include "tests/support/patience.h"

#include <QEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The tool window's maps and unmaps: its Show and Hide events.
struct Maps : QObject {
    int shown = 0, hidden = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        shown += e->type() == QEvent::Show;
        hidden += e->type() == QEvent::Hide;
        return false;
    }
};

class ToolWindowTest : public testing::Test {
protected:
    ToolWindowTest()
    {
        classes.loadClassesFromString("ground 10 200 30 1\nwall 250 0 5 2\n");
        main.resize(400, 300);
        tools = new ToolWindow(&classes, {"Brush", "Lasso"}, &main);
        tools->installEventFilter(&maps);
        tools->follow(&main);
    }

    classify classes;
    Maps maps;
    QWidget main;
    ToolWindow* tools;
};

// Shown, taken back while a scan opens, shown again, all before the main
// window: the tool window used to be mapped, withdrawn before the window
// manager had taken it on, and mapped again; a busy openbox dropped that
// second map and the tool window never appeared. Now it is mapped once, with
// the main window.
TEST_F(ToolWindowTest, ShownBeforeItsMainWindowItIsMappedOnceWithIt)
{
    tools->show();
    tools->hide();
    tools->show();
    QTest::qWait(50);
    EXPECT_FALSE(tools->isVisible());
    EXPECT_EQ(maps.shown, 0);
    EXPECT_EQ(maps.hidden, 0);

    main.show();
    ASSERT_TRUE(testsupport::waitExposed(&main));
    ASSERT_TRUE(testsupport::waitExposed(tools));
    EXPECT_EQ(maps.shown, 1);
    EXPECT_EQ(maps.hidden, 0);
    // Once the main window is there, it shows and hides at once.
    tools->hide();
    EXPECT_FALSE(tools->isVisible());
    tools->show();
    EXPECT_TRUE(tools->isVisible());
    EXPECT_TRUE(testsupport::waitExposed(tools));
}

TEST_F(ToolWindowTest, TakenBackBeforeItsMainWindowShowsItStaysHidden)
{
    tools->show();
    tools->hide();
    main.show();
    ASSERT_TRUE(testsupport::waitExposed(&main));
    QTest::qWait(50);
    EXPECT_FALSE(tools->isVisible());
    EXPECT_EQ(maps.shown, 0);
    tools->show();
    EXPECT_TRUE(testsupport::waitExposed(tools));
    EXPECT_EQ(maps.shown, 1);
}

// A window manager may still move the tool window where it likes just after
// it shows (a busy openbox left the frame's top above the screen after it
// had been placed): in the moments after it is on the screen, it is put back.
TEST_F(ToolWindowTest, MovedOffTheScreenJustAfterItShowsItIsPutBack)
{
    main.show();
    tools->show();
    ASSERT_TRUE(testsupport::waitExposed(tools));
    const QRect area = tools->screen()->availableGeometry();
    const auto onScreen = [&] { return area.contains(tools->frameGeometry()); };
    ASSERT_TRUE(QTest::qWaitFor(onScreen, testsupport::patienceMs));
    tools->move(tools->x(), area.top() - 20);
    EXPECT_TRUE(QTest::qWaitFor(onScreen, testsupport::patienceMs))
        << tools->frameGeometry().y() << " on a screen from " << area.top();
}

}  // namespace
