// The examiner viewer of the main window. It tells the window when it turns
// between viewing (the mouse turns the view) and labelling (events go to the
// tools), and it draws the frame after a resize at the new size.
#pragma once

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <functional>

class LabelViewer : public SoQtExaminerViewer {
public:
    explicit LabelViewer(QWidget* parent) : SoQtExaminerViewer(parent) {}

    std::function<void(bool viewing)> onViewingChanged;
    // After every frame, once it is on the screen (buffers swapped): where
    // a test or a benchmark learns when an event's effect became visible.
    std::function<void()> onFrameShown;

    void setViewing(SbBool on) override;

protected:
    void redraw() override;
    void sizeChanged(const SbVec2s& size) override;
    void actualRedraw() override;

private:
    bool resized_ = false;
};
