// The label comparison table: one row per class of the scan's own labels,
// one column per class of a compared label file; unchecking a cell hides
// the points of that combination, checking it shows them again.
#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

class classify;
class labelled_ptx;
class PointVisibility;
class QTableWidget;
class SoMFBool;

class CmpTable : public QWidget {
    Q_OBJECT

public:
    // Always a top-level window; parent is not used for the widget.
    CmpTable(classify* classes, QWidget* parent = nullptr);
    ~CmpTable() override;

    void setPtx(labelled_ptx* scan, SoMFBool* vis);
    // Hides and shows through the window's visibility, which also knows the
    // hidden classes; without one the table writes vis alone.
    void setVisibility(PointVisibility* shown);
    QStringList getLabels() const;
    // Shows or hides every point whose own class is row and compared class col.
    void toggle_pts(int row, int col, bool show);

    SoMFBool* vis;
    labelled_ptx* ptx;
    QTableWidget* table;
    classify* classes;

public slots:
    void cellChanged(int row, int col);
    void showAll();

private:
    PointVisibility* shown_ = nullptr;
    std::unique_ptr<PointVisibility> own_;  // when no visibility is given

    // f(grid index, shown-point index) for every valid grid position, in
    // grid order: shown point k is the k-th valid position.
    template <class F> void forEachShown(F f);
};
