// Whether the labels on screen differ from the last ones saved or loaded,
// and the moments others need to know about: labels changed, a stroke
// ended, the labels were saved, unsaved work was discarded on close.
//
// It hears of writes from the labelling (noteWrite() may be called as often
// as one likes: it only sets a flag); the signals follow once per burst,
// when the event loop is free again or when the stroke ends, whichever
// comes first.
#pragma once

#include "labelling/labelling.h"

#include <QObject>
#include <cstdint>

class EditState : public QObject, public LabellingListener {
    Q_OBJECT

public:
    // hist names the labels as they stand (its stamp); it must outlive this.
    explicit EditState(const seg_hist* hist, QObject* parent = nullptr);

    bool unsaved() const { return unsaved_; }

    // Labels were written by a stroke, an undo or a re-judged stroke. Inline:
    // a lasso calls it for every point it changes.
    void noteWrite()
    {
        inStroke_ = true;
        if (!pending_)
            schedule();
    }
    // A stroke or an undo step is over; also flushes what noteWrite() held back.
    void endStroke();
    // The labels on screen are now those of the files just read.
    void loaded();
    // Labels came from outside the strokes (a restored autosave): unsaved
    // until the next save.
    void replaced();
    // "Save labels" wrote every label.
    void markSaved();
    // The window closes without saving; nothing is written after this.
    void markDiscarded();

    // Sends what noteWrite() held back now.
    void flush();

    // LabellingListener
    void classChanged() override { noteWrite(); }
    void strokeDone() override { endStroke(); }

signals:
    void unsavedChanged(bool unsaved);
    // Labels changed since the last signal; once per burst of writes.
    void labelsChanged();
    // A stroke or undo step that changed labels is over.
    void strokeEnded();
    void saved();
    void discarded();

private:
    void schedule();
    void update();

    const seg_hist* hist_;
    std::uint64_t savedStamp_ = 0;
    bool outside_ = false;     // changed other than by strokes since the save
    bool unsaved_ = false;
    bool pending_ = false;     // writes not signalled yet
    bool inStroke_ = false;    // writes since the last strokeEnded
};
