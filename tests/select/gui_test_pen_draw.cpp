// What the pen draws, read back from a real GL window: the dashed stroke over
// the scene, its crawl, the rectangle, and nothing once the stroke is gone.
#include "tests/select/penscene.h"
#include "tests/support/glview.h"
#include "tests/support/patience.h"
#include "tests/support/testsupport.h"

#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/sensors/SoTimerSensor.h>

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace pentest;
using testsupport::Frame;
using testsupport::GlView;
using testsupport::Rgb;

namespace {

// Renders a pen scene into a 200 x 200 window and checks exact pixel colours: white or red can
// only come from the lasso, blue from the wall behind it. The fixture builds the scene and hands
// its root to the view; a test then sends mouse and key events through the scene, renders, and
// reads the frame. The dash pattern and its timer live in the pen's private state, which the tests
// reach through pimpl to step the crawl or watch it.
const Rgb kWhite{255, 255, 255}, kBlue{0, 0, 255}, kRed{255, 0, 0};

class PenDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initOnce(); }

    PenDraw() : view(200, 200)
    {
        testsupport::Capture quiet(1);
        scene = std::make_unique<Scene>();
        // A blue wall filling the view, drawn after the pen: the lasso must
        // still come out on top.
        SoSeparator* wall = new SoSeparator;
        SoLightModel* model = new SoLightModel;
        // Without lighting the wall comes out as exactly (0, 0, 255), which the equality tests on
        // pixels rely on.
        model->model = SoLightModel::BASE_COLOR;
        SoMaterial* mat = new SoMaterial;
        mat->diffuseColor.setValue(0, 0, 1);
        SoCube* cube = new SoCube;
        // The camera shows -1 to 1 in both directions, so a width of 4 leaves no background at the
        // borders.
        cube->width = 4;
        cube->height = 4;
        cube->depth = 1;
        wall->addChild(model);
        wall->addChild(mat);
        wall->addChild(cube);
        scene->root->addChild(wall);
        view.setScene(scene->root);
    }
    // Runs before the members are destroyed, so the view has let go of the root by the time the
    // scene unrefs it.
    ~PenDraw() override { view.setScene(nullptr); }

    // The x positions of lasso-coloured pixels on the rows around y.
    static std::vector<int> dashesNear(const Frame& f, int y, const Rgb& colour)
    {
        std::vector<int> best;
        // The line may be rasterised a row off, so three rows are searched and the fullest one is
        // returned. They are not merged, which would hide gaps. The caller keeps y at least one
        // row inside the frame.
        for (int row = y - 1; row <= y + 1; row++) {
            std::vector<int> xs;
            for (int x = 0; x < f.width; x++)
                if (f.at(x, row) == colour)
                    xs.push_back(x);
            if (xs.size() > best.size())
                best = xs;
        }
        return best;
    }

    GlView view;
    std::unique_ptr<Scene> scene;
};

TEST_F(PenDraw, DashedStrokeOverTheSceneCrawlsAndGoes)
{
    Frame f = view.render();
    EXPECT_EQ(f.count(kWhite), 0);
    EXPECT_EQ(f.at(100, 100), kBlue);

    scene->press(20, 100);
    scene->move(180, 100);
    // The crawl is stepped by hand here; the next test lets the timer run.
    scene->pen->pimpl->runningselection.timer->unschedule();
    f = view.render();
    const std::vector<int> dashes = dashesNear(f, 100, kWhite);
    // The stroke is 160 pixels long, so a half-drawn pattern gives about 80.
    ASSERT_GT(dashes.size(), 60u);
    ASSERT_LT(dashes.size(), 100u) << "half of the line is left out";
    EXPECT_GE(dashes.front(), 18);
    EXPECT_LE(dashes.back(), 182);
    // Runs of four pixels drawn and four left out; the ends may be cut.
    std::vector<std::pair<int, int>> runs;  // first and last x
    // Neighbouring x values are joined: 20, 21, 22, 23, 28 become the runs (20, 23) and (28, 28).
    for (int x : dashes) {
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.emplace_back(x, x);
    }
    ASSERT_GT(runs.size(), 10u);
    // The first and last runs are skipped as dashes, but the first still serves as the left side
    // of a gap: (20, 23) before (28, 31) gives 28 - 23 - 1 = 4.
    for (size_t i = 1; i + 1 < runs.size(); i++) {
        EXPECT_EQ(runs[i].second - runs[i].first + 1, 4) << "dash at " << runs[i].first;
        EXPECT_EQ(runs[i].first - runs[i - 1].second - 1, 4) << "gap before " << runs[i].first;
        EXPECT_EQ(f.at(runs[i].first - 1, 100), kBlue) << "the scene shows through the gaps";
    }
    EXPECT_EQ(f.count(kWhite), int(dashes.size())) << "the stroke is an open strip: nothing else is drawn";

    SoExtSelectionQ::timercallback(scene->pen, nullptr);
    const std::vector<int> moved = dashesNear(view.render(), 100, kWhite);

    for (int x : dashes) {
        // One callback shifts the dashes one pixel to the right. Near the ends the shifted pixel
        // could fall off the line, so those dashes are not compared.
        if (x > 30 && x < 170) {
            EXPECT_NE(std::find(moved.begin(), moved.end(), x + 1), moved.end()) << "dash at " << x << " moved";
        }
    }

    scene->key(SoKeyboardEvent::END, SoButtonEvent::DOWN);
    f = view.render();
    EXPECT_EQ(f.count(kWhite), 0);
    EXPECT_EQ(f.at(100, 100), kBlue);
}

TEST_F(PenDraw, TheTimerCrawlsTheDashesWhileAStrokeRuns)
{
    SoExtSelectionQ* q = scene->pen->pimpl;
    // A single set bit tells every rotation from 1 to 15 steps apart, so a
    // slow machine that fires more or fewer ticks still shows a rotation.
    scene->pen->setOverlayLassoPattern(0x0001);
    scene->press(20, 100);
    scene->move(180, 100);
    const unsigned short before = q->lassopattern;
    // qWait runs the event loop, without which the timer sensor could not fire; the loop stops at
    // the first change seen.
    for (int waited = 0; waited < testsupport::patienceMs && q->lassopattern == before; waited += 50)
        QTest::qWait(50);
    const unsigned short after = q->lassopattern;
    EXPECT_NE(after, before) << "the timer fired from the event loop";
    bool rotation = false;
    // Rotates within 16 bits, the cast dropping what is shifted out on top: 0x8000 with k = 1
    // gives 0x10000 | 1, cut to 0x0001. k = 0 is left out because it would accept an unchanged
    // pattern.
    for (int k = 1; k < 16; k++)
        rotation = rotation || after == static_cast<unsigned short>((before << k) | (before >> (16 - k)));
    EXPECT_TRUE(rotation);

    scene->key(SoKeyboardEvent::END, SoButtonEvent::DOWN);
    const unsigned short stopped = q->lassopattern;
    QTest::qWait(700);
    EXPECT_EQ(q->lassopattern, stopped) << "no stroke, no timer";
}

TEST_F(PenDraw, TheSceneUnderThePenIsDrawnOncePerFrameDuringAStroke)
{
    int renders = 0;
    auto* counter = new SoCallback;
    counter->setCallback(
        [](void* data, SoAction* action) {
            // The events sent below traverse this node as well, so only render actions are
            // counted.
            if (action->isOfType(SoGLRenderAction::getClassTypeId()))
                ++*static_cast<int*>(data);
        },
        &renders);
    scene->pen->insertChild(counter, 0);
    view.render();
    // One frame may traverse the scene more than once, so the stroke is compared with this
    // baseline and not with 1.
    const int idle = renders;
    ASSERT_GT(idle, 0);

    renders = 0;
    scene->press(20, 100);
    scene->move(180, 100);
    const Frame f = view.render();
    EXPECT_EQ(renders, idle) << "the lasso's pass does not draw the scene again";
    EXPECT_GT(dashesNear(f, 100, kWhite).size(), 60u);
    EXPECT_EQ(f.at(100, 110), kBlue);
}

TEST_F(PenDraw, RectangleIsAClosedLoopInTheLassoColour)
{
    scene->pen->lassoType = SoPenSelection::RECTANGLE;
    scene->pen->setLassoColor(SbColor(1, 0, 0));
    // With all bits set the outline has no gaps, so its pixels can be counted against the
    // perimeter.
    scene->pen->setOverlayLassoPattern(0xFFFF);
    scene->press(40, 40);
    scene->move(160, 140);
    const Frame f = view.render();
    EXPECT_EQ(f.count(kWhite), 0);
    // The sides are 160 - 40 = 120 and 140 - 40 = 100, a perimeter of 440; 10 pixels are allowed
    // for corners and rounding.
    EXPECT_GT(f.count(kRed), 2 * 120 + 2 * 100 - 10);
    // The middle of each edge, looked for within one pixel either way.
    for (const Pixel& p : std::vector<Pixel>{{100, 40}, {100, 140}, {40, 90}, {160, 90}}) {
        bool found = false;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++)
                found = found || f.at(p.x + dx, p.y + dy) == kRed;
        EXPECT_TRUE(found) << "edge through " << p.x << "," << p.y;
    }
    EXPECT_EQ(f.at(100, 90), kBlue);
}

}  // namespace
