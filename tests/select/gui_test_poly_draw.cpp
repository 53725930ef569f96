// What the polygon and rectangle node draws, read back from a real GL window
// and compared pixel for pixel with the stock lasso node after the same
// events.
#include "select/SoPolySelection.h"
#include "tests/support/glview.h"
#include "tests/support/testsupport.h"

#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoExtSelection.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <gtest/gtest.h>

#include <vector>

using testsupport::Frame;
using testsupport::GlView;
using testsupport::Rgb;

namespace {

// Plays the same mouse steps into a stock SoExtSelection and into a SoPolySelection, each in a
// fresh scene, and expects the two rendered frames to be identical. A test case is a lasso type
// with a list of these steps, in window pixels; the fixture turns each into a Coin event, applies
// it to the scene and then renders once. Since two empty frames would also match, the stock frame
// is checked for white lasso pixels too.
struct Step {
    char kind;  // 'd' press, 'u' release, 'm' motion
    short x, y;
};

class PolyDraw : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The database comes first, and SoInteraction registers the selection classes before the
        // node built on SoSelection registers itself.
        SoDB::init();
        SoInteraction::init();
        SoPolySelection::initClass();
    }

    PolyDraw() : view(200, 200) {}

    // A blue wall under the node; the lasso is drawn over it. The frame after
    // the steps.
    Frame drawnAfter(SoSelection* node, int type, const std::vector<Step>& steps)
    {
        SoSeparator* root = new SoSeparator;
        // This reference keeps the scene alive while the actions run; the unref at the end frees
        // it together with the node passed in, so callers must not use that node afterwards.
        root->ref();
        auto* cam = new SoOrthographicCamera;
        cam->position.setValue(0, 0, 5);
        cam->height = 2;
        root->addChild(cam);
        root->addChild(node);
        auto* model = new SoLightModel;
        model->model = SoLightModel::BASE_COLOR;
        auto* mat = new SoMaterial;
        mat->diffuseColor.setValue(0, 0, 1);
        auto* cube = new SoCube;
        cube->width = 4;
        cube->height = 4;
        node->addChild(model);
        node->addChild(mat);
        node->addChild(cube);
        // The two nodes have separate lassoType fields, hence the branch. The same integer goes to
        // both, so their enum values have to agree, and the cast below requires that any node
        // which is not a SoExtSelection is a SoPolySelection.
        if (auto* stock = dynamic_cast<SoExtSelection*>(node)) {
            stock->lassoType = type;
            // A crawling pattern would depend on when the frame was taken, and the two frames
            // could then differ by their dashes alone.
            stock->animateOverlayLasso(FALSE);
        } else {
            auto* own = static_cast<SoPolySelection*>(node);
            own->lassoType = type;
            own->animateOverlayLasso(FALSE);
        }
        view.setScene(root);
        // Must match the size of the view, or the step positions would not land on the same pixels
        // as in the frame.
        const SbViewportRegion vp(200, 200);
        for (const Step& s : steps) {
            SoMouseButtonEvent button;
            SoLocation2Event motion;
            SoEvent* ev = &motion;
            if (s.kind != 'm') {
                button.setButton(SoMouseButtonEvent::BUTTON1);
                button.setState(s.kind == 'd' ? SoButtonEvent::DOWN : SoButtonEvent::UP);
                ev = &button;
            }
            ev->setPosition(SbVec2s(s.x, s.y));
            SoHandleEventAction action(vp);
            action.setEvent(ev);
            action.apply(root);
        }
        Frame f = view.render();
        view.setScene(nullptr);
        root->unref();
        return f;
    }

    GlView view;
};

TEST_F(PolyDraw, DrawsWhatTheStockNodeDraws)
{
    struct Case {
        const char* name;
        int type;
        std::vector<Step> steps;
    };
    // All but the last case stop in mid-stroke, while the lasso is still up. The last one presses
    // again where the previous corner was set, which ends the polygon. One rectangle is dragged to
    // (260, -30), outside the 200 x 200 window.
    const std::vector<Case> cases = {
        {"polygon being clicked", SoExtSelection::LASSO,
         {{'d', 30, 40}, {'u', 30, 40}, {'m', 90, 45}, {'m', 170, 50}, {'d', 170, 50}, {'u', 170, 50}, {'m', 150, 160}}},
        {"crossing polygon", SoExtSelection::LASSO,
         {{'d', 30, 30}, {'u', 30, 30}, {'m', 170, 170}, {'d', 170, 170}, {'u', 170, 170}, {'m', 170, 30},
          {'d', 170, 30}, {'u', 170, 30}, {'m', 30, 170}}},
        {"rectangle being dragged", SoExtSelection::RECTANGLE, {{'d', 40, 30}, {'m', 100, 90}, {'m', 160, 150}}},
        {"rectangle dragged out of the window", SoExtSelection::RECTANGLE, {{'d', 60, 60}, {'m', 260, -30}}},
        {"polygon finished", SoExtSelection::LASSO,
         {{'d', 30, 40}, {'u', 30, 40}, {'m', 170, 50}, {'d', 170, 50}, {'u', 170, 50}, {'d', 170, 50}}},
    };
    const Rgb white{255, 255, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame stock = drawnAfter(new SoExtSelection, c.type, c.steps);
        const Frame own = drawnAfter(new SoPolySelection, c.type, c.steps);
        // Fatal checks, because the loop below reads both frames with the bounds of one.
        ASSERT_EQ(own.width, stock.width);
        ASSERT_EQ(own.height, stock.height);
        int differ = 0;
        // Mismatches are summed so that a failure reports one number and not up to 40,000
        // messages.
        for (int y = 0; y < own.height; ++y)
            for (int x = 0; x < own.width; ++x)
                differ += own.at(x, y) != stock.at(x, y);
        EXPECT_EQ(differ, 0);
        // Picked by name, so renaming that case means changing this string as well.
        if (std::string(c.name) != "polygon finished") {
            EXPECT_GT(stock.count(white), 50) << "a lasso is drawn";
        } else {
            EXPECT_EQ(stock.count(white), 0);
        }
    }
}

}  // namespace
