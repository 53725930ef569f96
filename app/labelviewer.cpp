#include "app/labelviewer.h"

#include <Inventor/events/SoKeyboardEvent.h>

LabelViewer::LabelViewer(QWidget* parent) : SoQtExaminerViewer(parent)
{
    // A turn let go while the mouse still moved would go on spinning, the
    // scan drifting away from under the brush.
    setAnimationEnabled(FALSE);
}

void LabelViewer::setViewing(SbBool on)
{
    // The mode changed under a gesture (Esc during a drag): it is over.
    if (gestures_.lending())
        SoQtExaminerViewer::setViewing(FALSE);
    gestures_.reset();
    SoQtExaminerViewer::setViewing(on);
    if (onViewingChanged)
        onViewingChanged(on);
}

SbBool LabelViewer::processSoEvent(const SoEvent* const event)
{
    if (SoKeyboardEvent::isKeyPressEvent(event, SoKeyboardEvent::HOME)) {
        stopAnimating();
        resetToHomePosition();
        return TRUE;
    }
    if (isViewing() && !gestures_.lending())
        return SoQtExaminerViewer::processSoEvent(event);

    // Viewing mode is lent for the view's events through the base's own
    // switch, so the window hears of no change of mode. A scene event may
    // change the mode for real (Esc): that change stays.
    bool lent = gestures_.lending();
    const ViewGestures::Outcome out = gestures_.route(event);
    if (out.brush != ViewGestures::Brush::Same && onBrushStep)
        onBrushStep(out.brush == ViewGestures::Brush::Bigger ? 1 : -1);
    SbBool handled = out.deliveries.empty() ? TRUE : FALSE;
    for (const ViewGestures::Delivery& d : out.deliveries) {
        const bool toView = d.to == ViewGestures::To::View;
        if (toView && !lent) {
            SoQtExaminerViewer::setViewing(TRUE);
            lent = true;
        } else if (!toView && lent) {
            SoQtExaminerViewer::setViewing(FALSE);
            lent = false;
        }
        handled = SoQtExaminerViewer::processSoEvent(d.event) || handled;
    }
    if (lent && !gestures_.lending() && isViewing())
        SoQtExaminerViewer::setViewing(FALSE);
    return handled;
}

void LabelViewer::redraw()
{
    SoQtExaminerViewer::redraw();
    if (onFrameShown)
        onFrameShown();
}

void LabelViewer::sizeChanged(const SbVec2s& size)
{
    SoQtExaminerViewer::sizeChanged(size);
    resized_ = true;
    scheduleRedraw();
}

void LabelViewer::actualRedraw()
{
    SoQtExaminerViewer::actualRedraw();
    // The first frame after a resize can reach the GL driver before the new
    // window size does, and is then shown at the old size (a corner of the
    // viewer, the rest black) with nothing to draw it again. One more frame
    // is drawn at the size the driver has by then.
    if (resized_) {
        resized_ = false;
        scheduleRedraw();
    }
}
