/*
 * Opens the class field for writing on demand and notifies once at the close.
 */
#include "app/labeledit.h"

#include "nodes/SoIndexedNew.h"

void LabelEdit::setPoints(SoIndexedNew* points)
{
    close();
    points_ = points;
}

int32_t* LabelEdit::openEdit()
{
    if (!points_)
        return nullptr;
    values_ = points_->materialIndex.startEditing();
    if (onOpen)
        onOpen();
    return values_;
}

void LabelEdit::close()
{
    if (!values_)
        return;
    // Cleared first, so a close() called from the notification or onClose returns at once.
    values_ = nullptr;
    points_->materialIndex.finishEditing();
    if (onClose)
        onClose();
}
