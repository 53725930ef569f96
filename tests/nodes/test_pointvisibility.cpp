// Hiding by class and by comparison table, kept in the one drawn mask.
#include "nodes/PointVisibility.h"

#include <Inventor/SoDB.h>
#include <Inventor/fields/SoMFBool.h>
#include <Inventor/fields/SoMFInt32.h>
#include <Inventor/sensors/SoFieldSensor.h>

#include <gtest/gtest.h>

#include <functional>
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

// A mask that starts empty (every point shown, as the window's does) gives
// every point the verdict the full mask of the old layout gives, step by
// step, and grows to an entry per point at the first hide only: before any
// stroke that may label a point into a hidden class.
TEST_F(Visibility, AnEmptyMaskSaysWhatTheFullMaskSays)
{
    SoMFBool empty;
    empty.setNum(0);
    int emptyNotified = 0;
    SoFieldSensor emptySensor([](void* n, SoSensor*) { ++*static_cast<int*>(n); }, &emptyNotified);
    emptySensor.setPriority(0);
    emptySensor.attach(&empty);
    PointVisibility lazy;
    lazy.attach(&empty, &classOf, 3);
    auto says = [&](const SoMFBool& m) {
        std::string s;
        for (int k = 0; k < classOf.getNum(); ++k)
            s += k >= m.getNum() || m[k] ? '1' : '0';
        return s;
    };
    using Step = std::function<void(PointVisibility&)>;
    const struct {
        const char* what;
        Step step;
        bool grows;
    } steps[] = {
        {"nothing hidden yet", [](PointVisibility& p) { p.showAllTable(); p.showAllClasses(); p.classChanged(2, 1); p.close(); }, false},
        {"the table shows a point", [](PointVisibility& p) { p.setTableShown(4, true); p.close(); }, false},
        {"a class hidden", [](PointVisibility& p) { p.setClassHidden(1, true); }, true},
        {"labelled into it", [](PointVisibility& p) { p.classChanged(0, 1); p.close(); }, true},
        {"the table hides", [](PointVisibility& p) { p.setTableShown(5, false); p.close(); }, true},
        {"all classes shown", [](PointVisibility& p) { p.showAllClasses(); }, true},
        {"all the table shown", [](PointVisibility& p) { p.showAllTable(); }, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const int before = notified, emptyBefore = emptyNotified;
        s.step(v);
        s.step(lazy);
        EXPECT_EQ(says(empty), says(mask));
        EXPECT_EQ(empty.getNum(), s.grows ? classOf.getNum() : 0);
        EXPECT_EQ(emptyNotified - emptyBefore, notified - before) << "one notification where the full mask has one";
    }

    // A class with no point yet hidden: the mask grows then, not when a
    // stroke later labels a point into the class.
    SoMFBool fresh;
    fresh.setNum(0);
    PointVisibility none;
    none.attach(&fresh, &classOf, 4);
    none.setClassHidden(3, true);
    EXPECT_EQ(fresh.getNum(), classOf.getNum());
    const SbBool* values = fresh.getValues(0);
    none.classChanged(1, 3);
    none.close();
    EXPECT_EQ(fresh.getValues(0), values) << "the mask did not move during the stroke";
    EXPECT_EQ(says(fresh), "101111");

    // Without classes, the table's own count of points.
    SoMFBool alone;
    alone.setNum(0);
    PointVisibility table;
    table.attach(&alone, nullptr, 0, 6);
    table.setTableShown(3, false);
    table.close();
    EXPECT_EQ(says(alone), "111011");
}

}  // namespace
