// The examiner viewer of the main window, telling the window when it turns
// between viewing (the mouse turns the view) and labelling (events go to the
// tools).
#pragma once

#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <functional>

class LabelViewer : public SoQtExaminerViewer {
public:
    explicit LabelViewer(QWidget* parent) : SoQtExaminerViewer(parent) {}

    std::function<void(bool viewing)> onViewingChanged;

    void setViewing(SbBool on) override
    {
        SoQtExaminerViewer::setViewing(on);
        if (onViewingChanged)
            onViewingChanged(on);
    }
};
