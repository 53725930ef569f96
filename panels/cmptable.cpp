/*
 * Compares two labellings of the same points in a square table: the row is a point's own class,
 * the column its class in the compared labels, and the cell holds the number of such points and a
 * box that shows or hides them. Both entry points end in setComparison, which stores one compared
 * id per shown point, resolves ids to classes, counts and sizes the window. Own classes come
 * either from a live field or from ids copied out of the scan. The index k used throughout numbers
 * the shown points, not the scan's points, and ties ids, classes and visibility together.
 */
#include "panels/cmptable.h"

#include "classes/classify.h"
#include "labelling/shownmap.h"
#include "nodes/PointVisibility.h"
#include "panels/classrowdelegate.h"
#include "panels/labelclass.h"
#include "scan/ptx.h"

#include <Inventor/fields/SoMFBool.h>
#include <Inventor/fields/SoMFInt32.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

constexpr char noneLabel = -20;
// Marks an id not looked up yet. Being negative, it also fails the range checks made before a
// class is used as a table index.
constexpr int unresolved = -2;

}  // namespace

// The parent argument is ignored, so this is a window of its own. It deletes itself when closed,
// so a pointer kept to it is invalid from then on.
CmpTable::CmpTable(classify* classes_, QWidget*)
    : QWidget(nullptr), vis(nullptr), ptx(nullptr), table(nullptr), classes(classes_), recount_(new QTimer(this))
{
    // A table left open does not keep the application running once its other windows are closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Compare labels"));
    const int n = static_cast<int>(classes->names.size());
    table = new QTableWidget(n, n);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            item->setCheckState(Qt::Checked);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r, c, item);
        }
    }
    // Connected only after the cells are filled, since setting the items would otherwise already
    // reach cellChanged.
    connect(table, &QTableWidget::cellChanged, this, &CmpTable::cellChanged);
    table->setHorizontalHeaderLabels(getLabels());
    table->setVerticalHeaderLabels(getLabels());

    auto* layout = new QVBoxLayout;
    layout->addWidget(table);
    auto* all = new QPushButton(tr("Show all points"));
    connect(all, &QPushButton::clicked, this, &CmpTable::showAll);
    // Must stay the second layout item: fitToCells reads the button's height through itemAt(1).
    layout->addWidget(all);
    setLayout(layout);
    // A burst of strokes is counted once, after it.
    recount_->setSingleShot(true);
    recount_->setInterval(150);
    connect(recount_, &QTimer::timeout, this, &CmpTable::recount);
    fitToCells();
    show();
}

CmpTable::~CmpTable() = default;

// Takes both labellings from the scan itself. ownIds_ has to be filled before setComparison runs,
// because the ids are resolved there.
void CmpTable::setPtx(labelled_ptx* scan, SoMFBool* mask)
{
    ptx = scan;
    std::vector<bool> valid(std::size_t(std::max(scan->npts(), 0)), false);
    for (int j = 0; j < scan->npts(); ++j) {
        const point* p = scan->get_pt(j);
        valid[std::size_t(j)] = p && p->valid;
        // A scan that is not in memory hands out points that the caller has to free.
        if (p && !scan->in_memory)
            delete p;
    }
    const ShownMap shown(scan->rows, scan->cols, valid);
    ownIds_.clear();
    shown.forEachShown([&](std::size_t j, int32_t) {
        ownIds_.push_back(j < scan->labels.size() ? scan->labels[j] : noneLabel);
    });
    setComparison(QString::fromStdString(scan->label_name), scan->cmp_labels, shown, nullptr, mask);
}

void CmpTable::setComparison(const QString& file, const std::vector<char>& compared, const ShownMap& shown,
                             const SoMFInt32* classOf, SoMFBool* mask)
{
    // The mask and the class field are kept as pointers, not copied, so both must outlive their
    // use here.
    vis = mask;
    classOf_ = classOf;
    // The mask may be shorter than the points (while nothing is hidden).
    const int numShown = !vis ? 0 : classOf ? classOf->getNum() : shown.points();
    // A visibility object given through setVisibility is kept; only the table's own one is
    // replaced, so that it is attached to the new mask and size.
    if (!shown_ || shown_ == own_.get()) {
        own_ = std::make_unique<PointVisibility>();
        own_->attach(mask, nullptr, 0, numShown);
        shown_ = own_.get();
    }
    comparedIds_.clear();
    comparedIds_.reserve(std::size_t(numShown));
    shown.forEachShown([&](std::size_t j, int32_t k) {
        // A label file shorter than the scan leaves the rest "none".
        if (k < numShown)
            comparedIds_.push_back(j < compared.size() ? compared[j] : noneLabel);
    });
    // Every id present is looked up once, in the order the points meet them.
    classOfId_.assign(256, unresolved);
    LabelClass lookup(*classes);
    auto resolve = [&](char id) {
        // The cast keeps negative ids inside the 256 entries: -20 becomes 236.
        int& c = classOfId_[static_cast<unsigned char>(id)];
        if (c == unresolved)
            c = lookup(id);
    };
    for (std::size_t k = 0; k < comparedIds_.size(); ++k) {
        if (!classOf_ && k < ownIds_.size())
            resolve(ownIds_[k]);
        resolve(comparedIds_[k]);
    }
    if (!file.isEmpty())
        setWindowTitle(tr("Compare labels \u2014 %1").arg(file));
    // Counted at once rather than through the timer, since fitToCells measures the columns by
    // their texts.
    recount();
    fitToCells();
}

// Switches to a visibility object that the caller owns. shown_ is redirected before own_ is freed,
// so it never points at a deleted object.
void CmpTable::setVisibility(PointVisibility* shown)
{
    shown_ = shown;
    own_.reset();
}

QStringList CmpTable::getLabels() const
{
    QStringList names;
    for (const std::string& name : classes->names)
        names << QString::fromUtf8(name.c_str());
    return names;
}

int CmpTable::ownClass(int k) const
{
    // The field is read afresh at each call and so follows relabelling, while ownIds_ keeps the
    // labels as setPtx found them. A point beyond the end of either has class -1, which matches no
    // row.
    if (classOf_)
        return k < classOf_->getNum() ? (*classOf_)[k] : -1;
    return std::size_t(k) < ownIds_.size() ? classOfId_[static_cast<unsigned char>(ownIds_[std::size_t(k)])] : -1;
}

void CmpTable::cellChanged(int row, int col)
{
    std::printf("pressed row %d col %d\n", row, col);
    const QTableWidgetItem* item = table->item(row, col);
    const bool shown = item && item->checkState() == Qt::Checked;
    if (shown)
        std::puts("showing");
    toggle_pts(row, col, shown);
}

void CmpTable::toggle_pts(int row, int col, bool show)
{
    if (!vis || !shown_)
        return;
    const int n = static_cast<int>(comparedIds_.size());
    for (int k = 0; k < n; ++k)
        if (ownClass(k) == row && classOfId_[static_cast<unsigned char>(comparedIds_[std::size_t(k)])] == col)
            shown_->setTableShown(k, show);
    // Called once after the whole batch, not per point.
    shown_->close();
}

// Shows the points of unticked cells again before the window goes, as its boxes can then no longer
// bring them back. The boxes are gathered first so that one pass over the points is enough,
// instead of one pass per unticked cell.
void CmpTable::closeEvent(QCloseEvent* event)
{
    const int n = table->rowCount();
    std::vector<char> unchecked(std::size_t(n) * std::size_t(n), 0);
    bool any = false;
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) {
            const QTableWidgetItem* item = table->item(row, col);
            const bool off = item && item->checkState() != Qt::Checked;
            // Cells are stored row by row: with 5 classes, row 2 and column 3 land at 2 * 5 + 3 =
            // 13.
            unchecked[std::size_t(row) * std::size_t(n) + std::size_t(col)] = off;
            any = any || off;
        }
    if (any && vis && shown_) {
        const int points = static_cast<int>(comparedIds_.size());
        for (int k = 0; k < points; ++k) {
            const int own = ownClass(k);
            const int cmp = classOfId_[static_cast<unsigned char>(comparedIds_[std::size_t(k)])];
            if (own >= 0 && own < n && cmp >= 0 && cmp < n && unchecked[std::size_t(own) * std::size_t(n) + std::size_t(cmp)])
                shown_->setTableShown(k, true);
        }
        shown_->close();
    }
    QWidget::closeEvent(event);
}

void CmpTable::showAll()
{
    if (!vis || !shown_)
        return;
    shown_->showAllTable();
}

void CmpTable::labelsChanged()
{
    // Each call restarts the 150 ms wait, so count() returns the old numbers until the strokes
    // pause. Ids copied by setPtx do not change, so without a field there is nothing to recount.
    if (classOf_)
        recount_->start();
}

long long CmpTable::count(int row, int col) const
{
    const int n = table->rowCount();
    if (row < 0 || row >= n || col < 0 || col >= n || counts_.empty())
        return 0;
    return counts_[std::size_t(row) * std::size_t(n) + std::size_t(col)];
}

void CmpTable::recount()
{
    // Drops a pending timed recount, which this one makes needless.
    recount_->stop();
    const int n = table->rowCount();
    counts_.assign(std::size_t(n) * std::size_t(n), 0);
    const int32_t* current = classOf_ ? classOf_->getValues(0) : nullptr;
    const int numCurrent = classOf_ ? classOf_->getNum() : 0;
    const int numShown = static_cast<int>(comparedIds_.size());
    for (int k = 0; k < numShown; ++k) {
        const int own = current ? (k < numCurrent ? current[k] : -1) : ownClass(k);
        const int cmp = classOfId_[static_cast<unsigned char>(comparedIds_[std::size_t(k)])];
        // Points without a class in the table on either side are left out, so the cells may add up
        // to less than the number of shown points.
        if (own >= 0 && own < n && cmp >= 0 && cmp < n)
            ++counts_[std::size_t(own) * std::size_t(n) + std::size_t(cmp)];
    }
    // The texts are not a change of a cell's box.
    const QSignalBlocker quiet(table);
    // If signals were not blocked, each setText would reach cellChanged and send toggle_pts over
    // all the points, once per cell.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            table->item(r, c)->setText(groupedNumber(counts_[std::size_t(r) * std::size_t(n) + std::size_t(c)]));
}

void CmpTable::fitToCells()
{
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    // At most 8 rows and columns set the window's size. With 12 columns, 8 are measured and height
    // is added for the horizontal scroll bar.
    const int shownRows = std::min(table->rowCount(), 8), shownCols = std::min(table->columnCount(), 8);
    int width = table->verticalHeader()->sizeHint().width() + 2 * table->frameWidth();
    for (int c = 0; c < shownCols; ++c)
        width += table->columnWidth(c);
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int r = 0; r < shownRows; ++r)
        height += table->rowHeight(r);
    // Room for the scroll bars of a larger table.
    if (table->columnCount() > shownCols)
        height += table->horizontalScrollBar()->sizeHint().height();
    if (table->rowCount() > shownRows)
        width += table->verticalScrollBar()->sizeHint().width();
    const QMargins m = layout()->contentsMargins();
    QSize want(width + m.left() + m.right(),
               height + m.top() + m.bottom() + layout()->spacing() + layout()->itemAt(1)->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size() - QSize(40, 80);
        want = want.boundedTo(room);
    }
    // The window only grows here, so a size the user has enlarged is kept.
    resize(want.expandedTo(size()));
}
