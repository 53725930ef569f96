#include "select/LabellingHost.h"

#include "labelling/labelling.h"

LabellingHost::LabellingHost(Labelling& labelling, const SelectionHost& scene) : labelling_(labelling), scene_(scene) {}

void LabellingHost::beginStroke()
{
    labelling_.startStroke(labelling_.tool());
}

bool LabellingHost::label_point(int idx)
{
    // Always false, as the window's entry: a selection node adds nothing to
    // its own list.
    labelling_.label(idx);
    return false;
}

void LabellingHost::label_points(const int32_t* idx, std::size_t count)
{
    labelling_.labelMany(idx, count);
}

void LabellingHost::endStep()
{
    labelling_.closeStep();
}
