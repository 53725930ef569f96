/*
 * Keeps the current class, the protection flags and the hidden flags in step with the rows of a
 * list widget, where a row's number is the class index. A press clears boxChangedRow_, itemChanged
 * sets it when a box flips, and itemClicked reads it: that order lets a click on a box leave the
 * current class alone. The row menu only emits requests; a row turns grey when setClassHidden is
 * called.
 */
#include "panels/typelist.h"

#include "classes/classify.h"
#include "panels/classrows.h"
#include "panels/classrowdelegate.h"

#include <QEvent>
#include <QListWidget>
#include <QMenu>
#include <QSignalBlocker>

#include <algorithm>

TypeList::TypeList(classify* classes_, QWidget* parent)
    : QWidget(parent), classes(classes_), list(nullptr), type(-1)
{
    list = buildClassRows(this, classes);
    // The current class is marked by the delegate, in bold and framed, over
    // its own colour: a selection colour would hide it.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // The delegate asks for type each time it paints, so code that changes type must also update
    // the viewport.
    list->setItemDelegate(new ClassRowDelegate([this] { return type; }, list));
    ignore.assign(classes->names.size(), false);
    hidden_.assign(classes->names.size(), false);

    type = classes->getIdxByName("none");
    list->setCurrentRow(type);
    // Row 0 shows 1, row 8 shows 9 and row 9 shows 0, as (9 + 1) % 10 is 0. This runs before
    // itemChanged is connected, because setData would call that slot.
    for (int i = 0; i < keyedRows && i < list->count(); ++i)
        list->item(i)->setData(ClassRowDelegate::KeyRole, QString::number((i + 1) % 10));

    // A click on a row's box reaches itemClicked too, after the box changed;
    // the press tells a new click from an earlier change of a box.
    list->viewport()->installEventFilter(this);
    connect(list, &QListWidget::itemChanged, this, &TypeList::itemChanged);
    connect(list, &QListWidget::itemClicked, this, &TypeList::itemClicked);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, &TypeList::showRowMenu);
}

void TypeList::setClassHidden(int idx, bool hidden)
{
    QListWidgetItem* item = list->item(idx);
    // A negative idx has no item, so the cast below sees only indexes from 0 up.
    if (!item || static_cast<std::size_t>(idx) >= hidden_.size())
        return;
    hidden_[idx] = hidden;
    const QSignalBlocker quiet(list);
    // An empty QVariant clears the role.
    item->setData(ClassRowDelegate::HiddenRole, hidden ? QVariant(true) : QVariant());
}

QMenu* TypeList::rowMenu(int idx)
{
    auto* menu = new QMenu(list);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool hidden = classHidden(idx);
    QAction* toggle = menu->addAction(hidden ? tr("Show class") : tr("Hide class"));
    // The state is captured when the menu is built, so the request matches the text the user saw.
    connect(toggle, &QAction::triggered, this, [this, idx, hidden] { emit hideClassRequested(idx, !hidden); });
    QAction* all = menu->addAction(tr("Show all classes"));
    all->setEnabled(std::find(hidden_.begin(), hidden_.end(), true) != hidden_.end());
    connect(all, &QAction::triggered, this, &TypeList::showAllClassesRequested);
    return menu;
}

void TypeList::showRowMenu(const QPoint& pos)
{
    QListWidgetItem* item = list->itemAt(pos);
    if (!item)
        return;
    rowMenu(list->row(item))->popup(list->viewport()->mapToGlobal(pos));
}

bool TypeList::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends a double click in place of the second press, so both must clear the mark.
    if (watched == list->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        boxChangedRow_ = -1;
    return QWidget::eventFilter(watched, event);
}

void TypeList::itemClicked(QListWidgetItem* item)
{
    // The click toggled the row's protection: the current class stays.
    if (boxChangedRow_ >= 0 && boxChangedRow_ == list->row(item)) {
        boxChangedRow_ = -1;
        return;
    }
    // The lookup by text works because counts and keys are stored under other roles.
    type = classes->getIdxByName(item->text().toLatin1().toStdString());
    list->viewport()->update();
    emit typeChanged(type);
}

bool TypeList::setType(int idx)
{
    if (!list->item(idx))
        return false;
    type = idx;
    list->scrollToItem(list->item(idx));
    list->viewport()->update();
    // Emitted even when idx was already current.
    emit typeChanged(type);
    return true;
}

void TypeList::setCount(int idx, long long n)
{
    QListWidgetItem* item = list->item(idx);
    if (!item || item->data(ClassRowDelegate::CountRole) == QVariant(n))
        return;
    // Not a change of the row's box: the panel's slot must not hear of it.
    const QSignalBlocker quiet(list);
    item->setData(ClassRowDelegate::CountRole, n);
}

void TypeList::itemChanged(QListWidgetItem* item)
{
    const int row = list->row(item);
    const bool was = badType(row);
    const bool checked = item->data(Qt::CheckStateRole).toInt() != 0;
    // Any change to a row's data lands here; only a box that differs from its stored flag marks
    // the row. The test must come before updateProtection, which is handed ignore.
    if (row >= 0 && static_cast<std::size_t>(row) < ignore.size() && ignore[row] != checked)
        boxChangedRow_ = row;
    updateProtection(row, ignore, checked);
    if (badType(row) != was)
        emit protectionChanged(row, badType(row));
}
