/*
 * Checks a list panel whose check boxes protect a class while row clicks leave the current class
 * at "none", by clicking rows with real mouse events and reading back getType, badType and the
 * printed text.
 */
#include "classes/classify.h"
#include "panels/restlist.h"
#include "tests/panels/listclicks.h"
#include "tests/support/patience.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using testsupport::Capture;

class RestListTest : public testing::Test {
protected:
    RestListTest()
    {
        Capture quiet(1);
        classes.loadClassesFromString("ground 10 200 30 1\nwall 250 0 5 2\n");
        // Added last, so "none" takes index 2, the value the tests expect from getType.
        classes.addClass("none", 160, 32, 240, -20);
        panel = new RestList(&classes, nullptr);
        panel->resize(300, 400);
        panel->show();
        EXPECT_TRUE(testsupport::waitExposed(panel));
    }
    // The panel has no parent to delete it. This body runs before the members are destroyed, so
    // the classes outlive the panel that was given a pointer to them.
    ~RestListTest() override { delete panel; }

    classify classes;
    RestList* panel;
};

TEST_F(RestListTest, RowsLikeTheLabelListWithNoneCurrent)
{
    ASSERT_EQ(panel->list->count(), 3);
    EXPECT_EQ(panel->list->item(1)->text().toStdString(), "wall");
    EXPECT_EQ(panel->list->item(1)->background().color(), QColor(250, 0, 5));
    EXPECT_EQ(panel->list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(panel->getType(), 2);
    EXPECT_EQ(panel->list->currentRow(), 2);
}

TEST_F(RestListTest, ClicksNeverChangeTheCurrentClassWhileBoxesProtect)
{
    Capture out(1);
    clickRow(panel->list, 0, false);
    clickRow(panel->list, 1, false);
    EXPECT_EQ(panel->getType(), 2) << "clicking rows leaves \"none\" current";
    EXPECT_FALSE(panel->badType(0));
    EXPECT_FALSE(panel->badType(1));

    clickRow(panel->list, 1, true);
    EXPECT_EQ(panel->list->item(1)->checkState(), Qt::Checked);
    EXPECT_TRUE(panel->badType(1));
    EXPECT_FALSE(panel->badType(0));
    EXPECT_EQ(panel->getType(), 2);

    clickRow(panel->list, 1, true);
    EXPECT_FALSE(panel->badType(1));
    EXPECT_EQ(panel->getType(), 2);
    // The exact match also shows that the two clicks on row text printed nothing.
    EXPECT_EQ(out.finish(), "ignoring\nnot ignoring\n");
}
