/*
 * Checks a list panel in which a click on a row's text makes a class current and a click on its
 * check box protects the class instead. The fixture builds the panel from a small catalogue, and
 * the tests send mouse clicks to the list and read back getType and badType. The last two tests
 * build their own panels, to cover classes added later and names outside ASCII.
 */
#include "classes/classify.h"
#include "panels/typelist.h"
#include "tests/panels/listclicks.h"
#include "tests/support/patience.h"
#include "tests/support/testsupport.h"

#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class TypeListTest : public testing::Test {
protected:
    TypeListTest()
    {
        // The name "ground" appears twice, with different colours, so that choosing a class by
        // name can be told from choosing it by row.
        classes.loadClassesFromString("ground 10 200 30 1\nwall 250 0 5 2\nground 1 2 3 7\n");
        classes.addClass("none", 160, 32, 240, -20);
        panel = new TypeList(&classes, nullptr);
        panel->resize(300, 400);
        panel->show();
        EXPECT_TRUE(testsupport::waitExposed(panel));
    }
    // Runs before the members are destroyed, so the panel goes while the classes it points to
    // still exist.
    ~TypeListTest() override { delete panel; }

    classify classes;
    TypeList* panel;
};

TEST_F(TypeListTest, OneColouredUncheckedRowPerClassAndNoneCurrent)
{
    ASSERT_EQ(panel->list->count(), 4);
    const char* names[] = {"ground", "wall", "ground", "none"};
    const QColor colours[] = {QColor(10, 200, 30), QColor(250, 0, 5), QColor(1, 2, 3), QColor(160, 32, 240)};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QListWidgetItem* item = panel->list->item(i);
        EXPECT_EQ(item->text().toStdString(), names[i]);
        EXPECT_EQ(item->background().color(), colours[i]);
        // A default brush has a colour too but no pattern, so the colour alone would not show that
        // the row is painted.
        EXPECT_EQ(item->background().style(), Qt::SolidPattern);
        EXPECT_EQ(item->checkState(), Qt::Unchecked);
        EXPECT_FALSE(panel->badType(i));
    }
    EXPECT_EQ(panel->getType(), 3);
    EXPECT_EQ(panel->list->currentRow(), 3);
}

TEST_F(TypeListTest, ClickingARowMakesItsClassCurrentFirstNameWins)
{
    clickRow(panel->list, 1, false);
    EXPECT_EQ(panel->getType(), 1);
    clickRow(panel->list, 2, false);
    EXPECT_EQ(panel->getType(), 0) << "the second 'ground' row selects the first 'ground' class";
    clickRow(panel->list, 3, false);
    EXPECT_EQ(panel->getType(), 3);
}

TEST_F(TypeListTest, CheckBoxesProtectTheirClassOnlyAndNeverMakeItCurrent)
{
    testsupport::Capture out(1);
    clickRow(panel->list, 1, false);
    ASSERT_EQ(panel->getType(), 1);
    clickRow(panel->list, 0, true);
    EXPECT_EQ(panel->list->item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(panel->badType(0));
    EXPECT_FALSE(panel->badType(1));
    EXPECT_FALSE(panel->badType(3));
    EXPECT_EQ(panel->getType(), 1) << "the box protects; the current class stays";
    clickRow(panel->list, 0, true);
    EXPECT_FALSE(panel->badType(0));
    EXPECT_EQ(panel->getType(), 1);
    // A box changed by the program, then a click on the row's text: selects.
    panel->list->item(3)->setCheckState(Qt::Checked);
    clickRow(panel->list, 3, false);
    EXPECT_EQ(panel->getType(), 3);
    EXPECT_EQ(panel->list->item(3)->checkState(), Qt::Checked);
    // A quick second click on a box (a double click) leaves the class as well.
    QListWidget* list = panel->list;
    const QRect r = list->visualItemRect(list->item(2));
    // The same spot clickRow uses for a box: half a row's height in from the left edge, so 10
    // pixels in for a row 20 high.
    const QPoint box(r.left() + r.height() / 2, r.center().y());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box);
    EXPECT_EQ(panel->getType(), 3);
    // The first 22 characters are the two lines of the box clicks on row 0, 9 and 13 long with
    // their newlines. What the later steps print is left out of the comparison.
    EXPECT_EQ(out.finish().substr(0, 22), "ignoring\nnot ignoring\n");
}

TEST_F(TypeListTest, IndicesOutsideTheCatalogueAreNotProtected)
{
    panel->list->item(3)->setCheckState(Qt::Checked);
    EXPECT_TRUE(panel->badType(3));
    // With four classes the valid indices are 0 to 3, so 4 and -1 lie just outside on either side.
    EXPECT_FALSE(panel->badType(4));
    EXPECT_FALSE(panel->badType(-1));
}

TEST(TypeListLate, ClassesAddedAfterBuildingGetNoRow)
{
    classify classes;
    classes.addClass("none", 160, 32, 240, -20);
    TypeList panel(&classes, nullptr);
    classes.addClass("late", 1, 1, 1, 5);
    EXPECT_EQ(panel.list->count(), 1);
    // The protection flags keep the size they had when the panel was built, so badType(1) asks
    // beyond them although the catalogue now has a class 1.
    EXPECT_EQ(panel.ignore.size(), 1u);
    EXPECT_FALSE(panel.badType(1));
}

TEST(TypeListNames, NamesInUtf8ShowAsWritten)
{
    classify classes;
    testsupport::Capture quiet(1);
    // The last name is split into two literals because a hex escape takes in every hex digit that
    // follows, and the "e" would be read as part of \x9f.
    classes.loadClassesFromString("B\xc3\xa4ume 10 200 30 1\n\xe5\xa2\x99 250 0 5 2\nStra\xc3\x9f" "e 1 2 3 7\n");
    TypeList panel(&classes, nullptr);
    ASSERT_EQ(panel.list->count(), 3);
    EXPECT_EQ(panel.list->item(0)->text(), QString::fromUtf8("B\u00e4ume"));
    EXPECT_EQ(panel.list->item(1)->text(), QString::fromUtf8("\u5899"));
    EXPECT_EQ(panel.list->item(2)->text(), QString::fromUtf8("Stra\u00dfe"));
}

}  // namespace
