// A ray pick whose scan point sets a tool answers itself, from the points'
// screen index, instead of letting each set generate every point for the
// pick to test. The tool derives from this class for one pick action; while
// the object lives it is set on the action's state (IndexedPickElement), and
// every SoIndexedNew the action reaches hands it the action, with the node's
// object-space ray set up. The tool tests only the points near the pointer
// with the action's own tests (intersect, isBetweenPlanes), so it decides
// exactly as the pick would.
#pragma once

#include <cstdint>
#include <vector>

class ScreenIndex;
class SoAction;
class SoIndexedNew;
class SoRayPickAction;

class IndexedPick {
public:
    explicit IndexedPick(SoRayPickAction* action);
    virtual ~IndexedPick();
    IndexedPick(const IndexedPick&) = delete;
    IndexedPick& operator=(const IndexedPick&) = delete;

    // The pick reached node. False lets the node be picked the ordinary way.
    virtual bool pick(SoIndexedNew* node, SoRayPickAction* action) = 0;

    // The tool installed for this action, if any.
    static IndexedPick* installedFor(const SoAction* action);

    // Positions of a point set's points that the pick might take: every one
    // within the pick radius of the pick's ray, and others near it; index is
    // the set's screen index for the action's state, coordIndex its
    // coordinate of each position. False without an index (the ordinary pick
    // must then run). Coarse: by whole pixels only; fewer, but each found by
    // more work, otherwise.
    static bool candidates(const ScreenIndex* index, const int32_t* coordIndex, SoRayPickAction* action,
                           std::vector<int32_t>& positions, bool coarse = false);

private:
    SoRayPickAction* action_;
    IndexedPick* outer_;  // the tool this one stands in for while it lives
};
