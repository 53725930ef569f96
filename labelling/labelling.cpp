#include "labelling/labelling.h"

#include "base/parallel.h"

#include <algorithm>
#include <memory>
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
    afresh_ = false;
    openStroke(tool);
}

void Labelling::openStroke(void* tool)
{
    // A stroke that recorded nothing is no step of its own: ten clicks beside
    // the points must not push real strokes out of the history.
    if (!hist_.segs.empty() && hist_.segs.back().pts.empty())
        hist_.segs.back().sel = tool;
    else
        hist_.new_seg(tool);
}

std::size_t Labelling::undoSteps() const
{
    std::size_t n = 0;
    for (const seg& s : hist_.segs)
        n += !s.pts.empty();
    return n;
}

void Labelling::setUndoDepth(std::size_t strokes)
{
    hist_.setDepth(strokes);
    std::size_t dropped = 0;
    while (hist_.segs.size() > hist_.depth()) {
        dropped += !hist_.segs.front().pts.empty();
        hist_.dropOldest();
    }
    if (dropped)
        notify([dropped](LabellingListener* l) { l->historyTrimmed(dropped, false); });
}

void Labelling::setHistoryCap(std::size_t bytes)
{
    cap_ = bytes;
    trimHistory();
}

void Labelling::trimHistory()
{
    if (hist_.bytes() <= cap_)
        return;
    const std::size_t dropped = hist_.trimToBytes(cap_);
    if (dropped)
        notify([dropped](LabellingListener* l) { l->historyTrimmed(dropped, true); });
}

void Labelling::sizeMarks()
{
    const std::size_t words = (static_cast<std::size_t>(n_) + 63) / 64;
    if (marks_.size() < words)
        marks_.assign(words, 0);
}

template <class Each> void Labelling::clearMarks(std::size_t seen, Each each)
{
    // Word by word where the points were few.
    if (seen > (static_cast<std::size_t>(n_) + 63) / 64)
        std::fill(marks_.begin(), marks_.end(), 0);
    else
        each([&](int idx) {
            if (idx >= 0 && idx < n_)
                marks_[static_cast<std::size_t>(idx) >> 6] = 0;
        });
}

template <class Each> long long Labelling::distinct(Each each)
{
    sizeMarks();
    long long n = 0;
    std::size_t seen = 0;
    each([&](int idx) {
        if (idx < 0 || idx >= n_)
            return;
        ++seen;
        n += markNew(idx);
    });
    clearMarks(seen, each);
    return n;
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
    trimHistory();
}

StrokeOutcome Labelling::undo()
{
    closeStep();
    StrokeOutcome out;
    // Strokes that recorded nothing did nothing to take back.
    while (!hist_.segs.empty() && hist_.segs.back().pts.empty())
        hist_.segs.pop_back();
    if (hist_.segs.empty() || !classOf_) {
        out.older = hist_.letGo() > 0;
        return out;
    }
    seg s = hist_.undo();
    afresh_ = true;
    out.done = true;
    // So many marks would name every point anyway: named so at once.
    if (static_cast<int64_t>(s.pts.size()) > spans_.limit())
        spans_.addAll();
    // Last record first, so a point labelled twice ends with its class from
    // before the stroke. A stroke not counted yet is counted in the same
    // pass: a walk of its own over millions of records took a third of the
    // undo's time.
    const int n = n_;
    const bool atOnce = undoAtOnce(s);
    const bool count = s.points < 0;
    if (count)
        sizeMarks();
    long long points = 0;
    std::size_t seen = 0;
    if (!atOnce)
        s.pts.forEachReverse([&](const pt_id& p) {
            if (p.idx >= 0 && p.idx < n) {
                spans_.add(p.idx);
                counts_.write(classOf_, p.idx, p.old_type);
                if (count) {
                    ++seen;
                    points += markNew(p.idx);
                }
            }
        });
    if (count) {
        clearMarks(seen, [&s](auto f) { s.pts.forEach([&f](const pt_id& p) { f(p.idx); }); });
        s.points = points;
    }
    out.points = s.points;
    const bool changed = s.changed;
    hist_.undone.push_back(std::move(s));
    out.more = undoSteps();
    written();
    if (changed)
        notify([](LabellingListener* l) { l->classChanged(); });
    notify([](LabellingListener* l) { l->strokeDone(); });
    return out;
}

long long Labelling::pointsOf(seg& s)
{
    if (s.points < 0)
        s.points = distinct([&s](auto f) { s.pts.forEach([&f](const pt_id& p) { f(p.idx); }); });
    return s.points;
}

StrokeOutcome Labelling::redo()
{
    closeStep();
    StrokeOutcome out;
    if (hist_.undone.empty() || !classOf_)
        return out;
    seg s = std::move(hist_.undone.back());
    hist_.undone.pop_back();
    // Set aside while the stroke is applied: its first record would clear them.
    std::deque<seg> rest;
    std::swap(rest, hist_.undone);
    out.done = true;
    out.points = pointsOf(s);

    startStroke(s.sel);
    const std::uint64_t below = hist_.stamp();
    seg& now = hist_.segs.back();
    if (!open_)
        openStep();
    // Each record through the rules of label(), in order. While every one is
    // written onto the class it found then, the stroke's own records are the
    // new ones too and are kept; at the first that differs, those before it
    // are copied and the rest recorded afresh.
    const bool plane = static_cast<bool>(plane_);
    bool same = !plane;
    std::size_t at = 0;
    const auto differs = [&] {
        if (!same)
            return;
        same = false;
        std::size_t i = 0;
        s.pts.forEach([&](const pt_id& p) {
            if (i++ < at)
                now.pts.add(p.idx, p.type, p.old_type);
        });
    };
    std::vector<int> refused, outside;
    bool changed = false;
    const int n = n_;
    if (static_cast<int64_t>(s.pts.size()) > spans_.limit())
        spans_.addAll();
    s.pts.forEach([&](const pt_id& p) {
        const int idx = p.idx, cls = p.type;
        const int32_t old = idx >= 0 && idx < n ? classOf_[idx] : 0;
        if (idx < 0 || idx >= n || refuses(idx, cls, old)) {
            differs();
            refused.push_back(idx);
        } else {
            if (old != p.old_type)
                differs();
            if (!plane || plane_(idx)) {
                spans_.add(idx);
                if (cls != old) {
                    counts_.move(old, cls);
                    changed = true;
                }
                classOf_[idx] = cls;
            } else {
                now.partial = true;
                outside.push_back(idx);
            }
            if (!same)
                now.pts.add(idx, cls, old);
        }
        ++at;
    });
    if (same) {
        now.pts = std::move(s.pts);
        now.points = s.points;
    }
    if (changed) {
        hist_.touch(now);
        noteChanged();
    }
    out.refused = distinct([&refused](auto f) {
        for (int idx : refused)
            f(idx);
    });
    out.outside = distinct([&outside](auto f) {
        for (int idx : outside)
            f(idx);
    });
    // Written as it was, on the labels it was first written on: the labels
    // are those it left then, and so is their name (a save then still holds).
    if (same && !s.partial && below == s.under) {
        now.stamp = s.stamp;
        now.changed = s.changed;
    }
    closeStep();
    afresh_ = true;
    std::swap(rest, hist_.undone);
    out.more = redoSteps();
    notify([](LabellingListener* l) { l->strokeDone(); });
    return out;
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
    // Undone strokes were taken back from other labels.
    hist_.undone.clear();
    counts_.reset(classOf_, n_, numClasses_);
    spans_.addAll();
    written();
}

long long Labelling::labelEach(const int32_t* idx, std::size_t count, int cls)
{
    // The points lie scattered over the per-point arrays: what the next ones
    // read is fetched ahead.
    constexpr std::size_t ahead = 16;
    long long written = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (k + ahead < count) {
            const int32_t next = idx[k + ahead];
            if (next >= 0 && next < n_) {
                __builtin_prefetch(classOf_ + next);
                if (shown_ && next < numShown_)
                    __builtin_prefetch(shown_ + next);
            }
        }
        written += label(idx[k], cls);
    }
    return written;
}

int Labelling::threadsForMany(std::size_t count) const
{
    const int threads = threads_ > 0 ? threads_ : ptxtext::machine_threads();
    return count < manyFrom_ || threads < 2 || !classOf_ ? 1 : threads;
}

namespace {

// Shares of a batch: enough for every thread to take several, not so small
// that taking one costs more than doing it.
std::size_t shareOf(std::size_t count, int threads)
{
    return std::clamp<std::size_t>(count / (static_cast<std::size_t>(threads) * 8), 1024, std::size_t(1) << 16);
}

// Where the in-range points of one share rise strictly: its first and last
// (-1: none in range), or up false.
struct Rise {
    int32_t lo = -1, hi = -1;
    bool up = true;
    void see(int32_t i)
    {
        if (i <= hi)
            up = false;
        if (lo < 0)
            lo = i;
        hi = i;
    }
};

// Whether the shares, each rising, rise one after another too.
bool risingAll(const std::vector<Rise>& shares)
{
    int32_t last = -1;
    for (const Rise& r : shares) {
        if (!r.up)
            return false;
        if (r.lo < 0)
            continue;
        if (r.lo <= last)
            return false;
        last = r.hi;
    }
    return true;
}

// Only points that rise are written on several threads: no point then
// repeats, and each thread writes its own stretch of the per-point arrays.
// Points in any other order (a brush dab in pixel order) have threads
// writing into the same cache lines, slower than one thread. The first few
// tell most batches that do not rise.
template <class At> bool startsRising(At at, std::size_t count, int n)
{
    Rise r;
    for (std::size_t k = 0; k < std::min<std::size_t>(count, 4096) && r.up; ++k) {
        const int32_t i = at(k);
        if (i >= 0 && i < n)
            r.see(i);
    }
    return r.up;
}

// What the batch found of each point before writing anything.
enum : std::uint8_t { kSkip = 0, kRecord = 1, kWrite = 2 };

// One share of a batch: its records, and what its writes do.
struct ManyShare {
    std::size_t begin = 0, end = 0;
    std::size_t records = 0, writes = 0, first = 0;  // first: its first record's index
    Rise rise;
    std::vector<int32_t> olds;                       // old classes of its records, in first-met order
    std::vector<long long> left;                     // per class: points written away from it
    long long changes = 0;
    DirtySpans spans;
};

// The record number of each old class, looked up per record.
struct OldCodes {
    std::vector<uint16_t> dense;  // old classes 0 .. size - 1
    std::vector<std::pair<int32_t, uint16_t>> other;
    uint16_t operator()(int32_t old) const
    {
        if (old >= 0 && static_cast<std::size_t>(old) < dense.size())
            return dense[static_cast<std::size_t>(old)];
        for (const auto& o : other)
            if (o.first == old)
                return o.second;
        return seg_records::kOverflow;
    }
};

}  // namespace

long long Labelling::labelMany(const int32_t* idx, std::size_t count, int cls)
{
    const int threads = threadsForMany(count);
    if (threads < 2 || !startsRising([idx](std::size_t k) { return idx[k]; }, count, n_))
        return labelEach(idx, count, cls);
    // The step opens at the first point in range, as label() opens it; its
    // listeners set the mask the rules read.
    std::size_t start = 0;
    while (start < count && (idx[start] < 0 || idx[start] >= n_))
        ++start;
    if (start == count)
        return 0;
    if (!open_)
        openStep();
    if (cls < 0 || cls >= numClasses_)
        return 0;

    // Each point's old class and verdict, read before anything is written.
    const std::size_t m = count - start;
    const int32_t* at = idx + start;
    // Left unset: each is written before it is read, by the thread that
    // reads it (no pass of one thread over them).
    const std::unique_ptr<int32_t[]> olds(new int32_t[m]);
    const std::unique_ptr<std::uint8_t[]> verdict(new std::uint8_t[m]);
    const std::size_t share = shareOf(m, threads);
    std::vector<ManyShare> shares((m + share - 1) / share);
    for (std::size_t c = 0; c < shares.size(); ++c) {
        shares[c].begin = c * share;
        shares[c].end = std::min(m, shares[c].begin + share);
    }
    const bool plane = static_cast<bool>(plane_);
    const int n = n_;
    const auto tasks = static_cast<int>(shares.size());
    ptxtext::run_tasks(tasks, threads, [&](int task, int) {
        ManyShare& sh = shares[static_cast<std::size_t>(task)];
        int32_t lastOld = 0;
        std::size_t records = 0, writes = 0;  // local: neighbouring shares' counters share cache lines
        Rise rise;
        for (std::size_t k = sh.begin; k < sh.end; ++k) {
            const int32_t i = at[k];
            if (i < 0 || i >= n) {
                verdict[k] = kSkip;
                continue;
            }
            rise.see(i);
            const int32_t old = classOf_[i];
            olds[k] = old;
            if (refuses(i, cls, old)) {
                verdict[k] = kSkip;
                continue;
            }
            verdict[k] = plane ? kRecord : kWrite;
            writes += !plane;
            if (records++ == 0 || old != lastOld) {
                if (std::find(sh.olds.begin(), sh.olds.end(), old) == sh.olds.end())
                    sh.olds.push_back(old);
                lastOld = old;
            }
        }
        sh.records = records;
        sh.writes = writes;
        sh.rise = rise;
    });
    std::vector<Rise> rises;
    for (const ManyShare& sh : shares)
        rises.push_back(sh.rise);
    // Nothing written yet: a batch that stops rising goes point by point.
    if (!risingAll(rises))
        return labelEach(at, m, cls);

    // The plane test is the caller's and may not be safe on other threads.
    bool partial = false;
    if (plane)
        for (ManyShare& sh : shares)
            for (std::size_t k = sh.begin; k < sh.end; ++k)
                if (verdict[k] == kRecord) {
                    if (plane_(at[k])) {
                        verdict[k] = kWrite;
                        ++sh.writes;
                    } else {
                        partial = true;
                    }
                }
    std::size_t records = 0, writes = 0;
    for (ManyShare& sh : shares) {
        sh.first = records;
        records += sh.records;
        writes += sh.writes;
    }
    if (records == 0)
        return 0;

    if (afresh_) {
        afresh_ = false;
        openStroke(tool_);
    }
    seg& stroke = hist_.newest(tool_);
    if (stroke.pts.empty() && !hist_.undone.empty())
        hist_.undone.clear();
    // The pairs numbered in the order the records first meet them, as add()
    // numbers them.
    OldCodes codes;
    codes.dense.assign(static_cast<std::size_t>(numClasses_), seg_records::kOverflow);
    bool numbered = true;
    for (const ManyShare& sh : shares)
        for (const int32_t old : sh.olds) {
            const uint16_t code = stroke.pts.number(cls, old);
            numbered = numbered && code != seg_records::kOverflow;
            if (old >= 0 && old < numClasses_)
                codes.dense[static_cast<std::size_t>(old)] = code;
            else
                codes.other.emplace_back(old, code);
        }
    std::size_t lastRecord = m;
    while (verdict[--lastRecord] == kSkip) {
    }
    const std::size_t base = numbered ? stroke.pts.extend(records, cls, olds[lastRecord]) : 0;
    const bool allSpans = spans_.all() || spans_.marked() + static_cast<int64_t>(writes) > spans_.limit();
    const int32_t numClasses = numClasses_;
    ptxtext::run_tasks(tasks, threads, [&](int task, int) {
        ManyShare& sh = shares[static_cast<std::size_t>(task)];
        std::vector<long long> left(static_cast<std::size_t>(numClasses), 0);
        long long changed = 0;
        DirtySpans spans;
        std::size_t r = base + sh.first;
        for (std::size_t k = sh.begin; k < sh.end; ++k) {
            if (verdict[k] == kSkip)
                continue;
            const int32_t i = at[k], old = olds[k];
            if (numbered)
                stroke.pts.put(r++, i, codes(old));
            if (verdict[k] != kWrite)
                continue;
            if (!allSpans)
                spans.add(i);
            if (old != cls) {
                ++changed;
                if (old >= 0 && old < numClasses)
                    --left[static_cast<std::size_t>(old)];
            }
            classOf_[i] = cls;
        }
        sh.left = std::move(left);
        sh.changes = changed;
        sh.spans = std::move(spans);
    });
    // A table full of pairs keeps its overflow beside each record's place:
    // written one by one.
    if (!numbered)
        for (std::size_t k = 0; k < m; ++k)
            if (verdict[k] != kSkip)
                stroke.pts.add(at[k], cls, olds[k]);
    long long changes = 0;
    if (allSpans)
        spans_.addAll();
    for (const ManyShare& sh : shares) {
        if (!allSpans)
            spans_.merge(sh.spans);
        changes += sh.changes;
        for (int32_t c = 0; c < numClasses; ++c)
            counts_.add(c, sh.left[static_cast<std::size_t>(c)]);
    }
    counts_.add(cls, changes);
    if (changes > 0 && !stepChanged_) {
        hist_.restamp();
        noteChanged();
    }
    if (partial)
        stroke.partial = true;
    stroke.points = -1;
    return static_cast<long long>(writes);
}

bool Labelling::undoAtOnce(seg& s)
{
    const std::size_t size = s.pts.size();
    const int threads = threadsForMany(size);
    if (threads < 2 || !startsRising([&s](std::size_t k) { return s.pts[k].idx; }, size, n_))
        return false;
    const int n = n_;
    const std::size_t share = shareOf(size, threads);
    const auto tasks = static_cast<int>((size + share - 1) / share);
    std::vector<Rise> rises(static_cast<std::size_t>(tasks));
    std::vector<long long> seen(static_cast<std::size_t>(tasks), 0);
    ptxtext::run_tasks(tasks, threads, [&](int task, int) {
        const auto t = static_cast<std::size_t>(task);
        Rise rise;
        long long inside = 0;  // local: neighbours' counters share cache lines
        s.pts.forEachIn(t * share, std::min(size, (t + 1) * share), [&](const pt_id& p) {
            if (p.idx >= 0 && p.idx < n) {
                rise.see(p.idx);
                ++inside;
            }
        });
        rises[t] = rise;
        seen[t] = inside;
    });
    if (!risingAll(rises))
        return false;
    // Each point once: its one record gives it its old class, in any order.
    long long inRange = 0;
    for (const long long k : seen)
        inRange += k;
    s.points = inRange;
    const bool all = spans_.all() || spans_.marked() + inRange > spans_.limit();
    const int32_t numClasses = numClasses_;
    std::vector<std::vector<long long>> delta(static_cast<std::size_t>(tasks));
    std::vector<DirtySpans> spans(static_cast<std::size_t>(tasks));
    ptxtext::run_tasks(tasks, threads, [&](int task, int) {
        const auto t = static_cast<std::size_t>(task);
        std::vector<long long> d(static_cast<std::size_t>(numClasses), 0);
        DirtySpans named;
        s.pts.forEachIn(t * share, std::min(size, (t + 1) * share), [&](const pt_id& p) {
            if (p.idx < 0 || p.idx >= n)
                return;
            const int32_t now = classOf_[p.idx];
            if (now != p.old_type) {
                if (now >= 0 && now < numClasses)
                    --d[static_cast<std::size_t>(now)];
                if (p.old_type >= 0 && p.old_type < numClasses)
                    ++d[static_cast<std::size_t>(p.old_type)];
            }
            classOf_[p.idx] = p.old_type;
            if (!all)
                named.add(p.idx);
        });
        delta[t] = std::move(d);
        spans[t] = std::move(named);
    });
    if (all)
        spans_.addAll();
    for (std::size_t t = 0; t < delta.size(); ++t) {
        if (!all)
            spans_.merge(spans[t]);
        for (int32_t c = 0; c < numClasses; ++c)
            counts_.add(c, delta[t][static_cast<std::size_t>(c)]);
    }
    return true;
}
