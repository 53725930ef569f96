/*
 * Formats point counts and draws class rows. Painting starts from the option the base class fills
 * in, changes its colours, font and text, lets the widget's style draw a narrowed copy, then adds
 * the count and frame itself. Painting and size hint share countText and the same 8 pixels of
 * padding, so the two must change together.
 */
#include "panels/classrowdelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <utility>

QString groupedNumber(long long n)
{
    QString digits = QString::number(n < 0 ? -n : n);
    // Works from the right so that an insertion does not shift the places still to come: 1234567
    // gets a comma at 4, then at 1.
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return n < 0 ? QStringLiteral("-") + digits : digits;
}

QString shortCount(long long n)
{
    // Negative numbers take this branch too, so they are written in full.
    if (n < 100000)
        return groupedNumber(n);
    if (n < 1000000)
        return QStringLiteral("%1 k").arg(n / 1000);
    // Integer division cuts the rest off: 1987654 gives 1 and 19 % 10 = 9, so "1.9 M".
    return QStringLiteral("%1.%2 M").arg(n / 1000000).arg(n / 100000 % 10);
}

namespace {

QString countText(const QModelIndex& index)
{
    const QVariant v = index.data(ClassRowDelegate::CountRole);
    // A row without a count gives an empty string, for which no room is kept; a count of 0 still
    // shows as "0".
    return v.isValid() ? shortCount(v.toLongLong()) : QString();
}

// Black or white, whichever reads better on the class colour.
QColor inkFor(const QColor& background)
{
    const double luma = 0.299 * background.red() + 0.587 * background.green() + 0.114 * background.blue();
    return luma < 128 ? Qt::white : Qt::black;
}

}  // namespace

ClassRowDelegate::ClassRowDelegate(std::function<int()> currentRow, QObject* parent)
    : QStyledItemDelegate(parent), currentRow_(std::move(currentRow))
{
}

void ClassRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // With these flags cleared the style draws no selection or focus mark over the class colour.
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QColor background = opt.backgroundBrush.color();
    QColor ink = inkFor(background);
    if (index.data(HiddenRole).toBool()) {
        // Washed out towards grey, the name in grey italics.
        const QColor grey(160, 160, 160);
        // One part class colour to two parts grey: a red of 255 becomes (255 + 320) / 3 = 191.
        background = QColor((background.red() + 2 * grey.red()) / 3, (background.green() + 2 * grey.green()) / 3,
                            (background.blue() + 2 * grey.blue()) / 3);
        opt.backgroundBrush = QBrush(background);
        ink = QColor(105, 105, 105);
        opt.font.setItalic(true);
    }
    opt.palette.setColor(QPalette::Text, ink);
    const QVariant key = index.data(KeyRole);
    if (key.isValid())
        opt.text = key.toString() + QStringLiteral("  ") + opt.text;
    const bool current = index.row() == currentRow_();
    if (current)
        opt.font.setBold(true);

    const QString count = countText(index);
    const int countWidth = count.isEmpty() ? 0 : opt.fontMetrics.horizontalAdvance(count) + 8;
    QStyleOptionViewItem left(opt);
    left.rect.setRight(opt.rect.right() - countWidth);
    // The background spans the whole row; the item itself leaves room for the count.
    painter->fillRect(opt.rect, opt.backgroundBrush);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &left, painter, widget);

    painter->save();
    if (!count.isEmpty()) {
        painter->setPen(ink);
        painter->setFont(opt.font);
        painter->drawText(opt.rect.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, count);
    }
    if (current) {
        QPen pen(ink);
        pen.setWidth(2);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Inset by one pixel so that the two-pixel pen stays inside the row.
        painter->drawRect(opt.rect.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

QSize ClassRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString count = countText(index);
    if (!count.isEmpty())
        size.rwidth() += option.fontMetrics.horizontalAdvance(count) + 8;
    return size + QSize(0, 4);
}
