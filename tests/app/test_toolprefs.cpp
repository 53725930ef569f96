// What the tools keep between runs, through the settings store.
#include "app/toolprefs.h"
#include "tests/app/settingscheck.h"
#include "tests/support/testsupport.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace {

// Any ToolPrefs field added later needs a value here as well as a bad-value case below. The round
// trip can only show that a field is stored if its value differs from the default.
TEST(ToolPrefs, RoundTripAndDefaultsForWhatTheStoreLacksOrGetsWrong)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("tools.ini"));
    ToolPrefs p;
    p.brushSize = 37;
    p.planeDistance = 0.35;
    p.grow.maxStep = 4.5;
    p.grow.maxAngle = 25;
    p.grow.followCurves = true;
    p.visible.on = true;
    p.visible.depth = 0.25f;
    settingscheck::expectRoundTrip(path, p);
    struct Case {
        const char* key;
        QVariant value;
    };
    // Each out of its box's range or no number: that one setting falls back.
    const Case cases[] = {
        {"brush/size", 101}, {"brush/size", -1},        {"brush/size", "big"},
        {"planar/distance", -0.1}, {"planar/distance", "near"},
        {"grow/maxStep", 0.1}, {"grow/maxStep", 51},     {"grow/maxAngle", 91},
        {"grow/maxAngle", 0},  {"visible/depth", -0.01}, {"visible/depth", 1001},
        {"visible/depth", "deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.toString().toStdString());
        // Only one key is supplied per case, so a match with a whole default ToolPrefs checks both
        // the refused value and the absent ones.
        EXPECT_EQ(settingscheck::readFrom<ToolPrefs>(path, {{QLatin1String(c.key), c.value}}), ToolPrefs());
    }
    ToolPrefs ends;
    ends.brushSize = 0;
    ends.grow.maxAngle = 90;
    ends.visible.depth = 0;
    // Keys not supplied must equal the defaults still in ends. Size 0 is kept where -1 was
    // refused, and angle 90 where 91 was.
    EXPECT_EQ(settingscheck::readFrom<ToolPrefs>(path, {{"brush/size", 0}, {"grow/maxAngle", 90}, {"visible/depth", 0}}),
              ends)
        << "the ends of the ranges are kept";
}

}  // namespace
