/*
 * Registers the node type with Inventor once, parent first, and constructs instances with the
 * CLICKS gesture.
 */
#include "select/SoPolySelection.h"

SO_NODE_SOURCE(SoPolySelection);

void SoPolySelection::initClass()
{
    if (getClassTypeId() != SoType::badType())
        return;
    // The macro below derives the new type from the parent's, which must already exist.
    if (SoPenSelection::getClassTypeId() == SoType::badType())
        SoPenSelection::initClass();
    SO_NODE_INIT_CLASS(SoPolySelection, SoPenSelection, "SoPenSelection");
}

SoPolySelection::SoPolySelection() : SoPenSelection(CLICKS)
{
    SO_NODE_CONSTRUCTOR(SoPolySelection);
}

SoPolySelection::~SoPolySelection() = default;
