// What the tools keep between runs, through the settings store.
#include "app/toolprefs.h"
#include "tests/support/testsupport.h"

#include <QSettings>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

TEST(ToolPrefs, RoundTripAndDefaultsForWhatTheStoreLacksOrGetsWrong)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("tools.ini"));
    {
        QSettings store(path, QSettings::IniFormat);
        EXPECT_EQ(ToolPrefs::read(store), ToolPrefs()) << "an empty store";
        ToolPrefs p;
        p.brushSize = 37;
        p.planeDistance = 0.35;
        p.grow.maxStep = 4.5;
        p.grow.maxAngle = 25;
        p.grow.followCurves = true;
        p.write(store);
        EXPECT_EQ(ToolPrefs::read(store), p);
    }
    struct Case {
        const char* key;
        QVariant value;
    };
    // Each out of its box's range or no number: that one setting falls back.
    const Case cases[] = {
        {"brush/size", 101}, {"brush/size", -1},        {"brush/size", "big"},
        {"planar/distance", -0.1}, {"planar/distance", "near"},
        {"grow/maxStep", 0.1}, {"grow/maxStep", 51},     {"grow/maxAngle", 91},
        {"grow/maxAngle", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.toString().toStdString());
        QSettings store(path, QSettings::IniFormat);
        store.clear();
        store.setValue(QLatin1String(c.key), c.value);
        EXPECT_EQ(ToolPrefs::read(store), ToolPrefs());
    }
    QSettings store(path, QSettings::IniFormat);
    store.clear();
    store.setValue("brush/size", 0);
    store.setValue("grow/maxAngle", 90);
    ToolPrefs ends;
    ends.brushSize = 0;
    ends.grow.maxAngle = 90;
    EXPECT_EQ(ToolPrefs::read(store), ends) << "the ends of the ranges are kept";
}

}  // namespace
