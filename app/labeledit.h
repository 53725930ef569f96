// The one edit of the point set's class field that a labelling step writes
// through. Opened at the step's first point and closed when the step is
// over, so that a step labelling a million points costs one field
// notification (one redraw request) instead of a million.
#pragma once

#include <cstdint>
#include <functional>

class SoIndexedNew;

class LabelEdit {
public:
    LabelEdit() = default;
    ~LabelEdit() { close(); }
    LabelEdit(const LabelEdit&) = delete;
    LabelEdit& operator=(const LabelEdit&) = delete;

    // The point set written from now on; an open edit of the previous one is
    // closed first.
    void setPoints(SoIndexedNew* points);

    // The class of every point, writable; opens the edit when none is open.
    // Called with an edit open, it returns the same values at no cost.
    int32_t* open() { return values_ ? values_ : openEdit(); }
    bool isOpen() const { return values_ != nullptr; }
    // Ends the edit: the field notifies once for all that was written.
    void close();

    // Called once each time an edit opens (the window closes it again when
    // the event loop is free, in case a tool never says its step is over).
    std::function<void()> onOpen;
    // Called each time an edit closes (what else the step wrote is shown
    // with it).
    std::function<void()> onClose;

private:
    int32_t* openEdit();

    SoIndexedNew* points_ = nullptr;
    int32_t* values_ = nullptr;
};
