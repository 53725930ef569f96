#include "panels/typelist.h"

#include "classes/classify.h"
#include "panels/classrows.h"
#include "panels/classrowdelegate.h"

#include <QListWidget>
#include <QSignalBlocker>

TypeList::TypeList(classify* classes_, QWidget* parent)
    : QWidget(parent), classes(classes_), list(nullptr), type(-1)
{
    list = buildClassRows(this, classes);
    // The current class is marked by the delegate, in bold and framed, over
    // its own colour: a selection colour would hide it.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setItemDelegate(new ClassRowDelegate([this] { return type; }, list));
    ignore.assign(classes->names.size(), false);

    type = classes->getIdxByName("none");
    list->setCurrentRow(type);

    connect(list, &QListWidget::itemChanged, this, &TypeList::itemChanged);
    connect(list, &QListWidget::itemClicked, this, &TypeList::itemClicked);
}

void TypeList::itemClicked(QListWidgetItem* item)
{
    type = classes->getIdxByName(item->text().toLatin1().toStdString());
    list->viewport()->update();
    emit typeChanged(type);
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
    updateProtection(list->row(item), ignore, item->data(Qt::CheckStateRole).toInt() != 0);
}
