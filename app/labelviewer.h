// The examiner viewer of the main window. It tells the window when it turns
// between viewing (the mouse turns the view) and labelling (events go to the
// tools), draws the frame after a resize at the new size, and while labelling
// lets the wheel zoom, a middle drag pan and Alt with a left drag turn the
// view as viewing does (ViewGestures); Ctrl with the wheel asks for another
// brush size. A turn released while moving stops there unless spinning is
// asked for; Home stops any motion and goes back to the home view.
#pragma once

#include "nodes/ViewGestures.h"

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <functional>

class LabelViewer : public SoQtExaminerViewer {
public:
    explicit LabelViewer(QWidget* parent);

    std::function<void(bool viewing)> onViewingChanged;
    // Ctrl + wheel while labelling: +1 for a bigger brush, -1 for a smaller.
    std::function<void(int step)> onBrushStep;
    // After every frame, once it is on the screen (buffers swapped): where
    // a test or a benchmark learns when an event's effect became visible.
    std::function<void()> onFrameShown;

    void setViewing(SbBool on) override;
    // Whether a turn released while moving keeps the view spinning (off by
    // default).
    void setSpinAfterRelease(bool on) { setAnimationEnabled(on); }
    bool spinAfterRelease() const { return isAnimationEnabled(); }
    // Whether a labelling-mode gesture has the view at the moment.
    bool lendingView() const { return gestures_.lending(); }

protected:
    void redraw() override;
    void sizeChanged(const SbVec2s& size) override;
    void actualRedraw() override;
    SbBool processSoEvent(const SoEvent* const event) override;

private:
    bool resized_ = false;
    ViewGestures gestures_;
};
