// Mouse events put through a scene graph as the viewer's scene manager puts
// them: one SoHandleEventAction over the root, in the view's viewport.
#pragma once

#include <Inventor/SbVec2s.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoNode.h>

namespace testsupport {

inline void sendEvent(SoNode* root, const SbViewportRegion& vp, const SoEvent& ev)
{
    SoHandleEventAction action(vp);
    action.setEvent(&ev);
    action.apply(root);
}

inline void sendButton(SoNode* root, const SbViewportRegion& vp, SoMouseButtonEvent::Button b,
                       SoButtonEvent::State state, SbVec2s at)
{
    SoMouseButtonEvent ev;
    ev.setButton(b);
    ev.setState(state);
    ev.setPosition(at);
    sendEvent(root, vp, ev);
}

inline void sendMotion(SoNode* root, const SbViewportRegion& vp, SbVec2s at)
{
    SoLocation2Event ev;
    ev.setPosition(at);
    sendEvent(root, vp, ev);
}

}  // namespace testsupport
