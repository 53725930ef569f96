/*
 * Sorts mouse and other events into deliveries for the scene or the view, or into a brush step.
 * route is a small state machine: gesture_ carries over from call to call, a running gesture
 * decides first, and only without one can an event start a new one. The caller carries out the
 * returned deliveries in order.
 */
#include "nodes/ViewGestures.h"

#include <Inventor/events/SoLocation2Event.h>

#include <cstdlib>

namespace {

using Button = SoMouseButtonEvent::Button;

bool isPress(const SoEvent* e, Button b)
{
    return SoMouseButtonEvent::isButtonPressEvent(e, b);
}

bool isRelease(const SoEvent* e, Button b)
{
    return SoMouseButtonEvent::isButtonReleaseEvent(e, b);
}

}  // namespace

ViewGestures::Outcome ViewGestures::route(const SoEvent* e)
{
    Outcome out;
    auto to = [&](To where, const SoEvent* ev) { out.deliveries.push_back({where, ev}); };
    const bool motion = e->isOfType(SoLocation2Event::getClassTypeId());

    switch (gesture_) {
    case PAN:
    case TURN: {
        // Delivered before the gesture ends, so the view also gets the release that closes it.
        to(To::View, e);
        const Button button = gesture_ == PAN ? SoMouseButtonEvent::BUTTON3 : SoMouseButtonEvent::BUTTON1;
        if (isRelease(e, button))
            gesture_ = NONE;
        return out;
    }
    case PAN_PENDING:
        if (motion) {
            const SbVec2s d = e->getPosition() - held_.getPosition();
            // Strictly more than kDragPixels: from (100, 100), a move to (103, 97) is still a
            // click, one to (104, 100) pans. The view then gets the held press before the motion.
            if (std::abs(d[0]) > kDragPixels || std::abs(d[1]) > kDragPixels) {
                gesture_ = PAN;
                to(To::View, &held_);
                to(To::View, e);
            } else {
                to(To::Scene, e);
            }
            return out;
        }
        if (isRelease(e, SoMouseButtonEvent::BUTTON3)) {
            // A click: the scene hears it as it always did.
            gesture_ = NONE;
            to(To::Scene, &held_);
            to(To::Scene, e);
            return out;
        }
        to(To::Scene, e);
        return out;
    case NONE:
        break;
    }

    const bool wheel = isPress(e, SoMouseButtonEvent::BUTTON4) || isPress(e, SoMouseButtonEvent::BUTTON5);
    if (wheel && e->wasCtrlDown()) {
        out.brush = isPress(e, SoMouseButtonEvent::BUTTON4) ? Brush::Bigger : Brush::Smaller;
    } else if (wheel) {
        to(To::View, e);
    } else if (isPress(e, SoMouseButtonEvent::BUTTON3)) {
        gesture_ = PAN_PENDING;
        // Copied because the press is delivered by a later call, if at all; this call returns no
        // delivery.
        const auto* press = static_cast<const SoMouseButtonEvent*>(e);
        held_.setButton(press->getButton());
        held_.setState(press->getState());
        held_.setPosition(press->getPosition());
        held_.setTime(press->getTime());
        held_.setShiftDown(press->wasShiftDown());
        held_.setCtrlDown(press->wasCtrlDown());
        held_.setAltDown(press->wasAltDown());
    } else if (isPress(e, SoMouseButtonEvent::BUTTON1) && e->wasAltDown()) {
        // Alt counts only at the press; letting it go midway does not end the turn.
        gesture_ = TURN;
        to(To::View, e);
    } else {
        to(To::Scene, e);
    }
    return out;
}
