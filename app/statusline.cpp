/*
 * Shows a message on one row and the mode, class and counts on a second, and words the texts for
 * them. Setters for the second row end in arrange(), which limits the mode's width so that it
 * gives way before the class and the counts do. The free functions build strings from their
 * arguments and touch no widget, but modeText() and setMode() depend on the same dash between the
 * parts of the mode's text.
 */
#include "app/statusline.h"

#include "labelling/labelcounts.h"
#include "labelling/labelling.h"
#include "panels/classrowdelegate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Between the mode, the class and the counts.
constexpr int kRowSpacing = 12;

// A status text that asks for its whole width but can be squeezed to
// nothing: cut short with an ellipsis (the whole text in its tool tip), so a
// long tool or class name never widens the main window and the view with it.
class SqueezableLabel : public QLabel {
public:
    // Only the width may go to nothing; the height stays, so a squeezed label does not flatten its
    // row.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    // What it shows where the whole text does not fit (empty: the text cut).
    void setShortText(const QString& text) { short_ = text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect r = contentsRect();
        const bool whole = fontMetrics().horizontalAdvance(text()) <= r.width();
        p.setPen(palette().color(foregroundRole()));
        // As the room shrinks, this draws the whole text, then the short one, then the short one
        // with an ellipsis; elidedText() leaves a text that fits as it is.
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(whole || short_.isEmpty() ? text() : short_, Qt::ElideRight, r.width()));
    }

private:
    QString short_;
};

QLabel* statusText()
{
    auto* l = new SqueezableLabel;
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return l;
}

void setStatusText(QLabel* l, const QString& text)
{
    l->setText(text);
    l->setToolTip(text);
}

}  // namespace

StatusLine::StatusLine(QWidget* parent)
    : QWidget(parent), message_(statusText()), mode_(statusText()), class_(statusText()), counts_(statusText())
{
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(2, 0, 2, 0);
    rows->setSpacing(0);
    // The row stands from the start, so the first message does not shrink the view.
    message_->setMinimumHeight(message_->fontMetrics().height());
    rows->addWidget(message_);
    auto* right = new QHBoxLayout;
    right->setSpacing(kRowSpacing);
    // The stretch takes the spare width, which keeps the three labels at the right edge.
    right->addStretch(1);
    for (QLabel* l : {mode_, class_, counts_})
        right->addWidget(l);
    rows->addLayout(right);
}

void StatusLine::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

// Gives the mode what the class and the counts leave over, but no more than it asks for. With a
// width of 600, margins of 2 and 2, a class of 200 and counts of 250, room is 600 - 4 - 450 - 24 =
// 122: a mode asking for 300 gets 122, one asking for 100 gets 100. A negative room becomes 0.
void StatusLine::arrange()
{
    const QMargins m = layout()->contentsMargins();
    const int room = contentsRect().width() - m.left() - m.right() - class_->sizeHint().width() -
                     counts_->sizeHint().width() - 2 * kRowSpacing;
    mode_->setMaximumWidth(std::max(0, std::min(room, mode_->sizeHint().width())));
}

// The cast holds because statusText() makes each of the labels a SqueezableLabel. Without the
// dash, section() returns the whole text, and the short form is then no shorter.
void StatusLine::setMode(const QString& text)
{
    setStatusText(mode_, text);
    // "Labelling with Brush, visible only", without "— Esc to turn the view".
    static_cast<SqueezableLabel*>(mode_)->setShortText(text.section(QStringLiteral(" \u2014 "), 0, 0));
    arrange();
}

void StatusLine::setClassText(const QString& text)
{
    setStatusText(class_, text);
    // A new class text changes the width left for the mode, so its limit is worked out again.
    arrange();
}

void StatusLine::setCounts(const QString& text)
{
    setStatusText(counts_, text);
    arrange();
}

// The message has a row to itself, so no arrange() is needed.
void StatusLine::say(const QString& text)
{
    setStatusText(message_, text);
}

QString StatusLine::message() const
{
    return message_->text();
}

QString StatusLine::mode() const
{
    return mode_->text();
}

QString StatusLine::classText() const
{
    return class_->text();
}

QString StatusLine::counts() const
{
    return counts_->text();
}

// The dash with a space on either side is where setMode() cuts the short form, so the two have to
// change together. The viewing text shortens to "Viewing".
QString modeText(bool viewing, const QString& tool)
{
    if (viewing)
        return QStringLiteral("Viewing \u2014 Esc to label");
    return QStringLiteral("Labelling with %1 \u2014 Esc to turn the view").arg(tool);
}

QString classText(const QString& name, long long n)
{
    // One arg() call fills all three places at once, so a class name that holds "%2" is shown as
    // it is.
    return QStringLiteral("Class: %1 \u2014 %2 %3").arg(name, groupedNumber(n), n == 1 ? "point" : "points");
}

QString countsText(const LabelCounts& counts, int none, long long visible)
{
    const long long total = counts.total();
    // A negative none means there is no such class, and every point then counts as labelled.
    const long long labelled = total - (none >= 0 ? counts.count(none) : 0);
    // Tenths of a per cent, rounded down: "100.0" only when nothing is left.
    const long long tenths = total > 0 ? labelled * 1000 / total : 0;
    // With 1999 of 2000 points labelled, tenths is 999 and this reads "99.9% labelled".
    const QString share = QStringLiteral("%1.%2% labelled").arg(tenths / 10).arg(tenths % 10);
    const QString unit = total == 1 ? QStringLiteral("point") : QStringLiteral("points");
    if (visible < total)
        return QStringLiteral("%1 of %2 %3 shown \u00b7 %4").arg(groupedNumber(visible), groupedNumber(total), unit, share);
    return QStringLiteral("%1 %2 \u00b7 %3").arg(groupedNumber(total), unit, share);
}

namespace {

QString pointsText(long long n)
{
    return QStringLiteral("%1 %2").arg(groupedNumber(n), n == 1 ? QStringLiteral("point") : QStringLiteral("points"));
}

QString strokesText(std::size_t n)
{
    return n == 1 ? QStringLiteral("1 stroke") : QStringLiteral("%1 strokes").arg(groupedNumber(static_cast<long long>(n)));
}

}  // namespace

QString undoneText(const StrokeOutcome& undone)
{
    if (!undone.done)
        return undone.older ? QStringLiteral("Nothing more to undo: older strokes are no longer kept (\"Undo steps\" "
                                             "in the tool window keeps more)")
                            : QStringLiteral("Nothing more to undo");
    return QStringLiteral("Undid a stroke of %1 (%2 more can be undone)")
        .arg(pointsText(undone.points))
        .arg(undone.more);
}

QString redoneText(const StrokeOutcome& redone)
{
    if (!redone.done)
        return QStringLiteral("Nothing to redo");
    // The final arg() belongs to the last text alone, the only one with a place for a number.
    const QString refused =
        redone.refused == 0 ? QString()
        : redone.refused == redone.points
            ? QStringLiteral(", all refused: their class is protected or they are hidden now")
            : QStringLiteral(", %1 of them refused: their class is protected or they are hidden now")
                  .arg(groupedNumber(redone.refused));
    // Recorded, so that another plane can judge them, but not labelled.
    const QString outside =
        redone.outside == 0 ? QString()
        : redone.outside == redone.points
            ? QStringLiteral(", all outside the plane: not labelled")
            : (redone.refused == 0 ? QStringLiteral(", %1 of them outside the plane: not labelled")
                                   : QStringLiteral(", %1 outside the plane: not labelled"))
                  .arg(groupedNumber(redone.outside));
    // For 10 points with 3 refused and 2 outside, the middle reads ", 3 of them refused: ..." and
    // then ", 2 outside the plane: not labelled"; "of them" is said only once.
    return QStringLiteral("Redid a stroke of %1%2%3 (%4 more can be redone)")
        .arg(pointsText(redone.points), refused, outside)
        .arg(redone.more);
}

QString growReadyText(long long points)
{
    return QStringLiteral("Grow is ready: the normals of %1 are computed").arg(pointsText(points));
}

// strokes is how many were dropped, depth how many are kept; capBytes matters only with overCap,
// depth only without it.
QString trimmedText(std::size_t strokes, bool overCap, std::size_t capBytes, std::size_t depth)
{
    const QString oldest = strokes == 1 ? QStringLiteral("the oldest stroke")
                                        : QStringLiteral("the oldest %1").arg(strokesText(strokes));
    if (overCap) {
        // Units are powers of two: 1.5 * 2^30 bytes read "1.5 GB", and 2^29 bytes, half a GB, read
        // "512 MB".
        const double gb = static_cast<double>(capBytes) / (1u << 30);
        const QString cap = gb >= 1 ? QStringLiteral("%1 GB").arg(gb, 0, 'g', 3)
                                    : QStringLiteral("%1 MB").arg(static_cast<double>(capBytes) / (1u << 20), 0, 'g', 3);
        return QStringLiteral("The undo records reached %1: %2 can no longer be undone").arg(cap, oldest);
    }
    return QStringLiteral("Undo keeps the last %1: %2 can no longer be undone").arg(strokesText(depth), oldest);
}
