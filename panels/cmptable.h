// The label comparison table: one row per class of the labels as they
// stand, one column per class of a compared label file; each cell shows how
// many points have that pair of classes, and unchecking it hides them
// (checking it shows them again). The counts follow the labelling while the
// table is open.
#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class classify;
class labelled_ptx;
class PointVisibility;
class QTableWidget;
class QTimer;
class ShownMap;
class SoMFBool;
class SoMFInt32;

class CmpTable : public QWidget {
    Q_OBJECT

public:
    // Always a top-level window; parent is not used for the widget.
    CmpTable(classify* classes, QWidget* parent = nullptr);
    ~CmpTable() override;

    // Compares the scan's own labels, as read with it, with its comparison
    // labels (labelled_ptx::compare); every valid point is a shown point.
    void setPtx(labelled_ptx* scan, SoMFBool* vis);
    // Compares the labelling as it stands (classOf: the class index of every
    // shown point) with the ids of label file `file` (compared: one per grid
    // position; shown: which positions hold a shown point).
    void setComparison(const QString& file, const std::vector<char>& compared, const ShownMap& shown,
                       const SoMFInt32* classOf, SoMFBool* vis);
    // Hides and shows through the window's visibility, which also knows the
    // hidden classes; without one the table writes vis alone.
    void setVisibility(PointVisibility* shown);
    QStringList getLabels() const;
    // Shows or hides every point whose own class is row and compared class col.
    void toggle_pts(int row, int col, bool show);
    // Points of own class row and compared class col, as last counted.
    long long count(int row, int col) const;

    SoMFBool* vis;
    labelled_ptx* ptx;
    QTableWidget* table;
    classify* classes;

public slots:
    void cellChanged(int row, int col);
    void showAll();
    // The labels changed: the counts follow once they settle.
    void labelsChanged();
    // Counts every cell again from the labels as they stand.
    void recount();

protected:
    // Its cells are the only way back to the points they hid: shown again.
    void closeEvent(QCloseEvent* event) override;

private:
    int ownClass(int k) const;
    // Room for an 8 x 8 table (or the whole of a smaller one) without
    // scrolling, where the screen has it.
    void fitToCells();

    PointVisibility* shown_ = nullptr;
    std::unique_ptr<PointVisibility> own_;  // when no visibility is given
    const SoMFInt32* classOf_ = nullptr;    // the labelling as it stands; null: ownIds_
    std::vector<char> ownIds_;              // own label id of every shown point (setPtx)
    std::vector<char> comparedIds_;         // compared label id of every shown point
    std::vector<int> classOfId_;            // class index of every label byte (256)
    std::vector<long long> counts_;         // n x n, row-major
    QTimer* recount_;
};
