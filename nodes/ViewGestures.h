// How the mouse is shared between the tools and the view while labelling:
// the wheel zooms, a middle-button drag pans and Alt with a left drag turns,
// each handed to the viewer's own viewing mode for the gesture's events, so
// that they behave exactly as they do there; Ctrl with the wheel steps the
// brush size instead. A middle click without a drag still reaches the scene:
// its press is held until the button is let go or the pointer has moved far
// enough to make it a drag. Everything else goes to the scene as before.
#pragma once

#include <Inventor/SbVec2s.h>
#include <Inventor/events/SoMouseButtonEvent.h>

#include <vector>

class SoEvent;

class ViewGestures {
public:
    // Farther than this from its press, in pixels on either axis, a middle
    // button held down is a drag.
    static constexpr int kDragPixels = 3;

    enum class To { Scene, View };
    struct Delivery {
        To to;
        const SoEvent* event;  // the event routed, or the held press (valid until the next route)
    };
    enum class Brush { Same, Bigger, Smaller };
    struct Outcome {
        std::vector<Delivery> deliveries;  // in this order
        Brush brush = Brush::Same;
    };

    // Routes one event of labelling mode.
    Outcome route(const SoEvent* event);
    // Whether a gesture's events go to the view until its button is let go.
    bool lending() const { return gesture_ == PAN || gesture_ == TURN; }
    // Forgets any gesture (the mode changed under it).
    void reset() { gesture_ = NONE; }

private:
    enum Gesture { NONE, PAN_PENDING, PAN, TURN };
    Gesture gesture_ = NONE;
    SoMouseButtonEvent held_;  // the middle press of PAN_PENDING
};
