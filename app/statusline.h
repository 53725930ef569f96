// The main window's status line, two rows: the last thing the program did
// (a hint, a save's confirmation) across the whole width, then the viewer's
// mode, the current class and the counts on the right. Sharing one row, the
// message got what those left of it and was cut at the window's usual width.
// Where the mode, the class and the counts do not fit that row, the mode
// gives way first and drops its hint ("— Esc to …"): the class and the
// counts stay whole, and the line never changes its height (nor the view).
#pragma once

#include <QString>
#include <QWidget>

#include <cstddef>

class LabelCounts;
class QLabel;
class QResizeEvent;
struct StrokeOutcome;

class StatusLine : public QWidget {
    Q_OBJECT

public:
    explicit StatusLine(QWidget* parent = nullptr);

    void setMode(const QString& text);
    void setClassText(const QString& text);
    void setCounts(const QString& text);
    // What the program just did; stays until the next message.
    void say(const QString& text);

    QString mode() const;
    QString classText() const;
    QString counts() const;
    QString message() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The mode gets what the class and the counts leave of the row.
    void arrange();

    QLabel* message_;
    QLabel* mode_;
    QLabel* class_;
    QLabel* counts_;
};

// "Viewing — Esc to label", or "Labelling with <tool> — Esc to turn the view".
QString modeText(bool viewing, const QString& tool);
// "Class: <name> — <n> points".
QString classText(const QString& name, long long n);
// "<n> points · <share>% labelled", "<v> of <n> points shown · ..." while some
// are hidden; the share is of points not in class none (-1: no such class),
// rounded down so that 100% means every point.
QString countsText(const LabelCounts& counts, int none, long long visible);
// "Undid a stroke of <n> points (<k> more can be undone)", or "Nothing more
// to undo" (saying so when older strokes were let go).
QString undoneText(const StrokeOutcome& undone);
// "Redid a stroke of <n> points (<k> more can be redone)", saying how many
// the rules refused now and how many lay outside the plane; or "Nothing to
// redo".
QString redoneText(const StrokeOutcome& redone);
// "Grow is ready: the normals of <n> points are computed".
QString growReadyText(long long points);
// The oldest strokes went: over the byte cap, or past a smaller depth.
QString trimmedText(std::size_t strokes, bool overCap, std::size_t capBytes, std::size_t depth);
