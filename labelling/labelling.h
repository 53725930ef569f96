// The labelling of the open scan, and the one place that writes it: the
// class index of every shown point (the point set's own array, written in
// place), the grid map of the shown points, the points per class, the undo
// history, and the rules that refuse a label. Views (the point set, the
// status line, the autosave, the label list) listen to its notices and never
// write it themselves.
//
// Writes come in steps: a step opens at the first label() and closes at
// closeStep(); listeners hear of its changed positions once, when it closes.
// A stroke (the unit of undo) holds the steps between two startStroke()s;
// an undo or a redo between them ends it too.
// An undone stroke can be redone, through the rules as they stand then,
// until a new stroke records a point.
#pragma once

#include "base/DirtySpans.h"
#include "labelling/labelcounts.h"
#include "labelling/seg_hist.h"
#include "labelling/shownmap.h"

#include <cstddef>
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
    // An undo, a redo, or a judging again that changed labels, is over.
    virtual void strokeDone() {}
    // The oldest strokes went from the history: over the byte cap (overCap)
    // or past a smaller depth.
    virtual void historyTrimmed(std::size_t strokes, bool overCap)
    {
        (void)strokes;
        (void)overCap;
    }
};

// What an undo or a redo did.
struct StrokeOutcome {
    bool done = false;     // there was a stroke to take back or to apply again
    long long points = 0;  // the stroke's points (each once, however often it was recorded)
    long long refused = 0; // of them, those the rules refuse now (redo: protected or hidden)
    std::size_t more = 0;  // strokes left to undo (after an undo) or to redo (after a redo)
    bool older = false;    // nothing to undo, but older strokes went past the undo depth
    long long outside = 0; // redo: of its points, those recorded but not labelled, outside the plane now
};

// A listener made of functions: each notice calls its function, if set.
struct LabellingHooks : LabellingListener {
    std::function<void()> opened;
    std::function<void(const DirtySpans& spans)> written;
    void stepOpened() override
    {
        if (opened)
            opened();
    }
    void classesWritten(const DirtySpans& spans) override
    {
        if (written)
            written(spans);
    }
};

class Labelling {
public:
    // Whether point idx lies within the plane's tolerance.
    using PlaneTest = std::function<bool(int idx)>;
    // What the undo records may hold in all, undone strokes included.
    static constexpr std::size_t kHistoryCap = std::size_t(1) << 30;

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
    // Opens a stroke for tool (closing the step). A newest stroke that
    // recorded nothing (a click beside the points) is taken over instead.
    void startStroke(void* tool);
    // The tool is gone; its strokes no longer pass for any tool's (a later
    // tool may get its address).
    void forgetTool(void* tool);

    // The write entry: gives point idx class cls, unless a rule refuses.
    // Out of range, protected or hidden: nothing is changed or recorded.
    // Outside the plane: recorded only. True when the class was written.
    bool label(int idx, int cls);
    // Whether a rule refuses class cls to point idx (in range), of class old.
    bool refuses(int idx, int cls, int32_t old) const
    {
        return cls < 0 || cls >= numClasses_ || isProtected(old) || (shown_ && idx < numShown_ && !shown_[idx]);
    }
    bool label(int idx) { return label(idx, current_); }
    // The same as label(idx[k], cls) for k = 0, 1, ... count - 1 in turn
    // (classes, records in that order, counts, spans, notices). A big batch
    // whose points rise (a lasso's, in position order) is written by all the
    // cores. How many classes were written.
    long long labelMany(const int32_t* idx, std::size_t count, int cls);
    long long labelMany(const int32_t* idx, std::size_t count) { return labelMany(idx, count, current_); }
    // Batches below this many points go through label() one by one (faster
    // for them), on at most this many threads.
    static constexpr std::size_t kManyFrom = 16384;
    void setManyFrom(std::size_t points) { manyFrom_ = points; }
    void setThreads(int threads) { threads_ = threads; }
    // Ends the step: listeners hear of what it wrote.
    void closeStep();
    bool stepOpen() const { return open_; }

    // Takes the newest stroke that recorded a point back: its records, last
    // first, give their points their old classes, whatever the rules say
    // now. The stroke waits to be redone.
    StrokeOutcome undo();
    // Applies the last undone stroke again: each record, in order, through
    // label() with the rules as they are now (a class protected since, a
    // point hidden since, is refused). The stroke is the newest again.
    StrokeOutcome redo();
    // Strokes that can be undone, and redone.
    std::size_t undoSteps() const;
    std::size_t redoSteps() const { return hist_.undone.size(); }
    // How many strokes can be undone (at least one); fewer drops the oldest
    // at once.
    void setUndoDepth(std::size_t strokes);
    std::size_t undoDepth() const { return hist_.depth(); }
    // Bytes the undo records may hold; over it, the oldest strokes go when a
    // step closes.
    void setHistoryCap(std::size_t bytes);
    std::size_t historyCap() const { return cap_; }
    // Judges the newest stroke again when tool opened it: a point valid()
    // accepts takes the stroke's class, any other its class from before the
    // stroke. The history keeps the same strokes (an empty one is added when
    // there was none). True when a label changed.
    bool rejudgeNewest(void* tool, const PlaneTest& valid);
    // Every class replaced at once (labels restored from elsewhere): fill
    // writes the n classes, the counts start anew.
    void replaceAll(const std::function<void(int32_t* classOf, int n)>& fill);

    void addListener(LabellingListener* l) { listeners_.push_back(l); }
    // Positions written and not yet told to the listeners (the step is open).
    const DirtySpans& unannounced() const { return spans_; }
    void removeListener(LabellingListener* l);

private:
    // A newest stroke that recorded nothing is taken over by tool; otherwise
    // a new one opens.
    void openStroke(void* tool);
    void openStep();
    void noteChanged();
    void written();
    void trimHistory();
    // The distinct points among those each(f) hands f.
    template <class Each> long long distinct(Each each);
    // Marks for counting distinct points: markNew() is true for a point's
    // first mark; clearMarks() clears them after seen marks, through each
    // when they were few.
    void sizeMarks();
    bool markNew(int idx)
    {
        std::uint64_t& w = marks_[static_cast<std::size_t>(idx) >> 6];
        const std::uint64_t bit = std::uint64_t(1) << (idx & 63);
        const bool fresh = (w & bit) == 0;
        w |= bit;
        return fresh;
    }
    template <class Each> void clearMarks(std::size_t seen, Each each);
    // label() for each of the points in turn.
    long long labelEach(const int32_t* idx, std::size_t count, int cls);
    int threadsForMany(std::size_t count) const;
    // The undo's reverse pass over a big stroke on all the cores, when its
    // points rise (none repeats: any order of writes gives the same
    // classes); counts them too. Whether it wrote.
    bool undoAtOnce(seg& s);
    // The stroke's distinct points, counted once and kept with it.
    long long pointsOf(seg& s);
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
    bool afresh_ = false;       // the next record opens a stroke (an undo or a redo came between)
    bool stepChanged_ = false;  // the open step changed a label
    DirtySpans spans_;          // written since listeners last heard
    std::size_t cap_ = kHistoryCap;
    std::vector<std::uint64_t> marks_;  // one bit per point, all clear between uses
    std::size_t manyFrom_ = kManyFrom;
    int threads_ = 0;  // 0: the machine's
    std::vector<LabellingListener*> listeners_;
};

inline bool Labelling::label(int idx, int cls)
{
    if (idx < 0 || idx >= n_)
        return false;
    if (!open_)
        openStep();
    const int32_t old = classOf_[idx];
    if (refuses(idx, cls, old))
        return false;
    // After an undo or a redo in the middle of a stroke, the rest of it is a
    // stroke of its own, not the tail of the one now newest.
    if (afresh_) {
        afresh_ = false;
        openStroke(tool_);
    }
    seg& stroke = hist_.newest(tool_);
    const bool write = !plane_ || plane_(idx);
    // A new stroke's first record: what was undone can no longer be redone.
    if (stroke.pts.empty() && !hist_.undone.empty())
        hist_.undone.clear();
    if (write) {
        spans_.add(idx);
        if (cls != old) {
            counts_.move(old, cls);
            // Every step that changes a label names new labels: a save
            // between two steps of a stroke must not pass for the later one.
            if (!stepChanged_) {
                hist_.restamp();
                noteChanged();
            }
        }
        classOf_[idx] = cls;
    } else {
        stroke.partial = true;
    }
    // Recorded even when the plane refused it, so that another plane can
    // judge it again.
    stroke.pts.add(idx, cls, old);
    stroke.points = -1;
    return write;
}
