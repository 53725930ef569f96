// Hiding by class and by comparison table, kept in the one drawn mask.
#include "nodes/PointVisibility.h"

#include <Inventor/SoDB.h>
#include <Inventor/fields/SoMFBool.h>
#include <Inventor/fields/SoMFInt32.h>
#include <Inventor/sensors/SoFieldSensor.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Visibility : public testing::Test {
protected:
    // Six points of classes 0 1 2 0 1 2, all shown.
    void SetUp() override
    {
        SoDB::init();
        const int32_t c[] = {0, 1, 2, 0, 1, 2};
        classOf.setValues(0, 6, c);
        mask.setNum(6);
        for (int k = 0; k < 6; ++k)
            mask.set1Value(k, TRUE);
        sensor.setPriority(0);  // counts every notification as it comes
        sensor.attach(&mask);
        v.attach(&mask, &classOf, 3);
        notified = 0;
    }

    std::string shown() const
    {
        std::string s;
        for (int k = 0; k < mask.getNum(); ++k)
            s += mask[k] ? '1' : '0';
        return s;
    }

    SoMFBool mask;
    SoMFInt32 classOf;
    PointVisibility v;
    int notified = 0;
    SoFieldSensor sensor{[](void* n, SoSensor*) { ++*static_cast<int*>(n); }, &notified};
};

TEST_F(Visibility, ClassesAndTableHideIndependently)
{
    v.setClassHidden(1, true);
    EXPECT_EQ(shown(), "101101");
    EXPECT_TRUE(v.classHidden(1));
    EXPECT_TRUE(v.anyClassHidden());
    EXPECT_EQ(notified, 1) << "one edit for the whole class";

    // The table hides points 0 and 1; point 1 is hidden by both.
    v.setTableShown(0, false);
    v.setTableShown(1, false);
    v.close();
    EXPECT_EQ(shown(), "001101");

    // Showing the class leaves what the table hides hidden, and the table's
    // "show all" leaves what a class hides hidden.
    v.setClassHidden(1, false);
    EXPECT_EQ(shown(), "001111");
    v.setClassHidden(2, true);
    v.showAllTable();
    EXPECT_EQ(shown(), "110110");
    v.showAllClasses();
    EXPECT_EQ(shown(), "111111");
    EXPECT_FALSE(v.anyClassHidden());
}

TEST_F(Visibility, APointFollowsItsNewClass)
{
    v.setClassHidden(2, true);
    notified = 0;
    v.classChanged(0, 2);  // labelled into the hidden class
    v.classChanged(3, 1);  // into a shown one: nothing to write
    v.close();
    EXPECT_EQ(shown(), "010110");
    EXPECT_EQ(notified, 1);
    v.classChanged(0, 0);  // undone
    v.close();
    EXPECT_EQ(shown(), "110110");

    // The table's verdict holds whatever the class.
    v.setTableShown(4, false);
    v.classChanged(4, 0);
    v.close();
    EXPECT_EQ(shown(), "110100");
}

TEST_F(Visibility, NothingChangedNothingNotified)
{
    v.setClassHidden(0, false);
    v.showAllTable();
    v.setTableShown(2, true);
    v.classChanged(1, 1);
    v.close();
    v.setClassHidden(7, true);  // no such class
    v.setTableShown(9, false);  // no such point
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(shown(), "111111");
}

TEST_F(Visibility, WithoutClassesOnlyTheTableHides)
{
    PointVisibility table;
    table.attach(&mask, nullptr, 0);
    table.setTableShown(3, false);
    table.close();
    table.setClassHidden(0, true);
    EXPECT_EQ(shown(), "111011");
    table.showAllTable();
    EXPECT_EQ(shown(), "111111");
}

}  // namespace
