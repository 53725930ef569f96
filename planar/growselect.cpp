/*
 * Labels a whole region with one click. A press of the left button is turned into a seed by
 * pointUnder, which searches the screen index of each point set the scene traversal reaches;
 * growFrom then grows a region from the seed over the scan grid, drops unseen points if asked to,
 * and hands the rest to the window as one stroke. The window, the settings and the grid source
 * come from outside, and missing ones are checked for before use.
 */
#include "planar/growselect.h"

#include "nodes/SoIndexedNew.h"
#include "screen/DepthMap.h"
#include "screen/ScreenIndex.h"
#include "select/SelectionHost.h"
#include "select/VisibleOnly.h"

#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoEventCallback.h>

#include <cmath>
#include <utility>

SO_NODE_SOURCE(growSelect);

void growSelect::initClass()
{
    SO_NODE_INIT_CLASS(growSelect, SoSelection, "SoSelection");
}

growSelect::growSelect(SelectionHost* window_, GridSource grid_, const GrowSettings* settings_)
    : window(window_), grid(std::move(grid_)), settings(settings_), callbackNode(nullptr),
      cbChildren(nullptr)
{
    SO_NODE_CONSTRUCTOR(growSelect);
    callbackNode = new SoEventCallback;
    callbackNode->addEventCallback(SoMouseButtonEvent::getClassTypeId(), mouseButtonCB, this);
    // The callback node sits in a child list of the tool's own. The list holds the reference that
    // keeps the node alive, so deleting the list in the destructor releases it.
    cbChildren = new SoChildList(this);
    cbChildren->append(callbackNode);
}

growSelect::~growSelect()
{
    delete cbChildren;
}

SoChildList* growSelect::getChildren()
{
    return cbChildren;
}

void growSelect::handleEvent(SoHandleEventAction* action)
{
    // Only the callback node gets the event; SoSelection's own event handling is not called.
    cbChildren->traverse(action);
}

void growSelect::mouseButtonCB(void* data, SoEventCallback* cb)
{
    auto* tool = static_cast<growSelect*>(data);
    const SoEvent* ev = cb->getEvent();
    // Releases and other buttons end here.
    if (!SoMouseButtonEvent::isButtonPressEvent(ev, SoMouseButtonEvent::BUTTON1))
        return;
    const int seed = tool->pointUnder(ev->getPosition());
    if (seed >= 0)
        tool->growFrom(seed);
}

namespace {

// The nearest shown, not hidden point within a radius of a window pixel, over
// every point set the traversal reaches, found in each set's screen index.
struct Under {
    SbVec2s pixel;
    float radius;
    // While point is -1, depth means nothing. Both carry over from one point set to the next, so
    // the result is the best over all sets.
    int point = -1;
    float depth = 0;

    static SoCallbackAction::Response visit(void* data, SoCallbackAction* action, const SoNode* node)
    {
        auto* self = static_cast<Under*>(data);
        auto* set = const_cast<SoIndexedNew*>(static_cast<const SoIndexedNew*>(node));
        if (const ScreenIndex* index = set->screenIndex(action))
            self->search(*index, *set);
        // Pruning keeps the action from going through the set's points one by one; the index has
        // already answered.
        return SoCallbackAction::PRUNE;
    }

    void search(const ScreenIndex& index, const SoIndexedNew& set)
    {
        // Rounded up so the box covers the whole circle: a radius of 2.5 searches 3 pixels each
        // way, and the distance test below trims the corners.
        const int r = static_cast<int>(std::ceil(radius));
        const int x = pixel[0], y = pixel[1];
        const int32_t* ci = set.coordIndex.getValues(0);
        const SbBool* vis = set.visIndex.getValues(0);
        const int numVis = set.visIndex.getNum();
        index.forEachRun(x - r, y - r, x + r, y + r, [&](int first, int last) {
            for (int k = first; k < last; ++k) {
                const ScreenIndex::Entry& e = index[k];
                const float dx = float(e.pixel[0] - x), dy = float(e.pixel[1] - y);
                // A position past the end of visIndex counts as visible.
                if (dx * dx + dy * dy > radius * radius || (e.position < numVis && !vis[e.position]))
                    continue;
                // Within the radius the smaller depth wins, however far the pixel is from the
                // cursor; at equal depth the first found stays.
                if (point < 0 || e.depth < depth) {
                    // e.position counts within the set; coordIndex turns it into the point's index
                    // among the coordinates, which is what growFrom takes as seed.
                    point = ci[e.position];
                    depth = e.depth;
                }
            }
        });
    }
};

// The depth map of the host's point set under the view the scene gives it.
const DepthMap* depthMapOf(SelectionHost* host)
{
    SoNode* root = host->sceneRoot();
    SoIndexedNew* set = host->pointSet();
    if (!root || !set)
        return nullptr;
    struct Found {
        SoIndexedNew* set;
        const DepthMap* map = nullptr;
    } found{set};
    SoCallbackAction action(host->viewportRegion());
    action.addPreCallback(
        SoIndexedNew::getClassTypeId(),
        [](void* data, SoCallbackAction* a, const SoNode* node) {
            auto* f = static_cast<Found*>(data);
            // Other point sets in the scene are passed over. If the traversal never reaches the
            // host's set, map stays null.
            if (node == f->set)
                f->map = f->set->depthMap(a);
            return SoCallbackAction::PRUNE;
        },
        &found);
    action.apply(root);
    return found.map;
}

}  // namespace

int growSelect::pointUnder(const SbVec2s& pixel) const
{
    SoNode* root = window ? window->sceneRoot() : nullptr;
    if (!root)
        return -1;
    Under under{pixel, pickRadius};
    SoCallbackAction action(window->viewportRegion());
    action.addPreCallback(SoIndexedNew::getClassTypeId(), Under::visit, &under);
    action.apply(root);
    return under.point;
}

int growSelect::growFrom(int seed)
{
    // Returns how many points were offered to the window, 0 when nothing could be grown.
    if (!window || !grid)
        return 0;
    // Reports busy on construction and idle on destruction, so each return below ends the busy
    // state. It is made before grid() is called, so that any time spent there is covered too.
    struct Busy {
        const std::function<void(bool)>& say;
        explicit Busy(const std::function<void(bool)>& f) : say(f)
        {
            if (say)
                say(true);
        }
        ~Busy()
        {
            if (say)
                say(false);
        }
    } shown(busy);
    const GrowGrid* g = grid();
    SoIndexedNew* points = window->pointSet();
    SoCoordinate3* coords = window->coordNode();
    // The map numbers its points from 0 to points() - 1, and each needs a coordinate, or growing
    // could read past the end of the array.
    if (!g || !points || !coords || coords->point.getNum() < g->map->points())
        return 0;
    const GrowSettings defaults;
    const std::vector<int32_t> region =
        growRegion(*g, coords->point.getValues(0), points->visIndex.getValues(0),
                   points->visIndex.getNum(), seed, settings ? *settings : defaults);
    if (region.empty())
        return 0;
    // Visibility filters the finished region and does not steer the growth, so a region can pass
    // behind other points and come out again. Without a depth map no point passes, and nothing is
    // offered.
    const bool only = visibleOnly && visibleOnly->on;
    const DepthMap* map = only ? depthMapOf(window) : nullptr;
    std::vector<int32_t> seen;
    if (only)
        for (int32_t k : region)
            if (map && map->visible(k, visibleOnly->depth))
                seen.push_back(k);
    const std::vector<int32_t>& offered = only ? seen : region;
    // The region goes over in a single call between beginStroke and endStep, so it forms one
    // stroke.
    window->beginStroke();
    window->label_points(offered.data(), offered.size());
    window->endStep();
    return static_cast<int>(offered.size());
}
