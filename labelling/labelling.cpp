#include "labelling/labelling.h"

#include <algorithm>
#include <utility>

Labelling::~Labelling()
{
    // Listeners may already be gone; nothing is told.
    listeners_.clear();
    detach();
}

void Labelling::attach(int32_t* classOf, int n, int numClasses, std::shared_ptr<const ShownMap> map)
{
    detach();
    classOf_ = classOf;
    n_ = classOf ? std::max(n, 0) : 0;
    numClasses_ = std::max(numClasses, 0);
    map_ = map ? std::move(map) : std::make_shared<const ShownMap>();
    protected_.resize(static_cast<std::size_t>(numClasses_), 0);
    counts_.reset(classOf_, n_, numClasses_);
    // Past this many marks a step has touched so much that the whole array
    // is cheaper to name than its spans.
    spans_.setLimit(n_ / 8 + 1);
}

void Labelling::detach()
{
    closeStep();
    classOf_ = nullptr;
    n_ = 0;
    shown_ = nullptr;
    numShown_ = 0;
    spans_.clear();
}

void Labelling::setProtected(int cls, bool on)
{
    if (cls < 0)
        return;
    if (static_cast<std::size_t>(cls) >= protected_.size())
        protected_.resize(static_cast<std::size_t>(cls) + 1, 0);
    protected_[static_cast<std::size_t>(cls)] = on;
}

void Labelling::startStroke(void* tool)
{
    closeStep();
    hist_.new_seg(tool);
}

void Labelling::forgetTool(void* tool)
{
    for (seg& s : hist_.segs)
        if (s.sel == tool)
            s.sel = nullptr;
}

void Labelling::removeListener(LabellingListener* l)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void Labelling::openStep()
{
    open_ = true;
    stepChanged_ = false;
    notify([](LabellingListener* l) { l->stepOpened(); });
}

void Labelling::noteChanged()
{
    stepChanged_ = true;
    notify([](LabellingListener* l) { l->classChanged(); });
}

void Labelling::written()
{
    if (spans_.empty())
        return;
    notify([this](LabellingListener* l) { l->classesWritten(spans_); });
    spans_.clear();
}

void Labelling::closeStep()
{
    if (!open_)
        return;
    open_ = false;
    stepChanged_ = false;
    written();
}

seg Labelling::undo()
{
    closeStep();
    seg s = hist_.undo();
    if (s.pts.empty() || !classOf_)
        return s;
    // Last record first, so a point labelled twice ends with its class from
    // before the stroke.
    const int n = n_;
    s.pts.forEachReverse([&](const pt_id& p) {
        if (p.idx >= 0 && p.idx < n) {
            spans_.add(p.idx);
            counts_.write(classOf_, p.idx, p.old_type);
        }
    });
    written();
    if (s.changed)
        notify([](LabellingListener* l) { l->classChanged(); });
    notify([](LabellingListener* l) { l->strokeDone(); });
    return s;
}

bool Labelling::rejudgeNewest(void* tool, const PlaneTest& valid)
{
    closeStep();
    seg s = hist_.undo();
    bool changed = false;
    if (s.sel && s.sel == tool && valid && classOf_) {
        const int n = n_;
        const auto inRange = [n](int idx) { return idx >= 0 && idx < n; };
        std::vector<char> accepted(s.pts.size(), 0);
        for (std::size_t i = 0; i < s.pts.size(); ++i) {
            const int idx = s.pts[i].idx;
            accepted[i] = inRange(idx) && valid(idx);
        }
        // Every record of a point gets the same verdict. A refused point goes
        // back to the class it had before the stroke, its first record's old
        // class (later records may hold the stroke's own class); an accepted
        // one takes the class of its last record.
        std::vector<int32_t> before(s.pts.size());
        for (std::size_t i = 0; i < s.pts.size(); ++i)
            before[i] = inRange(s.pts[i].idx) ? classOf_[s.pts[i].idx] : 0;
        for (std::size_t i = s.pts.size(); i-- > 0;)
            if (!accepted[i] && inRange(s.pts[i].idx)) {
                spans_.add(s.pts[i].idx);
                counts_.write(classOf_, s.pts[i].idx, s.pts[i].old_type);
            }
        for (std::size_t i = 0; i < s.pts.size(); ++i)
            if (accepted[i]) {
                spans_.add(s.pts[i].idx);
                counts_.write(classOf_, s.pts[i].idx, s.pts[i].type);
            }
        // Judging again may write a point more than once; the result counts.
        for (std::size_t i = 0; i < s.pts.size() && !changed; ++i)
            changed = inRange(s.pts[i].idx) && classOf_[s.pts[i].idx] != before[i];
        written();
    }
    hist_.push_seg(std::move(s));
    if (changed) {
        hist_.restamp();
        notify([](LabellingListener* l) { l->classChanged(); });
        notify([](LabellingListener* l) { l->strokeDone(); });
    }
    return changed;
}

void Labelling::replaceAll(const std::function<void(int32_t* classOf, int n)>& fill)
{
    closeStep();
    if (!classOf_)
        return;
    fill(classOf_, n_);
    counts_.reset(classOf_, n_, numClasses_);
    spans_.addAll();
    written();
}
