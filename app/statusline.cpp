#include "app/statusline.h"

#include "app/labelcounts.h"
#include "panels/classrowdelegate.h"

#include <QLabel>

StatusLine::StatusLine(QWidget* parent)
    : QStatusBar(parent), mode_(new QLabel), class_(new QLabel), counts_(new QLabel)
{
    setSizeGripEnabled(false);
    for (QLabel* l : {mode_, class_, counts_})
        addPermanentWidget(l);
}

void StatusLine::setMode(const QString& text)
{
    mode_->setText(text);
}

void StatusLine::setClassText(const QString& text)
{
    class_->setText(text);
}

void StatusLine::setCounts(const QString& text)
{
    counts_->setText(text);
}

void StatusLine::say(const QString& text)
{
    showMessage(text);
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

QString modeText(bool viewing, const QString& tool)
{
    if (viewing)
        return QStringLiteral("Viewing \u2014 Esc to label");
    return QStringLiteral("Labelling with %1 \u2014 Esc to turn the view").arg(tool);
}

QString classText(const QString& name, long long n)
{
    return QStringLiteral("Class: %1 \u2014 %2 %3").arg(name, groupedNumber(n), n == 1 ? "point" : "points");
}

QString countsText(const LabelCounts& counts, int none, long long visible)
{
    const long long total = counts.total();
    const long long labelled = total - (none >= 0 ? counts.count(none) : 0);
    // Tenths of a per cent, rounded down: "100.0" only when nothing is left.
    const long long tenths = total > 0 ? labelled * 1000 / total : 0;
    const QString share = QStringLiteral("%1.%2% labelled").arg(tenths / 10).arg(tenths % 10);
    const QString unit = total == 1 ? QStringLiteral("point") : QStringLiteral("points");
    if (visible < total)
        return QStringLiteral("%1 of %2 %3 shown \u00b7 %4").arg(groupedNumber(visible), groupedNumber(total), unit, share);
    return QStringLiteral("%1 %2 \u00b7 %3").arg(groupedNumber(total), unit, share);
}
