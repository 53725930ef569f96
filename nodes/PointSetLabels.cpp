/*
 * Ties a labelling to the point set that draws it: the labelling borrows the drawn mask when a
 * step opens, and written classes come back as mask changes, marked colours and a field
 * notification.
 */
#include "nodes/PointSetLabels.h"

#include "nodes/PointVisibility.h"
#include "nodes/SoIndexedNew.h"

#include <type_traits>

static_assert(std::is_same<SbBool, int>::value, "the labelling reads the drawn mask as int");

PointSetLabels::PointSetLabels(Labelling& labelling, SoIndexedNew* points, PointVisibility* visibility)
    : labelling_(labelling), points_(points), visibility_(visibility)
{
    points_->ref();
    labelling_.addListener(this);
}

PointSetLabels::~PointSetLabels()
{
    labelling_.removeListener(this);
    // The labelling must let go of the mask before unref, which may free the node that owns the
    // array.
    labelling_.setShownMask(nullptr, 0);
    points_->unref();
}

void PointSetLabels::stepOpened()
{
    // The mask as it stands: whoever hides points writes it through its field.
    labelling_.setShownMask(points_->visIndex.getValues(0), points_->visIndex.getNum());
}

void PointSetLabels::classesWritten(const DirtySpans& spans)
{
    const int n = labelling_.size();
    if (visibility_ && visibility_->anyClassHidden()) {
        const int32_t* classOf = labelling_.classes();
        for (const DirtySpans::Span& s : spans.spans(n, 0))
            for (int k = s.begin; k < s.end; ++k)
                visibility_->classChanged(k, classOf[k]);
    }
    // Only the named colours are sent to the GL again.
    points_->markMaterialChanged(spans);
    // Nothing is written between these two calls; finishEditing sends the notification, after the
    // spans are marked.
    points_->materialIndex.startEditing();
    points_->materialIndex.finishEditing();
    if (visibility_)
        visibility_->close();
}
