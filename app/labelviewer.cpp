#include "app/labelviewer.h"

void LabelViewer::setViewing(SbBool on)
{
    SoQtExaminerViewer::setViewing(on);
    if (onViewingChanged)
        onViewingChanged(on);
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
