#include "panels/cmptable.h"

#include "classes/classify.h"
#include "nodes/PointVisibility.h"
#include "panels/labelclass.h"
#include "scan/ptx.h"

#include <Inventor/fields/SoMFBool.h>

#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace {

constexpr char noneLabel = -20;

}  // namespace

CmpTable::CmpTable(classify* classes_, QWidget*)
    : QWidget(nullptr), vis(nullptr), ptx(nullptr), table(nullptr), classes(classes_)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose);
    const int n = static_cast<int>(classes->names.size());
    table = new QTableWidget(n, n);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            item->setCheckState(Qt::Checked);
            table->setItem(r, c, item);
        }
    }
    connect(table, &QTableWidget::cellChanged, this, &CmpTable::cellChanged);
    table->setHorizontalHeaderLabels(getLabels());
    table->setVerticalHeaderLabels(getLabels());

    auto* layout = new QVBoxLayout;
    layout->addWidget(table);
    auto* all = new QPushButton(tr("Show all points"));
    connect(all, &QPushButton::clicked, this, &CmpTable::showAll);
    layout->addWidget(all);
    setLayout(layout);
    show();
}

CmpTable::~CmpTable() = default;

void CmpTable::setPtx(labelled_ptx* scan, SoMFBool* mask)
{
    ptx = scan;
    vis = mask;
    if (!shown_ || shown_ == own_.get()) {
        own_ = std::make_unique<PointVisibility>();
        own_->attach(mask, nullptr, 0);
        shown_ = own_.get();
    }
}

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

void CmpTable::cellChanged(int row, int col)
{
    std::printf("pressed row %d col %d\n", row, col);
    const QTableWidgetItem* item = table->item(row, col);
    const bool shown = item && item->checkState() == Qt::Checked;
    if (shown)
        std::puts("showing");
    toggle_pts(row, col, shown);
}

template <class F> void CmpTable::forEachShown(F f)
{
    const int n = vis->getNum();
    int k = 0;
    for (int r = 0; r < ptx->rows; ++r) {
        for (int c = 0; c < ptx->cols && k < n; ++c) {
            double* p = nullptr;
            ptx->get_pt(r, c, p);
            if (p)
                f(r * ptx->cols + c, k++);
        }
    }
}

void CmpTable::toggle_pts(int row, int col, bool show)
{
    if (!ptx || !vis || !shown_)
        return;
    LabelClass classOf(*classes);
    auto label = [](const auto& labels, std::size_t j) {
        // A label file shorter than the scan leaves the rest "none".
        return j < labels.size() ? labels[j] : noneLabel;
    };
    forEachShown([&](int j, int k) {
        if (classOf(label(ptx->labels, j)) == row && classOf(label(ptx->cmp_labels, j)) == col)
            shown_->setTableShown(k, show);
    });
    shown_->close();
}

void CmpTable::showAll()
{
    if (!ptx || !vis || !shown_)
        return;
    shown_->showAllTable();
}
