/*
 * Combines two separate reasons for hiding a point, its class and the table, into the one drawn
 * mask. The public calls record their own reason and let put write the joint result, which opens a
 * field edit at the first real change. Until attach gives a mask, size is 0 and nothing is
 * written.
 */
#include "nodes/PointVisibility.h"

#include <Inventor/fields/SoMFBool.h>
#include <Inventor/fields/SoMFInt32.h>

#include <algorithm>

void PointVisibility::attach(SoMFBool* mask, const SoMFInt32* classOf, int numClasses, int numPoints)
{
    // An edit still open belongs to the old mask and must end before mask_ is replaced.
    close();
    mask_ = mask;
    classOf_ = classOf;
    numPoints_ = numPoints;
    classHidden_.assign(static_cast<std::size_t>(std::max(numClasses, 0)), 0);
    hiddenClasses_ = 0;
    tableHidden_.clear();
}

int PointVisibility::size() const
{
    if (!mask_)
        return 0;
    if (numPoints_ >= 0)
        return numPoints_;
    return classOf_ ? classOf_->getNum() : mask_->getNum();
}

void PointVisibility::wholeMask()
{
    const int n = size(), had = mask_->getNum();
    if (had >= n)
        return;
    // Grown without a notification of its own: the edit's close notifies
    // once for all.
    const SbBool notifying = mask_->enableNotify(FALSE);
    mask_->setNum(n);
    mask_->enableNotify(notifying);
    // setNum may have moved the array, so a pointer from an earlier edit is replaced. Growing from
    // 0 to 5 entries fills 0 to 4 with TRUE.
    values_ = mask_->startEditing();
    std::fill(values_ + had, values_ + n, TRUE);
}

SbBool* PointVisibility::edit()
{
    if (!values_ && mask_)
        values_ = mask_->startEditing();
    return values_;
}

void PointVisibility::close()
{
    if (!values_)
        return;
    values_ = nullptr;
    mask_->finishEditing();
}

void PointVisibility::put(int k, bool shown)
{
    const SbBool want = shown ? TRUE : FALSE;
    if (k >= mask_->getNum()) {
        if (shown)
            return;  // past the mask's end: shown already
        wholeMask();
    }
    // Only a real change opens the edit, so steps that hide nothing cost no
    // notification.
    if (mask_->getValues(0)[k] != want)
        edit()[k] = want;
}

void PointVisibility::setClassHidden(int cls, bool hidden)
{
    // Leaving when the class is already in the wanted state also keeps hiddenClasses_ an exact
    // count.
    if (cls < 0 || static_cast<std::size_t>(cls) >= classHidden_.size() || bool(classHidden_[cls]) == hidden)
        return;
    classHidden_[cls] = hidden;
    hiddenClasses_ += hidden ? 1 : -1;
    if (!classOf_)
        return;
    // Even a class with no point yet: a stroke may label points into it.
    if (hidden)
        wholeMask();
    const int32_t* c = classOf_->getValues(0);
    const int n = size();
    for (int k = 0; k < n; ++k)
        if (c[k] == cls)
            put(k, !hidden && !tableHides(k));
    close();
}

void PointVisibility::showAllClasses()
{
    for (std::size_t cls = 0; cls < classHidden_.size(); ++cls)
        if (classHidden_[cls])
            setClassHidden(static_cast<int>(cls), false);
}

// Leaves the edit open, so that a caller can set many points and then call close once.
void PointVisibility::setTableShown(int k, bool shown)
{
    if (k < 0 || k >= size())
        return;
    if (!shown && tableHidden_.empty()) {
        tableHidden_.assign(static_cast<std::size_t>(size()), false);
        wholeMask();
    }
    if (static_cast<std::size_t>(k) < tableHidden_.size())
        tableHidden_[k] = !shown;
    put(k, shown && !(classOf_ && classHidden(classOf_->getValues(0)[k])));
}

void PointVisibility::showAllTable()
{
    // Cleared first: the class is then the only reason left to hide a point, so the loop need not
    // ask tableHides.
    tableHidden_.clear();
    const int n = size();
    const int32_t* c = classOf_ ? classOf_->getValues(0) : nullptr;
    for (int k = 0; k < n; ++k)
        put(k, !(c && classHidden(c[k])));
    close();
}

void PointVisibility::classChanged(int k, int cls)
{
    if (k < 0 || k >= size())
        return;
    // Uses the class passed in, not classOf_, and leaves the edit open for the caller to close.
    put(k, !classHidden(cls) && !tableHides(k));
}
