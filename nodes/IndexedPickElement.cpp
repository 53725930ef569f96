/*
 * Carries one tool pointer on the state of a ray pick. A value set at one depth of the state is
 * copied to deeper levels by push and ends when its own level is popped.
 */
#include "nodes/IndexedPickElement.h"

#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/misc/SoState.h>

SO_ELEMENT_SOURCE(IndexedPickElement);

void IndexedPickElement::initClass()
{
    if (getClassTypeId() != SoType::badType())
        return;
    SO_ELEMENT_INIT_CLASS(IndexedPickElement, SoElement);
    SO_ENABLE(SoRayPickAction, IndexedPickElement);
}

IndexedPickElement::~IndexedPickElement() = default;

void IndexedPickElement::set(SoState* state, IndexedPick* pick)
{
    // The type test comes first, because classStackIndex means nothing until initClass has run.
    if (getClassTypeId() == SoType::badType() || !state->isElementEnabled(classStackIndex))
        return;
    static_cast<IndexedPickElement*>(getElement(state, classStackIndex))->pick_ = pick;
}

IndexedPick* IndexedPickElement::get(SoState* state)
{
    if (getClassTypeId() == SoType::badType() || !state->isElementEnabled(classStackIndex))
        return nullptr;
    return static_cast<const IndexedPickElement*>(getConstElement(state, classStackIndex))->pick_;
}

void IndexedPickElement::init(SoState* state)
{
    SoElement::init(state);
    pick_ = nullptr;
}

void IndexedPickElement::push(SoState* state)
{
    SoElement::push(state);
    // The enclosing level's instance is the next in the stack. Without this copy a tool set above
    // a separator would not be seen below it.
    pick_ = static_cast<const IndexedPickElement*>(getNextInStack())->pick_;
}

SbBool IndexedPickElement::matches(const SoElement* element) const
{
    return static_cast<const IndexedPickElement*>(element)->pick_ == pick_;
}

SoElement* IndexedPickElement::copyMatchInfo() const
{
    auto* copy = static_cast<IndexedPickElement*>(getTypeId().createInstance());
    copy->pick_ = pick_;
    return copy;
}
