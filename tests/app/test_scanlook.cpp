// The scan's look: its settings as the store keeps them (out-of-range and
// unknown values give the defaults), and each change put on the point set
// and its draw style, the scan's shades built only once a mode needs them.
#include "app/nodeclasses.h"
#include "app/scanlook.h"
#include "labelling/shownmap.h"
#include "nodes/SoIndexedNew.h"
#include "scan/ptx.h"
#include "tests/app/settingscheck.h"
#include "tests/support/testsupport.h"

#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoDrawStyle.h>

#include <gtest/gtest.h>

namespace {

// Settings written to the store must read back equal, and a bad value for one key must fall back
// to that key's default without disturbing the other.
TEST(LookSettings, RoundTripAndDefaultsForWhatTheStoreLacks)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("look.ini"));
    // Every field differs from its default, so one that is not saved or not read back shows up as
    // a mismatch.
    LookSettings s;
    s.mode = ColourMode::SCAN_COLOUR;
    s.pointSize = 7;
    s.depthShading = true;
    settingscheck::expectRoundTrip(path, s);
    struct Case {
        const char* what;
        QVariant mode, size;
        LookSettings want;
    };
    // Sizes 1 to 8 are valid. A stored 9 or 0 gives the default 2 and is not pulled to the nearest
    // limit, unlike setPointSize() in the test further down, which turns 20 into 8.
    const Case cases[] = {
        {"unknown mode, size too big", "rainbow", 9, LookSettings()},
        {"size too small", "intensity", 0, {ColourMode::INTENSITY, 2, false}},
        {"size not a number", "classes-over-intensity", "big", {ColourMode::CLASSES_OVER_INTENSITY, 2, false}},
        {"largest size", "classes", 8, {ColourMode::CLASSES, 8, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LookSettings read =
            settingscheck::readFrom<LookSettings>(path, {{"look/colourMode", c.mode}, {"look/pointSize", c.size}});
        EXPECT_EQ(read, c.want);
    }
}

// Gives each test a one-row scan of four points and the two scene nodes that a ScanLook writes its
// settings to.
class Look : public testing::Test {
protected:
    // Runs once, before the first test of the suite. Coin has to be initialised before node
    // classes are registered, and both must be done before the constructor creates nodes.
    static void SetUpTestSuite()
    {
        SoDB::init();
        registerNodeClasses();
    }
    Look()
    {
        scan.rows = 1;
        scan.cols = 4;
        scan.in_memory = true;
        scan.loaded = true;
        scan.pts.reset_zeroed(4);
        for (int i = 0; i < 4; ++i)
            scan.intensity[std::size_t(i)] = float(i);
        // Coin nodes start with a reference count of zero. The fixture's own ref() keeps them
        // alive through the test, and the unref() in the destructor lets them be deleted.
        points = new SoIndexedNew;
        points->ref();
        style = new SoDrawStyle;
        style->ref();
    }
    ~Look() override
    {
        points->unref();
        style->unref();
    }
    inten_ptx scan;
    // Position 1 is hidden, so three of the four points are shown; that is the 3 expected from
    // shades().count() below.
    std::shared_ptr<const ShownMap> map =
        std::make_shared<const ShownMap>(1, 4, std::vector<bool>{true, false, true, true});
    SoIndexedNew* points = nullptr;
    SoDrawStyle* style = nullptr;
};

TEST_F(Look, ChangesGoOnThePointSetAndTheStyle)
{
    ScanLook look;
    std::vector<LookSettings> told;
    // Records each notification, so that the number of changes reported can be checked as well as
    // the last one.
    look.changed = [&](const LookSettings& s) { told.push_back(s); };
    look.show(points, style, &scan, map, 5);
    EXPECT_EQ(style->pointSize.getValue(), 2.0f);
    EXPECT_EQ(points->colourSource(), ColourSource()) << "classes: the material alone";
    EXPECT_FALSE(look.shades().built()) << "nothing built for the class colours";
    EXPECT_FALSE(points->depthShading());

    // The modes form a ring of four: the first step needs greys and so builds the shades, and the
    // fourth returns to the plain class colours.
    look.nextMode();
    EXPECT_EQ(look.settings().mode, ColourMode::CLASSES_OVER_INTENSITY);
    ASSERT_TRUE(look.shades().built());
    EXPECT_EQ(look.shades().count(), 3);
    const ColourSource source = points->colourSource();
    EXPECT_EQ(source.mode, ColourMode::CLASSES_OVER_INTENSITY);
    EXPECT_EQ(source.unlabelled, 5);
    // The same address, not just equal bytes: the point set reads the buffer that the look's
    // shades own, so that buffer must stay in place while the source is in use.
    EXPECT_EQ(source.shades.grey, look.shades().grey().data());
    EXPECT_EQ(source.shades.count, 3);
    const uint64_t built = source.shades.id;
    look.nextMode();
    look.nextMode();
    EXPECT_EQ(points->colourSource().mode, ColourMode::SCAN_COLOUR);
    EXPECT_EQ(points->colourSource().shades.id, built) << "built once per scan";
    look.nextMode();
    EXPECT_EQ(look.settings().mode, ColourMode::CLASSES) << "C comes round again";
    EXPECT_EQ(points->colourSource(), ColourSource());

    look.setPointSize(5);
    EXPECT_EQ(style->pointSize.getValue(), 5.0f);
    // Out-of-range sizes are clamped to 1..8 before they reach the style.
    look.setPointSize(20);
    EXPECT_EQ(style->pointSize.getValue(), 8.0f);
    look.setPointSize(-3);
    EXPECT_EQ(style->pointSize.getValue(), 1.0f);
    look.setPointSize(1);  // no change: not told
    look.setDepthShading(true);
    EXPECT_TRUE(points->depthShading());

    // Four mode steps, three size changes (5, 8 and 1) and one depth shading change make 8.
    // Neither show() nor the repeated size 1 reports anything.
    ASSERT_EQ(told.size(), 8u);
    EXPECT_EQ(told.back(), (LookSettings{ColourMode::CLASSES, 1, true}));

    // Another scan: its own shades.
    look.setMode(ColourMode::INTENSITY);
    const uint64_t first = points->colourSource().shades.id;
    // Even the same scan object counts as a new scan here: show() must lead to a fresh build with
    // another id, or a user of the old id could go on with outdated shades.
    look.show(points, style, &scan, map, 5);
    EXPECT_NE(points->colourSource().shades.id, first);
    look.forget();
    look.setMode(ColourMode::CLASSES);
    EXPECT_EQ(points->colourSource().mode, ColourMode::INTENSITY) << "a forgotten scene is left alone";
}

}  // namespace
