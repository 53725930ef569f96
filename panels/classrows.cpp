#include "panels/classrows.h"

#include "classes/classify.h"

#include <QBrush>
#include <QColor>
#include <QGroupBox>
#include <QListWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <string>

QListWidget* buildClassRows(QWidget* panel, classify* classes)
{
    auto* box = new QGroupBox(QObject::tr("Labels"), panel);
    auto* boxLayout = new QVBoxLayout;
    auto* list = new QListWidget;
    boxLayout->addWidget(list);
    box->setLayout(boxLayout);
    // Without a layout of its own the box would keep its hint size inside the
    // tool window and clip the list; this makes it follow the panel.
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);

    const int n = static_cast<int>(classes->names.size());
    for (int i = 0; i < n; ++i) {
        std::string name;
        unsigned char r = 0, g = 0, b = 0;
        classes->getClassByIdx(i, name, r, g, b);
        auto* item = new QListWidgetItem(QString::fromUtf8(name.c_str()));
        item->setData(Qt::BackgroundRole, QBrush(QColor(r, g, b, 255)));
        item->setData(Qt::CheckStateRole, Qt::Unchecked);
        list->addItem(item);
    }
    return list;
}

void updateProtection(int row, std::vector<bool>& flags, bool checked)
{
    if (row < 0 || static_cast<std::size_t>(row) >= flags.size())
        return;
    if (checked) {
        std::puts("ignoring");
        flags[row] = true;
    } else {
        flags[row] = false;
        std::puts("not ignoring");
    }
}
