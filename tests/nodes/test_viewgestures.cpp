// Where labelling mode sends each mouse event: gestures of the view to the
// viewer, the rest to the scene, a middle click to the scene whole, and Ctrl
// with the wheel to the brush size.
#include "nodes/ViewGestures.h"

#include <Inventor/SoDB.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using B = SoMouseButtonEvent;

// One event of a sequence, and what the router must make of it: the
// deliveries written as "view press 3 @10,10" and so on, and the brush step.
struct Step {
    enum Kind { PRESS, RELEASE, MOVE, KEY } kind;
    int button;  // 1 to 5, or the key
    int x, y;
    bool ctrl = false, alt = false;
    // Left empty where the step must deliver nothing, as while a middle press is held back until
    // it proves to be a click or a drag.
    std::vector<std::string> expected;
    ViewGestures::Brush brush = ViewGestures::Brush::Same;
    // What lending() must return once the step is routed: true from the step that starts a view
    // gesture until the release of the button that holds it.
    bool lendingAfter = false;
};

// Builds the Inventor event a step stands for. The caller owns it, and a KEY step's button field
// is read as a key code.
std::unique_ptr<SoEvent> eventOf(const Step& s)
{
    std::unique_ptr<SoEvent> e;
    if (s.kind == Step::MOVE) {
        e = std::make_unique<SoLocation2Event>();
    } else if (s.kind == Step::KEY) {
        auto* k = new SoKeyboardEvent;
        k->setKey(static_cast<SoKeyboardEvent::Key>(s.button));
        k->setState(SoButtonEvent::DOWN);
        e.reset(k);
    } else {
        auto* b = new SoMouseButtonEvent;
        // The plain cast works because Inventor numbers BUTTON1 to BUTTON5 as 1 to 5, with 4 and 5
        // for the wheel.
        b->setButton(static_cast<B::Button>(s.button));
        b->setState(s.kind == Step::PRESS ? SoButtonEvent::DOWN : SoButtonEvent::UP);
        e.reset(b);
    }
    e->setPosition(SbVec2s(short(s.x), short(s.y)));
    e->setCtrlDown(s.ctrl);
    e->setAltDown(s.alt);
    return e;
}

// Turns a delivery into the text the tables use, such as "view press 1 alt @10,10". Alt is written
// for button events alone and Ctrl for none, so a modifier that goes astray elsewhere does not
// show in the comparison.
std::string describe(const ViewGestures::Delivery& d)
{
    std::string out = d.to == ViewGestures::To::View ? "view " : "scene ";
    const SoEvent* e = d.event;
    if (e->isOfType(SoMouseButtonEvent::getClassTypeId())) {
        const auto* b = static_cast<const SoMouseButtonEvent*>(e);
        out += (b->getState() == SoButtonEvent::DOWN ? "press " : "release ") + std::to_string(b->getButton());
        if (b->wasAltDown())
            out += " alt";
    } else if (e->isOfType(SoLocation2Event::getClassTypeId())) {
        out += "move";
    } else {
        out += "key";
    }
    return out + " @" + std::to_string(e->getPosition()[0]) + "," + std::to_string(e->getPosition()[1]);
}

class ViewGesturesTest : public testing::Test {
protected:
    // Inventor must be initialised before an event is created, since that registers the runtime
    // types which isOfType tests in describe.
    static void SetUpTestSuite() { SoDB::init(); }
};

TEST_F(ViewGesturesTest, EachSequenceGoesWhereItBelongs)
{
    using S = Step;
    const ViewGestures::Brush bigger = ViewGestures::Brush::Bigger, smaller = ViewGestures::Brush::Smaller;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Two middle button cases pin down the click tolerance. A shake from 40,40 to 43,37 is 4.24
    // pixels in a straight line and stays a click, while 44,40 is 4 pixels away and pans, so a
    // plain distance limit cannot satisfy both; the offset has to be judged per axis. The Alt case
    // drops Alt after the press and still expects the view to get the move: the button holds the
    // gesture, not the key.
    const std::vector<Case> cases = {
        {"the wheel zooms, both ways",
         {{S::PRESS, 4, 50, 50, false, false, {"view press 4 @50,50"}},
          {S::PRESS, 5, 60, 50, false, false, {"view press 5 @60,50"}}}},
        {"Ctrl with the wheel steps the brush and reaches nothing",
         {{S::PRESS, 4, 50, 50, true, false, {}, bigger}, {S::PRESS, 5, 50, 50, true, false, {}, smaller}}},
        {"a middle click reaches the scene whole, at its press",
         {{S::PRESS, 3, 40, 40, false, false, {}},
          {S::RELEASE, 3, 41, 40, false, false, {"scene press 3 @40,40", "scene release 3 @41,40"}}}},
        {"a middle click that shakes a little is still a click",
         {{S::PRESS, 3, 40, 40, false, false, {}},
          {S::MOVE, 0, 43, 37, false, false, {"scene move @43,37"}},
          {S::RELEASE, 3, 43, 37, false, false, {"scene press 3 @40,40", "scene release 3 @43,37"}}}},
        {"a middle drag pans, the held press first",
         {{S::PRESS, 3, 40, 40, false, false, {}},
          {S::MOVE, 0, 44, 40, false, false, {"view press 3 @40,40", "view move @44,40"}, ViewGestures::Brush::Same,
           true},
          {S::MOVE, 0, 60, 45, false, false, {"view move @60,45"}, ViewGestures::Brush::Same, true},
          {S::PRESS, 4, 60, 45, false, false, {"view press 4 @60,45"}, ViewGestures::Brush::Same, true},
          {S::RELEASE, 3, 60, 45, false, false, {"view release 3 @60,45"}},
          {S::MOVE, 0, 61, 45, false, false, {"scene move @61,45"}}}},
        {"Alt with a left drag turns, until the left button is let go",
         {{S::PRESS, 1, 10, 10, false, true, {"view press 1 alt @10,10"}, ViewGestures::Brush::Same, true},
          {S::MOVE, 0, 30, 10, false, false, {"view move @30,10"}, ViewGestures::Brush::Same, true},
          {S::RELEASE, 1, 30, 10, false, false, {"view release 1 @30,10"}},
          {S::PRESS, 1, 30, 10, false, false, {"scene press 1 @30,10"}}}},
        {"the tools keep their own buttons and keys",
         {{S::PRESS, 1, 10, 10, false, false, {"scene press 1 @10,10"}},
          {S::MOVE, 0, 20, 10, false, false, {"scene move @20,10"}},
          {S::RELEASE, 1, 20, 10, false, false, {"scene release 1 @20,10"}},
          {S::PRESS, 2, 20, 10, false, false, {"scene press 2 @20,10"}},
          {S::KEY, SoKeyboardEvent::END, 20, 10, false, false, {"scene key @20,10"}},
          {S::PRESS, 1, 20, 10, true, false, {"scene press 1 @20,10"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new router for each case, because a held press or a running gesture carries over from
        // step to step and must not leak into the next case.
        ViewGestures g;
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            SCOPED_TRACE(k);
            const Step& s = c.steps[k];
            // The event dies at the end of this step, yet a held press is expected at a later one,
            // with its old position. The router therefore has to keep its own copy of the press.
            const std::unique_ptr<SoEvent> e = eventOf(s);
            const ViewGestures::Outcome out = g.route(e.get());
            std::vector<std::string> got;
            for (const ViewGestures::Delivery& d : out.deliveries)
                got.push_back(describe(d));
            EXPECT_EQ(got, s.expected);
            EXPECT_EQ(out.brush, s.brush);
            EXPECT_EQ(g.lending(), s.lendingAfter);
        }
    }
}

// Starts a pan with a move of 25 pixels, resets, and checks that the next move goes to the scene
// although the middle button was never released.
TEST_F(ViewGesturesTest, ResetEndsAGestureMidway)
{
    ViewGestures g;
    for (const Step& s : {Step{Step::PRESS, 3, 5, 5, false, false, {}}, Step{Step::MOVE, 0, 30, 5, false, false, {}}})
        g.route(eventOf(s).get());
    // Stops here if no pan is running, since the reset would then prove nothing.
    ASSERT_TRUE(g.lending());
    g.reset();
    EXPECT_FALSE(g.lending());
    const std::unique_ptr<SoEvent> move = eventOf(Step{Step::MOVE, 0, 40, 5, false, false, {}});
    const ViewGestures::Outcome out = g.route(move.get());
    // Must hold before the first delivery is read below.
    ASSERT_EQ(out.deliveries.size(), 1u);
    EXPECT_EQ(describe(out.deliveries[0]), "scene move @40,5");
}

}  // namespace
