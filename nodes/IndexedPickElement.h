// The tool that answers the ray picks of one action from the point sets'
// screen indices (see IndexedPick): it sets itself on the action's state,
// where each SoIndexedNew the pick reaches finds it. A per-action element
// rather than a table beside the actions: two picks on two actions, or one
// inside another, never see each other's tool.
#pragma once

#include <Inventor/elements/SoElement.h>
#include <Inventor/elements/SoSubElement.h>

class IndexedPick;

class IndexedPickElement : public SoElement {
    SO_ELEMENT_HEADER(IndexedPickElement);

public:
    // Once, after SoDB::init(); enabled for SoRayPickAction.
    static void initClass();

    // Without the element enabled on the state (the class not initialised
    // yet) set does nothing and get gives nullptr: the picks run the
    // ordinary way.
    static void set(SoState* state, IndexedPick* pick);
    static IndexedPick* get(SoState* state);

    void init(SoState* state) override;
    void push(SoState* state) override;
    SbBool matches(const SoElement* element) const override;
    SoElement* copyMatchInfo() const override;

protected:
    ~IndexedPickElement() override;

private:
    IndexedPick* pick_ = nullptr;
};
