// The point set as a view of the labelling: once a step (an undo, a judging
// again) has written classes, their colours are sent again and the field
// notifies once, for a redraw; points whose class is hidden are hidden with
// it. The labelling writes the point set's class array itself, in place.
#pragma once

#include "labelling/labelling.h"

class PointVisibility;
class SoIndexedNew;

class PointSetLabels : public LabellingListener {
public:
    // Listens to labelling until destroyed; visibility may be null.
    PointSetLabels(Labelling& labelling, SoIndexedNew* points, PointVisibility* visibility);
    ~PointSetLabels() override;
    PointSetLabels(const PointSetLabels&) = delete;
    PointSetLabels& operator=(const PointSetLabels&) = delete;

    void stepOpened() override;
    void classesWritten(const DirtySpans& spans) override;

private:
    Labelling& labelling_;
    SoIndexedNew* points_;
    PointVisibility* visibility_;
};
