// Paints a class row of the label list in the class's own colour: never a
// selection colour over it. The current class's row is bold and framed, and
// a count given in CountRole is shown at the right, a key given in KeyRole
// before the name. A row marked in HiddenRole (its class's points are
// hidden) is greyed.
#pragma once

#include <QString>
#include <QStyledItemDelegate>
#include <functional>

// 1234567 as "1,234,567".
QString groupedNumber(long long n);
// Short enough to sit beside a name in a narrow list: exact below 100,000,
// then in thousands and millions, rounded down ("123 k", "5.0 M").
QString shortCount(long long n);

class ClassRowDelegate : public QStyledItemDelegate {
public:
    static constexpr int CountRole = Qt::UserRole + 1;
    static constexpr int HiddenRole = Qt::UserRole + 2;
    static constexpr int KeyRole = Qt::UserRole + 3;

    // currentRow tells which row holds the current class.
    ClassRowDelegate(std::function<int()> currentRow, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<int()> currentRow_;
};
