/*
 * Keeps one protection flag per class in step with the rows' check boxes, while type is set once,
 * at construction.
 */
#include "panels/restlist.h"

#include "classes/classify.h"
#include "panels/classrows.h"

#include <QListWidget>

RestList::RestList(classify* classes_, QWidget* parent)
    : QWidget(parent), classes(classes_), list(nullptr), type(-1)
{
    list = buildClassRows(this, classes);
    ignore.assign(classes->names.size(), false);

    type = classes->getIdxByName("none");
    list->setCurrentRow(type);

    // Connected last, so filling the rows does not reach itemClicked.
    connect(list, &QListWidget::itemChanged, this, &RestList::itemClicked);
}

void RestList::itemClicked(QListWidgetItem* item)
{
    updateProtection(list->row(item), ignore, item->data(Qt::CheckStateRole).toInt() != 0);
}
