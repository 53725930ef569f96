/*
 * Tells whether labels are unsaved by comparing the history's stamp with the one kept at the last
 * load or save; a change made outside the history counts as unsaved until then.
 */
#include "app/editstate.h"

#include "labelling/seg_hist.h"

#include <QTimer>

EditState::EditState(const seg_hist* hist, QObject* parent) : QObject(parent), hist_(hist)
{
    savedStamp_ = hist_->stamp();
}

void EditState::schedule()
{
    // Several calls before the event loop runs give one labelsChanged: the first flush clears the
    // flag, later timers find nothing.
    pending_ = true;
    QTimer::singleShot(0, this, &EditState::flush);
}

void EditState::flush()
{
    if (!pending_)
        return;
    pending_ = false;
    update();
    emit labelsChanged();
}

void EditState::endStroke()
{
    // Flushing first lets listeners hear labelsChanged before strokeEnded.
    flush();
    if (!inStroke_)
        return;
    inStroke_ = false;
    emit strokeEnded();
}

void EditState::loaded()
{
    pending_ = false;
    inStroke_ = false;
    outside_ = false;
    savedStamp_ = hist_->stamp();
    update();
}

void EditState::replaced()
{
    outside_ = true;
    update();
    emit labelsChanged();
}

void EditState::markSaved()
{
    flush();
    outside_ = false;
    savedStamp_ = hist_->stamp();
    update();
    emit saved();
}

void EditState::markDiscarded()
{
    emit discarded();
}

void EditState::update()
{
    const bool now = outside_ || hist_->stamp() != savedStamp_;
    if (now == unsaved_)
        return;
    unsaved_ = now;
    emit unsavedChanged(unsaved_);
}
