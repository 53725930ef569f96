// Real mouse clicks on the rows of a label panel's list.
#pragma once

#include <QListWidget>
#include <QTest>

// Clicks row i of list: on its text, or on its check box.
inline void clickRow(QListWidget* list, int i, bool onCheckBox)
{
    QRect r = list->visualItemRect(list->item(i));
    QPoint at = onCheckBox ? QPoint(r.left() + r.height() / 2, r.center().y()) : r.center() + QPoint(20, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}
