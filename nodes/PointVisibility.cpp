#include "nodes/PointVisibility.h"

#include <Inventor/fields/SoMFBool.h>
#include <Inventor/fields/SoMFInt32.h>

#include <algorithm>

void PointVisibility::attach(SoMFBool* mask, const SoMFInt32* classOf, int numClasses)
{
    close();
    mask_ = mask;
    classOf_ = classOf;
    classHidden_.assign(static_cast<std::size_t>(std::max(numClasses, 0)), 0);
    hiddenClasses_ = 0;
    tableHidden_.clear();
}

int PointVisibility::size() const
{
    if (!mask_)
        return 0;
    return classOf_ ? std::min(mask_->getNum(), classOf_->getNum()) : mask_->getNum();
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
    // Only a real change opens the edit, so steps that hide nothing cost no
    // notification.
    if (mask_->getValues(0)[k] != want)
        edit()[k] = want;
}

void PointVisibility::setClassHidden(int cls, bool hidden)
{
    if (cls < 0 || static_cast<std::size_t>(cls) >= classHidden_.size() || bool(classHidden_[cls]) == hidden)
        return;
    classHidden_[cls] = hidden;
    hiddenClasses_ += hidden ? 1 : -1;
    if (!classOf_)
        return;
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

void PointVisibility::setTableShown(int k, bool shown)
{
    if (k < 0 || k >= size())
        return;
    if (!shown && tableHidden_.empty())
        tableHidden_.assign(static_cast<std::size_t>(size()), false);
    if (static_cast<std::size_t>(k) < tableHidden_.size())
        tableHidden_[k] = !shown;
    put(k, shown && !(classOf_ && classHidden(classOf_->getValues(0)[k])));
}

void PointVisibility::showAllTable()
{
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
    put(k, !classHidden(cls) && !tableHides(k));
}
