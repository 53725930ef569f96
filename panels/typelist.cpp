#include "panels/typelist.h"

#include "classes/classify.h"
#include "panels/classrows.h"

#include <QListWidget>

TypeList::TypeList(classify* classes_, QWidget* parent)
    : QWidget(parent), classes(classes_), list(nullptr), type(-1)
{
    list = buildClassRows(this, classes);
    ignore.assign(classes->names.size(), false);

    type = classes->getIdxByName("none");
    list->setCurrentRow(type);

    connect(list, &QListWidget::itemChanged, this, &TypeList::itemChanged);
    connect(list, &QListWidget::itemClicked, this, &TypeList::itemClicked);
}

void TypeList::itemClicked(QListWidgetItem* item)
{
    type = classes->getIdxByName(item->text().toLatin1().toStdString());
}

void TypeList::itemChanged(QListWidgetItem* item)
{
    updateProtection(list->row(item), ignore, item->data(Qt::CheckStateRole).toInt() != 0);
}
