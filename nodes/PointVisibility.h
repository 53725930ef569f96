// Who hides which shown point: the comparison table point by point, the
// label list class by class. The point set's visIndex stays the one mask
// that is drawn and that labelling reads; this keeps every entry equal to
// "neither its class nor the table hides it". Writes to the mask go through
// one field edit, closed by close(), so a step costs one notification.
// While nothing is hidden the mask may be shorter than the points (empty:
// every point shown, a scan's points cost no entry each); the first hide
// gives it an entry for every point, at once and outside any stroke, so that
// a stroke's reads of the mask never see it move.
#pragma once

#include <Inventor/SbBasic.h>

#include <cstdint>
#include <vector>

class SoMFBool;
class SoMFInt32;

class PointVisibility {
public:
    PointVisibility() = default;
    ~PointVisibility() { close(); }
    PointVisibility(const PointVisibility&) = delete;
    PointVisibility& operator=(const PointVisibility&) = delete;

    // mask: the drawn mask; classOf: every point's class index (none: only
    // the table hides). numPoints: the points the mask governs (-1: as many
    // as classOf has, or as the mask has without it). Nothing is hidden
    // afterwards by either.
    void attach(SoMFBool* mask, const SoMFInt32* classOf, int numClasses, int numPoints = -1);

    bool classHidden(int cls) const
    {
        return cls >= 0 && static_cast<std::size_t>(cls) < classHidden_.size() && classHidden_[cls];
    }
    bool anyClassHidden() const { return hiddenClasses_ > 0; }
    // Hides or shows every point of class cls (a point the table hides stays
    // hidden).
    void setClassHidden(int cls, bool hidden);
    void showAllClasses();

    bool tableHides(int k) const
    {
        return k >= 0 && static_cast<std::size_t>(k) < tableHidden_.size() && tableHidden_[k];
    }
    // The table's verdict on point k (a point its class hides stays hidden).
    void setTableShown(int k, bool shown);
    void showAllTable();

    // Point k now has class cls (labelled, undone): its mask follows.
    void classChanged(int k, int cls);

    // Ends the open edit of the mask: it notifies once for all written.
    void close();

private:
    SbBool* edit();
    void put(int k, bool shown);
    int size() const;
    // An entry in the mask for every point, the new ones shown.
    void wholeMask();

    SoMFBool* mask_ = nullptr;
    const SoMFInt32* classOf_ = nullptr;
    int numPoints_ = -1;
    std::vector<char> classHidden_;
    int hiddenClasses_ = 0;
    std::vector<bool> tableHidden_;  // empty until the table hides a point
    SbBool* values_ = nullptr;       // the open edit
};
