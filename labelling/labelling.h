// The labelling of the open scan, and the one place that writes it: the
// class index of every shown point (the point set's own array, written in
// place), the grid map of the shown points, the points per class, the undo
// history, and the rules that refuse a label. Views (the point set, the
// status line, the autosave, the label list) listen to its notices and never
// write it themselves.
//
// Writes come in steps: a step opens at the first label() and closes at
// closeStep(); listeners hear of its changed positions once, when it closes.
// A stroke (the unit of undo) holds the steps between two startStroke()s.
#pragma once

#include "base/DirtySpans.h"
#include "labelling/labelcounts.h"
#include "labelling/seg_hist.h"
#include "labelling/shownmap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class LabellingListener {
public:
    virtual ~LabellingListener() = default;
    // A step is about to make its first write; it lasts until closeStep().
    virtual void stepOpened() {}
    // A point took a class other than its own: once per step, undo or
    // judging again, as soon as it happens.
    virtual void classChanged() {}
    // The classes at the positions of spans were written (some may hold the
    // class they had): a step closed, a stroke was undone or judged again,
    // or every class was replaced.
    virtual void classesWritten(const DirtySpans& spans) { (void)spans; }
    // An undo, or a judging again that changed labels, is over.
    virtual void strokeDone() {}
};

// A listener that only hears of steps opening, calling opened().
struct StepHook : LabellingListener {
    std::function<void()> opened;
    void stepOpened() override
    {
        if (opened)
            opened();
    }
};

class Labelling {
public:
    // Whether point idx lies within the plane's tolerance.
    using PlaneTest = std::function<bool(int idx)>;

    Labelling() = default;
    ~Labelling();
    Labelling(const Labelling&) = delete;
    Labelling& operator=(const Labelling&) = delete;

    // classOf: the class index of each of the n shown points, whose grid
    // positions map gives. The array stays the caller's and is written in
    // place until detach(). Counts every class afresh.
    void attach(int32_t* classOf, int n, int numClasses, std::shared_ptr<const ShownMap> map);
    void detach();

    int size() const { return n_; }
    int numClasses() const { return numClasses_; }
    const int32_t* classes() const { return classOf_; }
    const ShownMap& map() const { return *map_; }
    const std::shared_ptr<const ShownMap>& sharedMap() const { return map_; }
    const LabelCounts& counts() const { return counts_; }
    seg_hist& history() { return hist_; }
    const seg_hist& history() const { return hist_; }

    // The refusal rules. A protected class is never labelled over.
    void setProtected(int cls, bool on);
    bool isProtected(int cls) const
    {
        return cls >= 0 && static_cast<std::size_t>(cls) < protected_.size() && protected_[cls];
    }
    // shown: for each of the first n points, non-zero while it shows; a
    // hidden point is never labelled. Null: every point shows.
    void setShownMask(const int* shown, int n)
    {
        shown_ = shown;
        numShown_ = shown ? n : 0;
    }
    // While set, a point outside the plane keeps its class but is recorded,
    // so that judging the stroke again with another plane can label it.
    void setPlaneTest(PlaneTest test) { plane_ = std::move(test); }
    bool hasPlaneTest() const { return static_cast<bool>(plane_); }

    // The class the person labels with now (the label list's choice).
    void setCurrentClass(int cls) { current_ = cls; }
    int currentClass() const { return current_; }

    // The tool current now: a stroke it labels without having opened one is
    // opened for it.
    void setTool(void* tool) { tool_ = tool; }
    void* tool() const { return tool_; }
    // Opens a stroke for tool (closing the step).
    void startStroke(void* tool);
    // The tool is gone; its strokes no longer pass for any tool's (a later
    // tool may get its address).
    void forgetTool(void* tool);

    // The write entry: gives point idx class cls, unless a rule refuses.
    // Out of range, protected or hidden: nothing is changed or recorded.
    // Outside the plane: recorded only. True when the class was written.
    bool label(int idx, int cls);
    bool label(int idx) { return label(idx, current_); }
    // Ends the step: listeners hear of what it wrote.
    void closeStep();
    bool stepOpen() const { return open_; }

    // Takes the newest stroke back: its records, last first, give their
    // points their old classes, whatever the rules say now. Returns the
    // stroke, taken out of the history (empty when there was none).
    seg undo();
    // Judges the newest stroke again when tool opened it: a point valid()
    // accepts takes the stroke's class, any other its class from before the
    // stroke. The history keeps the same strokes (an empty one is added when
    // there was none). True when a label changed.
    bool rejudgeNewest(void* tool, const PlaneTest& valid);
    // Every class replaced at once (labels restored from elsewhere): fill
    // writes the n classes, the counts start anew.
    void replaceAll(const std::function<void(int32_t* classOf, int n)>& fill);

    void addListener(LabellingListener* l) { listeners_.push_back(l); }
    void removeListener(LabellingListener* l);

private:
    void openStep();
    void noteChanged();
    void written();
    template <class F> void notify(F f)
    {
        for (LabellingListener* l : listeners_)
            f(l);
    }

    int32_t* classOf_ = nullptr;
    int n_ = 0;
    int numClasses_ = 0;
    std::shared_ptr<const ShownMap> map_ = std::make_shared<const ShownMap>();
    LabelCounts counts_;
    seg_hist hist_;
    std::vector<char> protected_;
    const int* shown_ = nullptr;
    int numShown_ = 0;
    PlaneTest plane_;
    int current_ = -1;
    void* tool_ = nullptr;
    bool open_ = false;
    bool stepChanged_ = false;  // the open step changed a label
    DirtySpans spans_;          // written since listeners last heard
    std::vector<LabellingListener*> listeners_;
};

inline bool Labelling::label(int idx, int cls)
{
    if (idx < 0 || idx >= n_)
        return false;
    if (!open_)
        openStep();
    const int32_t old = classOf_[idx];
    if (cls < 0 || cls >= numClasses_ || isProtected(old))
        return false;
    if (shown_ && idx < numShown_ && !shown_[idx])
        return false;
    // A Ctrl+Z in the middle of a stroke may have emptied the history.
    seg& stroke = hist_.newest(tool_);
    const bool write = !plane_ || plane_(idx);
    if (write) {
        spans_.add(idx);
        if (cls != old) {
            counts_.move(old, cls);
            hist_.touch(stroke);
            if (!stepChanged_)
                noteChanged();
        }
        classOf_[idx] = cls;
    }
    // Recorded even when the plane refused it, so that another plane can
    // judge it again.
    stroke.pts.add(idx, cls, old);
    return write;
}
