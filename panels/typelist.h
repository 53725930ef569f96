// The label list: one row per class, in the class's colour, with a check box.
// A click on a row makes its class current; a click on its check box only
// protects (or frees) the class's points from being labelled over. A
// right-click offers to hide or show the row's class, or every class; a
// hidden class's row is greyed.
#pragma once

#include <QWidget>
#include <vector>

class classify;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPoint;

class TypeList : public QWidget {
    Q_OBJECT

public:
    TypeList(classify* classes, QWidget* parent = nullptr);

    int getType() const { return type; }
    // Makes class idx current, as a click on its row does (typeChanged);
    // false for an index without a row.
    bool setType(int idx);
    // The keys 1 to 9 and 0 choose the first ten classes; each of those rows
    // shows its key.
    static constexpr int keyedRows = 10;
    // Protection of class index idx; false for an index the panel has no row for.
    bool badType(int idx) const
    {
        return idx >= 0 && static_cast<std::size_t>(idx) < ignore.size() && ignore[idx];
    }

    // Shows n, the number of points of class idx, beside its row's name (the
    // row's text stays the class name).
    void setCount(int idx, long long n);

    // Shows whether the points of class idx are hidden (the row greyed).
    void setClassHidden(int idx, bool hidden);
    bool classHidden(int idx) const
    {
        return idx >= 0 && static_cast<std::size_t>(idx) < hidden_.size() && hidden_[idx];
    }
    // The menu of row idx: "Hide class" (or "Show class" while it is hidden)
    // and "Show all classes". Deleted when closed.
    QMenu* rowMenu(int idx);

    classify* classes;
    QListWidget* list;
    std::vector<bool> ignore;  // one per class index: true while its box is checked
    int type;                  // current class index

signals:
    // The current class became idx (by a click on its row).
    void typeChanged(int idx);
    // The box of class idx was checked (on) or cleared.
    void protectionChanged(int idx, bool on);
    // The row menu asked to hide (or show) the points of class idx.
    void hideClassRequested(int idx, bool hide);
    void showAllClassesRequested();

public slots:
    void itemClicked(QListWidgetItem* item);
    void itemChanged(QListWidgetItem* item);

private slots:
    void showRowMenu(const QPoint& pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<bool> hidden_;
    int boxChangedRow_ = -1;  // whose box the click being handled changed
};
