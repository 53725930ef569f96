#include "app/statusview.h"

#include "app/statusline.h"
#include "classes/classify.h"
#include "labelling/labelling.h"
#include "nodes/SoIndexedNew.h"
#include "panels/typelist.h"

#include <Inventor/sensors/SoFieldSensor.h>

#include <QTimer>

#include <algorithm>
#include <string>

StatusView::StatusView(StatusLine* line, TypeList* list, const classify& classes, const Labelling& labelling,
                       QObject* parent)
    : QObject(parent), line_(line), list_(list), classes_(classes), labelling_(labelling)
{
}

StatusView::~StatusView()
{
    delete sensor_;
}

void StatusView::watch(SoIndexedNew* points)
{
    points_ = points;
    delete sensor_;
    sensor_ = new SoFieldSensor(maskChanged, this);
    // Immediate: it only marks the count stale, and a table's change must
    // show in the very next status.
    sensor_->setPriority(0);
    sensor_->attach(&points->visIndex);
    visibleStale_ = true;
}

void StatusView::maskChanged(void* view, SoSensor*)
{
    auto* v = static_cast<StatusView*>(view);
    if (v->visibleStale_)
        return;
    v->visibleStale_ = true;
    QTimer::singleShot(0, v, &StatusView::refresh);
}

void StatusView::refresh()
{
    if (visibleStale_ && points_) {
        // Hiding changes seldom (a comparison table, a class hidden or shown, a
        // stroke into a hidden class), so one count of the whole mask is cheap enough.
        const SbBool* vis = points_->visIndex.getValues(0);
        const int n = std::min(points_->visIndex.getNum(), points_->materialIndex.getNum());
        visible_ = std::count(vis, vis + n, TRUE) + std::max(0, points_->materialIndex.getNum() - n);
        visibleStale_ = false;
    }
    const int none = classes_.getIdxByName("none");
    const LabelCounts& counts = labelling_.counts();
    line_->setCounts(countsText(counts, none, visible_));
    const int current = list_->getType();
    std::string name;
    unsigned char r, g, b;
    if (current >= 0 && current < static_cast<int>(classes_.names.size()))
        classes_.getClassByIdx(current, name, r, g, b);
    line_->setClassText(classText(QString::fromUtf8(name.c_str()), counts.count(current)));
    for (int i = 0; i < counts.numClasses(); ++i)
        list_->setCount(i, counts.count(i));
}

void StatusView::classHidden(int idx, bool hide, bool hidden)
{
    list_->setClassHidden(idx, hidden);
    if (idx >= 0 && idx < static_cast<int>(classes_.names.size()))
        line_->say((hide ? tr("Class %1 hidden") : tr("Class %1 shown")).arg(QString::fromUtf8(classes_.names[idx].c_str())));
}

void StatusView::everyClassShown()
{
    for (int i = 0; i < static_cast<int>(classes_.names.size()); ++i)
        list_->setClassHidden(i, false);
    line_->say(tr("Every class shown"));
}

void StatusView::computingNormals()
{
    line_->say(tr("Computing surface normals\u2026"));
    // Shown at once: the click goes on to wait for them.
    line_->repaint();
}

void StatusView::normalsReady(int points)
{
    line_->say(growReadyText(points));
}

void StatusView::showMode(bool viewing, const QString& tool)
{
    line_->setMode(modeText(viewing, tool));
}
