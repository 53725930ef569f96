/*
 * Decides when unsaved labels are next written to the recovery file, starts that write and reacts
 * to how it ended. Signals from EditState feed an AutosavePolicy, whose due() sets one single-shot
 * timer; the timer runs writeNow(), which hands the labels to the background writer. The writer's
 * report is queued back to finished(), which may switch to the data folder, and schedules again.
 * Paths that end the need for a recovery file stop the timer and cancel the writer before they
 * remove anything.
 */
#include "app/autosave.h"

#include "app/editstate.h"
#include "app/recovery.h"
#include "classes/classify.h"
#include "labelling/labelling.h"

#include <QMetaObject>
#include <algorithm>
#include <cstdio>

namespace {

// How soon to look again when a write could not start.
constexpr int busyRetryMs = 1000;

}  // namespace

void AutosavePolicy::changed(std::int64_t now)
{
    // Only the first change since the last write sets the time, so steady labelling cannot keep
    // pushing the deadline back.
    if (!dirty_)
        firstChange_ = now;
    dirty_ = true;
}

void AutosavePolicy::strokeEnded(std::int64_t now)
{
    changed(now);
    // Equality, not >=: strokes past the limit must not move the moment it was reached.
    if (++strokes_ == t_.strokes)
        strokeLimitAt_ = now;
}

void AutosavePolicy::written(std::int64_t now)
{
    dirty_ = false;
    strokes_ = 0;
    lastWrite_ = now;
}

void AutosavePolicy::failed(bool soon)
{
    // lastWrite_ is when the failed write began, and its labels are at least that old. With the
    // default timing, a write begun at 50000 that fails is due again at 170000, or at 60000 when
    // soon, because the stroke limit then counts as reached and only minGap holds it back.
    firstChange_ = dirty_ ? std::min(firstChange_, lastWrite_) : lastWrite_;
    dirty_ = true;
    if (soon) {
        strokes_ = std::max(strokes_, t_.strokes);
        strokeLimitAt_ = lastWrite_;
    }
}

// lastWrite_ stays, so the gap after the last autosave still holds for the next change.
void AutosavePolicy::clean()
{
    dirty_ = false;
    strokes_ = 0;
}

std::int64_t AutosavePolicy::due() const
{
    if (!dirty_)
        return never;
    std::int64_t at = firstChange_ + t_.interval;
    if (strokes_ >= t_.strokes)
        at = std::min(at, strokeLimitAt_);
    // The gap wins over both triggers. With the defaults, a first change at 5000 gives 125000, a
    // 20th stroke at 30000 lowers that to 30000, and a last write at 25000 raises it to 35000.
    // lastWrite_ starts at half the lowest value, so adding the gap before the first write cannot
    // overflow.
    return std::max(at, lastWrite_ + t_.minGap);
}

Autosave::Take Autosave::labelsOf(const Labelling& labelling, const classify& classes)
{
    // Captured by reference: labelling and classes must outlive the returned function.
    return [&labelling, &classes] {
        Labels l;
        l.grid = &labelling.map();
        l.classIdx = labelling.classes();
        l.numShown = labelling.size();
        l.pending = &labelling.unannounced();
        for (int i = 0; i < static_cast<int>(classes.names.size()); ++i)
            l.ids.push_back(classes.ids[i]);
        return l;
    };
}

Autosave::Autosave(const std::string& scanPath, const std::string& appData, Take take, EditState* edits,
                   QObject* parent)
    : QObject(parent), scanPath_(scanPath), appData_(appData), take_(std::move(take)), edits_(edits),
      writer_([this](AutosaveWriter::Outcome outcome, const std::string& why) {
          // The writer reports on its own thread; queueing the call makes finished() run on this
          // object's thread, so the policy and the timer need no lock.
          QMetaObject::invokeMethod(this, [this, outcome, why] { finished(outcome, why); }, Qt::QueuedConnection);
      })
{
    clock_.start();
    recovery::removeStaleTemporaries(scanPath_, appData_);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Autosave::writeNow);
    connect(edits_, &EditState::labelsChanged, this, [this] {
        if (!prepared_) {
            // Labelling has begun: a first autosave will come.
            prepared_ = true;
            const Labels labels = take_();
            writer_.prepare(static_cast<std::size_t>(std::max(0, labels.numShown)), labels.classIdx);
        }
        // A change can also leave nothing unsaved; then the pending autosave is dropped.
        if (edits_->unsaved())
            policy_.changed(now());
        else
            policy_.clean();
        schedule();
    });
    connect(edits_, &EditState::strokeEnded, this, [this] {
        if (edits_->unsaved())
            policy_.strokeEnded(now());
        schedule();
    });
    connect(edits_, &EditState::unsavedChanged, this, [this](bool unsaved) {
        if (!unsaved) {
            policy_.clean();
            schedule();
        }
    });
    connect(edits_, &EditState::saved, this, &Autosave::dropRecovery);
    connect(edits_, &EditState::discarded, this, &Autosave::dropRecovery);
}

Autosave::~Autosave() { writer_.cancel(); }

void Autosave::schedule()
{
    const std::int64_t due = policy_.due();
    if (due == AutosavePolicy::never) {
        timer_.stop();
        return;
    }
    // An overdue write gets a delay of 0 and so still starts from the event loop, not inside the
    // signal that led here.
    timer_.start(static_cast<int>(std::max<std::int64_t>(0, due - now())));
}

void Autosave::writeNow()
{
    if (!edits_->unsaved())
        return;
    // A write still running reports back and schedules the next; one that
    // a cancel left behind does not, so look again in a while.
    if (writer_.busy()) {
        timer_.start(busyRetryMs);
        return;
    }
    Labels labels = take_();
    if (!labels.grid)
        return;
    // Once a write beside the scan has failed, the last candidate, in the data folder, is used for
    // the rest of the session.
    const std::string path = besideFailed_ ? recovery::candidates(scanPath_, appData_).back()
                                           : recovery::pathFor(scanPath_, appData_);
    if (path.rfind(appData_ + "/", 0) == 0)
        recovery::makeFolder(appData_);
    // start() copies the labels before it returns, so labelling may go on at once.
    if (!writer_.start(path, *labels.grid, labels.classIdx, labels.numShown, std::move(labels.ids),
                       labels.pending)) {
        timer_.start(busyRetryMs);
        return;
    }
    lastPath_ = path;
    // Marked at the start, not the end: changes made while the thread writes count towards the
    // next autosave, and finished() calls failed() if this one comes to nothing.
    policy_.written(now());
}

void Autosave::finished(AutosaveWriter::Outcome outcome, const std::string& why)
{
    ++writesDone_;
    if (outcome == AutosaveWriter::Outcome::refused && !refusalSaid_) {
        refusalSaid_ = true;
        const std::string text = why + ": it is left alone, and the recovery file goes to " + appData_;
        std::fprintf(stderr, "ptxlabel: %s\n", text.c_str());
        std::fflush(stderr);
        emit notice(QString::fromLocal8Bit(text.c_str()));
    } else if (outcome == AutosaveWriter::Outcome::failed || outcome == AutosaveWriter::Outcome::refused) {
        std::fprintf(stderr, "ptxlabel: could not write the recovery file %s\n", why.c_str());
        std::fflush(stderr);
    }
    // A cancelled write is no failure: it neither moves the autosaves to the data folder nor makes
    // the policy dirty again.
    if (outcome == AutosaveWriter::Outcome::failed || outcome == AutosaveWriter::Outcome::refused) {
        // Beside the scan it failed: once more, soon, in the data folder.
        const bool beside = !besideFailed_ && lastPath_ == recovery::candidates(scanPath_, appData_).front();
        besideFailed_ = besideFailed_ || beside;
        // The report comes through the event queue, so the labels may have been saved since the
        // write began.
        if (edits_->unsaved())
            policy_.failed(beside);
    }
    emit written(outcome == AutosaveWriter::Outcome::written);
    schedule();
}

void Autosave::dropRecovery()
{
    timer_.stop();
    // A write still going would otherwise put older labels back afterwards.
    writer_.cancel();
    policy_.clean();
    recovery::removeAll(scanPath_, appData_);
    // The result is dropped on purpose: it empties the writer's list, so closingClean() does not
    // go after files already removed here.
    writer_.takeWritten();
}

void Autosave::closingClean()
{
    timer_.stop();
    // Cancelling first lets a write that ended well just before still be listed by takeWritten().
    writer_.cancel();
    // Only what this session wrote: a file left for later by the restore
    // question stays.
    for (const std::string& p : writer_.takeWritten())
        recovery::removeOwn(p);
}

bool Autosave::writeBeforeExit(std::string& where, std::string& why)
{
    timer_.stop();
    edits_->flush();
    if (!edits_->unsaved())
        return true;
    // A write still running holds older labels.
    writer_.cancel();
    const Labels labels = take_();
    if (!labels.grid)
        return false;
    const std::vector<std::string> places = recovery::candidates(scanPath_, appData_);
    // The usual place first, then the data folder; just one try when both are the same path.
    std::vector<std::string> tries{besideFailed_ ? places.back() : recovery::pathFor(scanPath_, appData_)};
    if (tries.front() != places.back())
        tries.push_back(places.back());
    for (const std::string& path : tries) {
        if (path.rfind(appData_ + "/", 0) == 0)
            recovery::makeFolder(appData_);
        // Writes straight from the live labels, without a copy, since this thread does the writing
        // itself; the null cancel flag means nothing can stop it halfway. After two failures, why
        // tells of the last.
        if (AutosaveWriter::writeFile(path, *labels.grid, labels.classIdx, labels.numShown, labels.ids, nullptr,
                                      why) == AutosaveWriter::Outcome::written) {
            where = path;
            lastPath_ = path;
            return true;
        }
    }
    return false;
}
