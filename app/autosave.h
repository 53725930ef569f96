// Autosave of the labels while they are unsaved: every 2 minutes and after
// every 20 strokes, whichever comes first, never more than once per 10 s, to
// the scan's recovery file (see recovery.h), written in the background.
// "Save labels" and discarding the work on close remove the recovery file,
// after stopping a write still running, so a late autosave never leaves older
// labels behind; so does a clean exit of a session that wrote one. Where
// something other than a regular file of this user stands at the recovery
// file's place beside the scan, it is left alone, said once, and the
// autosaves go to the data folder.
#pragma once

#include "app/autosavewriter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class classify;
class EditState;
class Labelling;

// When the next autosave is due, from what happened when (milliseconds of
// one steady clock).
class AutosavePolicy {
public:
    struct Timing {
        std::int64_t interval = 120000;  // at the latest this long after a change
        std::int64_t minGap = 10000;     // at least this long after the last write
        int strokes = 20;                // or after this many strokes
    };
    static constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

    AutosavePolicy() : AutosavePolicy(Timing{}) {}
    explicit AutosavePolicy(Timing t) : t_(t) {}

    void changed(std::int64_t now);      // labels changed and are unsaved
    void strokeEnded(std::int64_t now);  // a stroke (or undo step) that changed labels
    void written(std::int64_t now);      // an autosave of the labels as they are now began
    // The last autosave failed: what it held is unsaved again, due at the
    // usual time after it, or as soon as the gap allows when soon.
    void failed(bool soon);
    void clean();                        // nothing unsaved is left to keep

    // The moment the next autosave is due (at or before now: due now);
    // never while every change is kept.
    std::int64_t due() const;

private:
    Timing t_;
    bool dirty_ = false;
    std::int64_t firstChange_ = 0;  // first change not yet written
    std::int64_t lastWrite_ = std::numeric_limits<std::int64_t>::min() / 2;
    int strokes_ = 0;
    std::int64_t strokeLimitAt_ = 0;  // when the stroke count reached the limit
};

class Autosave : public QObject {
    Q_OBJECT

public:
    // What to write: the class index of every shown point of grid, and the
    // id of every class index. Asked on the GUI thread when a write starts.
    struct Labels {
        const ShownMap* grid = nullptr;
        const int32_t* classIdx = nullptr;
        int numShown = 0;
        std::vector<int> ids;
        const DirtySpans* pending = nullptr;  // written and not yet told by classesWritten
    };
    using Take = std::function<Labels()>;
    // The labels of labelling, with the ids of classes.
    static Take labelsOf(const Labelling& labelling, const classify& classes);

    // scanPath: the scan whose recovery file this is; appData: where it goes
    // when the scan's folder cannot be written.
    Autosave(const std::string& scanPath, const std::string& appData, Take take, EditState* edits,
             QObject* parent = nullptr);
    ~Autosave() override;

    // Other numbers for the rule (tests); applies from the next change.
    void setTiming(AutosavePolicy::Timing t) { policy_ = AutosavePolicy(t); }
    // The window closes with nothing unsaved.
    void closingClean();
    // The program is about to end (by a signal): unsaved labels are written
    // to the recovery file now, on this thread, whole or not at all, and
    // offered at the next start as after a crash. where: the file written;
    // why: what went wrong when none could be. True when nothing was unsaved
    // or the labels were written.
    bool writeBeforeExit(std::string& where, std::string& why);
    // Where the last autosave went (empty before the first).
    const std::string& lastPath() const { return lastPath_; }
    // Blocks until a write in progress has ended (tests).
    void waitForWrite() { writer_.wait(); }
    // Writes done since the start, successful or not.
    int writesDone() const { return writesDone_; }
    // The classes at these positions were written (the labelling's notice):
    // the next autosave copies only what was written since the last.
    void classesWritten(const DirtySpans& spans) { writer_.classesWritten(spans); }

signals:
    void written(bool ok);
    // Something the person should know, for the status line.
    void notice(const QString& text);

private:
    void schedule();
    void writeNow();
    void finished(AutosaveWriter::Outcome outcome, const std::string& why);
    void dropRecovery();
    std::int64_t now() const { return clock_.elapsed(); }

    std::string scanPath_, appData_;
    Take take_;
    EditState* edits_;
    AutosavePolicy policy_;
    QTimer timer_;
    QElapsedTimer clock_;
    std::string lastPath_;
    bool prepared_ = false;    // the writer has room for the labels
    bool besideFailed_ = false;  // writing beside the scan failed: use appData
    bool refusalSaid_ = false;
    int writesDone_ = 0;
    AutosaveWriter writer_;    // last: its thread ends before the rest goes
};
