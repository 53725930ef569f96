// The label list without a current class: the rows and their protecting check
// boxes only. Clicking a row changes nothing; getType() stays "none".
#pragma once

#include <QWidget>
#include <vector>

class classify;
class QListWidget;
class QListWidgetItem;

class RestList : public QWidget {
    Q_OBJECT

public:
    RestList(classify* classes, QWidget* parent = nullptr);

    int getType() const { return type; }
    bool badType(int idx) const
    {
        return idx >= 0 && static_cast<std::size_t>(idx) < ignore.size() && ignore[idx];
    }

    classify* classes;
    QListWidget* list;
    std::vector<bool> ignore;
    int type;

public slots:
    // Connected to the list's itemChanged: follows the row's check box.
    void itemClicked(QListWidgetItem* item);
};
