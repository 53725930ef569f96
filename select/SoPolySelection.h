// The polygon and rectangle tools, and the base of the plane selector: the
// gestures, drawing and results of the library's stock lasso node
// (SoExtSelection), with the pen's machinery underneath, so that the scan's
// points are tested through their screen index instead of one by one.
// LASSO is a polygon with a corner per click, closed by a click again on its
// last corner or by button 2; RECTANGLE is dragged with button 1. The fields
// start at the stock node's defaults (NOLASSO, FULL_BBOX, ALL_SHAPES).
#pragma once

#include "select/SoPenSelection.h"

class SoPolySelection : public SoPenSelection {
    SO_NODE_HEADER(SoPolySelection);

public:
    static void initClass();
    SoPolySelection();

protected:
    ~SoPolySelection() override;
};
