#include "select/brushselect.h"

#include "nodes/IndexedPick.h"
#include "nodes/SoIndexedNew.h"
#include "screen/DepthMap.h"
#include "screen/PickBounds.h"
#include "screen/ScreenIndex.h"
#include "select/SelectionHost.h"
#include "select/VisibleOnly.h"

#include <Inventor/SoPickedPoint.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/elements/SoCoordinateElement.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/lists/SoPickedPointList.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoEventCallback.h>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The scan points a paint step takes: those the ray pick would take, found
// through the screen index and decided by the pick's own tests; and, when
// the pointer jumped farther than the radius since the last step, those
// within the radius of the jump's path on the screen. With "Visible only",
// of those the ones that can be seen.
class BrushPick : public IndexedPick {
public:
    BrushPick(SoRayPickAction* action, std::vector<int32_t>& hits, std::vector<int32_t>& along,
              const VisibleOnly* only)
        : IndexedPick(action), hits_(hits), along_(along), only_(only && only->on ? only : nullptr)
    {
        hits_.clear();
        along_.clear();
    }

    // The jump from a to b (window pixels) is painted with radius r.
    void paintPath(const SbVec2s& a, const SbVec2s& b, float r)
    {
        from_ = a;
        to_ = b;
        pathRadius_ = r;
    }

    bool pick(SoIndexedNew* node, SoRayPickAction* action) override
    {
        if (!candidates(node->screenIndex(action), node->coordIndex.getValues(0), action, candidates_, true))
            return false;
        map_ = only_ ? node->depthMap(action) : nullptr;
        const SoCoordinateElement* ce = SoCoordinateElement::getInstance(action->getState());
        const int32_t* ci = node->coordIndex.getValues(0);
        // The pick's own tests decide only the points at the edge of its
        // reach or at a plane; the rule with a margin decides the rest.
        const PickBounds bounds(action);
        const SbVec3f* xyz = ce->is3D() ? ce->getArrayPtr3() : nullptr;
        const std::size_t n = candidates_.size();
        for (std::size_t k = 0; k < n; ++k) {
            // The candidates lie in cell order, scattered over the scan's
            // arrays: fetch ahead what the next ones read.
            constexpr std::size_t ahead = 16;
            if (k + 2 * ahead < n)
                __builtin_prefetch(ci + candidates_[k + 2 * ahead]);
            if (xyz && k + ahead < n)
                __builtin_prefetch(xyz + ci[candidates_[k + ahead]]);
            const int32_t i = candidates_[k];
            const SbVec3f& p = xyz ? xyz[ci[i]] : ce->get3(ci[i]);
            const PickBounds::Verdict v = bounds.of(p);
            if (v == PickBounds::Taken ||
                (v == PickBounds::Undecided && action->intersect(p) && action->isBetweenPlanes(p))) {
                ++picked;
                if (!map_ || map_->visible(i, only_->depth))
                    hits_.push_back(ci[i]);
            }
        }
        if (pathRadius_ >= 0.0f)
            pickPath(node, action, ce, ci);
        return true;
    }

    int picked = 0;  // what the ray pick would have counted for the scan

private:
    void pickPath(SoIndexedNew* node, SoRayPickAction* action, const SoCoordinateElement* ce,
                  const int32_t* ci)
    {
        const ScreenIndex* index = node->screenIndex(action);
        const ScreenIndex::View view = ViewKey::of(action->getState());
        const double r = pathRadius_;
        const double ax = from_[0], ay = from_[1], dx = to_[0] - ax, dy = to_[1] - ay;
        const double len2 = dx * dx + dy * dy;
        const int x0 = int(std::floor(std::min(ax, ax + dx) - r - 2)), x1 = int(std::ceil(std::max(ax, ax + dx) + r + 2));
        const int y0 = int(std::floor(std::min(ay, ay + dy) - r - 2)), y1 = int(std::ceil(std::max(ay, ay + dy) + r + 2));
        index->forEachRun(x0, y0, x1, y1, [&](int first, int last) {
            for (int k = first; k < last; ++k) {
                const ScreenIndex::Entry& e = (*index)[k];
                if (e.pixel[0] < x0 || e.pixel[0] > x1 || e.pixel[1] < y0 || e.pixel[1] > y1)
                    continue;
                const SbVec3f& p = ce->get3(ci[e.position]);
                const SbVec2d w = ScreenIndex::windowOf(view.mvp, p, view.origin, view.size);
                const double t = len2 > 0 ? std::clamp(((w[0] - ax) * dx + (w[1] - ay) * dy) / len2, 0.0, 1.0) : 0.0;
                const double ex = w[0] - (ax + t * dx), ey = w[1] - (ay + t * dy);
                if (ex * ex + ey * ey <= r * r && action->isBetweenPlanes(p) &&
                    (!map_ || map_->visible(e.pixel, e.depth, only_->depth)))
                    along_.push_back(ci[e.position]);
            }
        });
    }

    std::vector<int32_t>& hits_;
    std::vector<int32_t>& along_;
    std::vector<int32_t> candidates_;
    const VisibleOnly* only_;
    const DepthMap* map_ = nullptr;
    SbVec2s from_{0, 0}, to_{0, 0};
    float pathRadius_ = -1.0f;
};

}  // namespace

SO_NODE_SOURCE(brushSelect);

void brushSelect::initClass()
{
    SO_NODE_INIT_CLASS(brushSelect, SoSelection, "SoSelection");
}

brushSelect::brushSelect(SelectionHost* window_)
    : window(window_), pickAction(nullptr), sceneRoot(nullptr), cbChildren(nullptr),
      callbackNode(nullptr), painting(false)
{
    SO_NODE_CONSTRUCTOR(brushSelect);
    SO_NODE_ADD_FIELD(rad, (0.0f));

    callbackNode = new SoEventCallback;
    callbackNode->addEventCallback(SoMouseButtonEvent::getClassTypeId(), mouseButtonCB, this);

    pickAction = new SoRayPickAction(window ? window->viewportRegion() : SbViewportRegion());
    pickAction->setPickAll(TRUE);
    pickAction->setRadius(10.0f);

    sceneRoot = window ? window->sceneRoot() : nullptr;

    cbChildren = new SoChildList(this);
    cbChildren->append(callbackNode);
}

brushSelect::~brushSelect()
{
    std::puts("DEST");
    delete pickAction;
    delete cbChildren;
}

void brushSelect::setRad(int r)
{
    rad.setValue(static_cast<float>(r));
    pickAction->setRadius(rad.getValue());
}

SoChildList* brushSelect::getChildren()
{
    return cbChildren;
}

void brushSelect::handleEvent(SoHandleEventAction* action)
{
    cbChildren->traverse(action);
}

void brushSelect::GLRender(SoGLRenderAction*)
{
    std::puts("YoD!");
}

void brushSelect::mouseButtonCB(void* data, SoEventCallback* cb)
{
    auto* brush = static_cast<brushSelect*>(data);
    const SoEvent* ev = cb->getEvent();
    if (SoMouseButtonEvent::isButtonPressEvent(ev, SoMouseButtonEvent::BUTTON1)) {
        if (brush->window)
            brush->window->beginStroke();
        // The press starts a new path: nothing is painted between strokes.
        brush->last_ = ev->getPosition();
        brush->previous_.clear();
        location2CB(brush, cb);
        // A press without a release in between (focus lost mid-stroke) must
        // not paint twice per motion.
        if (!brush->painting)
            cb->addEventCallback(SoLocation2Event::getClassTypeId(), location2CB, brush);
        brush->painting = true;
    } else if (SoMouseButtonEvent::isButtonReleaseEvent(ev, SoMouseButtonEvent::BUTTON1)) {
        std::puts("left mouse released!");
        cb->removeEventCallback(SoLocation2Event::getClassTypeId(), location2CB, brush);
        brush->painting = false;
    }
}

void brushSelect::location2CB(void* data, SoEventCallback* cb)
{
    auto* brush = static_cast<brushSelect*>(data);
    SelectionHost* host = brush->window;
    if (!host)
        return;
    // The root and viewport are read at every step: the first brush is made
    // before the viewer has its scene, and the viewer may be resized later.
    brush->sceneRoot = host->sceneRoot();
    if (!brush->sceneRoot)
        return;
    brush->paintStep(host, cb->getEvent()->getPosition());
}

void brushSelect::paintStep(SelectionHost* host, const SbVec2s& at)
{
    pickAction->setViewportRegion(host->viewportRegion());
    pickAction->setPoint(at);
    int scanPicked = 0;
    if (useIndex) {
        BrushPick pick(pickAction, hits_, along_, visibleOnly);
        const float r = pickAction->getRadius();
        const float dx = float(at[0] - last_[0]), dy = float(at[1] - last_[1]);
        if (dx * dx + dy * dy > r * r)
            pick.paintPath(last_, at, r);
        pickAction->apply(sceneRoot);
        scanPicked = pick.picked;
    } else {
        hits_.clear();
        along_.clear();
        pickAction->apply(sceneRoot);
    }
    last_ = at;

    const SoPickedPointList& picked = pickAction->getPickedPointList();
    const int n = picked.getLength();
    std::printf("npts: %d\n", scanPicked + n);
    host->label_points(hits_.data(), hits_.size());
    // The path's points that the picks at either end took are labelled
    // there, once.
    if (!along_.empty()) {
        std::sort(along_.begin(), along_.end());
        along_.erase(std::unique(along_.begin(), along_.end()), along_.end());
        std::vector<int32_t> taken(hits_);
        std::sort(taken.begin(), taken.end());
        std::sort(previous_.begin(), previous_.end());
        along_.erase(std::remove_if(along_.begin(), along_.end(),
                                    [&](int32_t idx) {
                                        return std::binary_search(taken.begin(), taken.end(), idx) ||
                                               std::binary_search(previous_.begin(), previous_.end(), idx);
                                    }),
                     along_.end());
        host->label_points(along_.data(), along_.size());
    }
    previous_.assign(hits_.begin(), hits_.end());
    for (int i = 0; i < n; ++i) {
        const SoDetail* d = picked[i]->getDetail();
        if (d && d->isOfType(SoPointDetail::getClassTypeId()))
            host->label_point(static_cast<const SoPointDetail*>(d)->getCoordinateIndex());
    }
    // Picked paths hold the root, and the root holds this brush: kept, they
    // would keep a replaced brush (and its whole scene) alive.
    pickAction->reset();
    host->endStep();
}
