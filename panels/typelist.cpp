#include "panels/typelist.h"

#include "classes/classify.h"

#include <QBrush>
#include <QColor>
#include <QGroupBox>
#include <QListWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <string>

TypeList::TypeList(classify* classes_, QWidget* parent)
    : QWidget(parent), classes(classes_), list(nullptr), type(-1)
{
    auto* box = new QGroupBox(tr("Labels"), this);
    auto* boxLayout = new QVBoxLayout;
    list = new QListWidget;
    boxLayout->addWidget(list);
    box->setLayout(boxLayout);
    // Without a layout of its own the box would keep its hint size inside the
    // tool window and clip the list; this makes it follow the panel.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);

    const int n = static_cast<int>(classes->names.size());
    ignore.assign(n, false);
    for (int i = 0; i < n; ++i) {
        std::string name;
        unsigned char r = 0, g = 0, b = 0;
        classes->getClassByIdx(i, name, r, g, b);
        auto* item = new QListWidgetItem(QString::fromLatin1(name.c_str()));
        item->setData(Qt::BackgroundRole, QBrush(QColor(r, g, b, 255)));
        item->setData(Qt::CheckStateRole, Qt::Unchecked);
        list->addItem(item);
    }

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
    const int row = list->row(item);
    if (row < 0 || static_cast<std::size_t>(row) >= ignore.size())
        return;
    if (item->data(Qt::CheckStateRole).toInt() != 0) {
        std::puts("ignoring");
        ignore[row] = true;
    } else {
        ignore[row] = false;
        std::puts("not ignoring");
    }
}
