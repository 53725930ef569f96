/*
 * Draws, measures and picks a set of points named by coordIndex, of which visIndex can hide some.
 * Per traversal, a Traversal object resolves coordinates, normals, colours and bindings into one
 * PointSource, which both the drawing and the vertex walks read. GLRender offers the frame to the
 * PointDrawer and falls back to immediate GL calls, then records what was drawn. From that record
 * an idle sensor can start a background build of the screen index, which must be joined before the
 * index is used. Edits arrive through notify, whose stamps tell the caches that the indices have
 * changed.
 */
#include "nodes/SoIndexedNew.h"

#include "base/background.h"
#include "base/parallel.h"
#include "nodes/IndexedPick.h"
#include "nodes/IndexedPickElement.h"
#include "render/GLFunctions.h"
#include "render/PointColours.h"
#include "screen/DepthMap.h"
#include "screen/ScreenIndex.h"

#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoGetPrimitiveCountAction.h>
#include <Inventor/actions/SoRayPickAction.h>
#include <Inventor/bundles/SoMaterialBundle.h>
#include <Inventor/bundles/SoTextureCoordinateBundle.h>
#include <Inventor/caches/SoNormalCache.h>
#include <Inventor/details/SoPointDetail.h>
#include <Inventor/elements/SoGLCacheContextElement.h>
#include <Inventor/elements/SoGLCoordinateElement.h>
#include <Inventor/elements/SoGLLazyElement.h>
#include <Inventor/elements/SoMaterialBindingElement.h>
#include <Inventor/elements/SoNormalBindingElement.h>
#include <Inventor/elements/SoNormalElement.h>
#include <Inventor/elements/SoPickStyleElement.h>
#include <Inventor/elements/SoPointSizeElement.h>
#include <Inventor/elements/SoTextureCoordinateBindingElement.h>
#include <Inventor/misc/SoNotification.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/sensors/SoOneShotSensor.h>
#include <Inventor/SoPrimitiveVertex.h>

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>

SO_NODE_SOURCE(SoIndexedNew);

namespace {

// Separators above a shape decide from these hints whether to compile it into
// a display list: worth it for small shapes, a waste of driver memory (and of
// time on every relabel) for a scan of millions of points.
constexpr int kAutoCacheMaxPrimitives = 100000;
constexpr int kAutoCacheMinPrimitives = 1000;

// Counts the shape and gives the separators above a hint at either end of the range; between 1000
// and 100000 primitives it gives none and leaves the decision to them.
void reportToAutoCache(SoState* state, int primitives)
{
    SoGLCacheContextElement::incNumShapes(state);
    if (primitives >= kAutoCacheMaxPrimitives)
        SoGLCacheContextElement::shouldAutoCache(state, SoGLCacheContextElement::DONT_AUTO_CACHE);
    else if (primitives <= kAutoCacheMinPrimitives)
        SoGLCacheContextElement::shouldAutoCache(state, SoGLCacheContextElement::DO_AUTO_CACHE);
}

// Serves normal bindings as well as material ones, so it relies on both elements numbering their
// bindings alike. Per part and per face mean nothing for single points and are folded into per
// vertex.
SoIndexedNew::Binding mapMaterialLikeBinding(int value)
{
    switch (value) {
    case SoMaterialBindingElement::PER_PART:
    case SoMaterialBindingElement::PER_FACE:
    case SoMaterialBindingElement::PER_VERTEX:
        return SoIndexedNew::PER_VERTEX;
    case SoMaterialBindingElement::PER_PART_INDEXED:
    case SoMaterialBindingElement::PER_FACE_INDEXED:
    case SoMaterialBindingElement::PER_VERTEX_INDEXED:
        return SoIndexedNew::PER_VERTEX_INDEXED;
    default:
        return SoIndexedNew::OVERALL;
    }
}

// Everything the per-point loops need, resolved once per traversal.
struct PointSource {
    // The pointers are borrowed from the state and the node's fields and hold for the traversal
    // only. An index list may be null until the matching use...Binding call of Traversal puts
    // cindices in its place.
    const SoCoordinateElement* coords = nullptr;
    const SbVec3f* normals = nullptr;
    const int32_t* cindices = nullptr;
    const int32_t* nindices = nullptr;
    const int32_t* tindices = nullptr;
    const int32_t* mindices = nullptr;
    int numIndices = 0;
    int numCoords = 0;
    int numMaterialIndices = 0;  // entries of mindices
    int numNormalIndices = 0;    // entries of nindices
    int numMaterials = 0;        // colours the material state holds
    int numNormals = 0;
    uint64_t normalsId = 0;
    SoIndexedNew::Binding mbind = SoIndexedNew::OVERALL;
    SoIndexedNew::Binding nbind = SoIndexedNew::OVERALL;
    SoIndexedNew::Binding tbind = SoIndexedNew::OVERALL;
    bool textures = false;

    // Positions past the end of an index list take entry 0; indices beyond
    // the material table take its last colour (the bundle would read past
    // the table's end).
    int materialOf(int i) const
    {
        // With 5 colours and mindices {7, -1}, position 0 gives 7, cut to 4, position 1 gives -1,
        // raised to 0, and position 2 lies past the list and takes 0.
        int m = i;
        if (mbind == SoIndexedNew::PER_VERTEX_INDEXED)
            m = i < numMaterialIndices ? mindices[i] : 0;
        return m < 0 ? 0 : (m >= numMaterials ? numMaterials - 1 : m);
    }
    int normalOf(int i) const
    {
        if (nbind != SoIndexedNew::PER_VERTEX_INDEXED)
            return i;
        return i < numNormalIndices ? nindices[i] : 0;
    }
    int texCoordOf(int i) const
    {
        return tbind == SoIndexedNew::PER_VERTEX_INDEXED ? tindices[i] : i;
    }
    // Turns away negative entries, such as the -1 Inventor uses as a separator, and indices past
    // the coordinates. Such a position keeps its number in the index list but yields no point.
    bool hasCoord(int32_t c) const { return c >= 0 && c < numCoords; }
};

// The length of the visIndex prefix that governs positions; positions past
// it are shown.
int maskedCount(const SoMFBool& vis, int numIndices)
{
    // With 3 flags and 10 positions the first 3 obey their flags and the other 7 are shown; with
    // 10 flags and 3 positions the surplus 7 are ignored.
    return std::min(vis.getNum(), numIndices);
}

// Colours of the scan's own look for the immediate path: the class colours
// of the material state and where the rest comes from.
struct ShadedColours {
    const ColourSource* source = nullptr;
    std::vector<uint32_t> table;
};

// One GL point per shown position. Without Extras (the scan's own case:
// colours by index, no per-point normals or textures) the loop carries
// nothing else.
template <bool Extras>
int drawPoints(const PointSource& src, const SbBool* vis, int masked, SoMaterialBundle& mb,
                SoTextureCoordinateBundle& tb, bool perPointNormal, bool perPointTexture,
                const ShadedColours* shaded)
{
    // Runs between glBegin and glEnd, so colour and normal must go out before the vertex that
    // takes them. The return value counts the points really sent, without hidden positions or
    // invalid indices.
    const SoGLCoordinateElement* gc = static_cast<const SoGLCoordinateElement*>(src.coords);
    const SbVec3f* p3 = gc->is3D() ? gc->getArrayPtr3() : nullptr;
    const bool perPointColour = src.mbind != SoIndexedNew::OVERALL;
    SbVec3f normal = src.normals ? src.normals[0] : SbVec3f(0.0f, 0.0f, 1.0f);
    // materialOf never returns a negative number, so -1 makes the first point send its colour;
    // after that, runs of equal material send it once.
    int lastMaterial = -1;
    int sent = 0;
    for (int i = 0; i < src.numIndices; ++i) {
        if (i < masked && !vis[i])
            continue;
        const int32_t c = src.cindices[i];
        if (!src.hasCoord(c))
            continue;
        if (perPointColour) {
            const int m = src.materialOf(i);
            // The shaded colour is worked out from the position as well as the class, so it is
            // sent for each point and the run check below does not apply. The class is cut to the
            // table's last entry, as the table may be shorter than the material state.
            if (shaded) {
                const int32_t t = std::min(m, static_cast<int>(shaded->table.size()) - 1);
                const uint32_t c = pointcolours::colourOf(*shaded->source, shaded->table[std::size_t(t)], t, i);
                glColor4ubv(reinterpret_cast<const GLubyte*>(&c));
            } else if (m != lastMaterial) {
                mb.send(m, TRUE);
                lastMaterial = m;
            }
        }
        if constexpr (Extras) {
            if (perPointNormal) {
                normal = src.normals[src.normalOf(i)];
                glNormal3fv(normal.getValue());
            }
            if (perPointTexture)
                tb.send(src.texCoordOf(i), src.coords->get3(c), normal);
        }
        // A null p3 means the coordinates are not three-dimensional; the element then sends them
        // in its own form.
        if (p3)
            glVertex3fv(p3[c].getValue());
        else
            gc->send(c);
        ++sent;
    }
    return sent;
}

PointFrameInput::Binding frameBinding(SoIndexedNew::Binding b)
{
    switch (b) {
    case SoIndexedNew::PER_VERTEX:
        return PointFrameInput::PER_VERTEX;
    case SoIndexedNew::PER_VERTEX_INDEXED:
        return PointFrameInput::PER_VERTEX_INDEXED;
    default:
        return PointFrameInput::OVERALL;
    }
}

// Restates the PointSource in the drawer's own terms. The pointers are passed on, not the data, so
// the result is of use only while the traversal lasts.
PointFrameInput frameInput(const PointSource& src, const SbBool* vis, int masked, bool sendNormals)
{
    PointFrameInput in;
    const SoGLCoordinateElement* gc = static_cast<const SoGLCoordinateElement*>(src.coords);
    in.coords = gc->is3D() ? gc->getArrayPtr3() : nullptr;
    in.numCoords = src.numCoords;
    in.coordsId = gc->getNodeId();
    in.cindices = src.cindices;
    in.numIndices = src.numIndices;
    in.mbind = frameBinding(src.mbind);
    in.mindices = src.mindices;
    in.numMaterialIndices = src.numMaterialIndices;
    // Equal pointers mean that useMaterialBinding found no materialIndex and fell back on
    // coordIndex, so colours go with coordinates rather than with positions. The same test is made
    // for normals below.
    in.materialsByCoordIndex = src.mindices == src.cindices;
    in.sendNormals = sendNormals;
    in.nbind = sendNormals ? frameBinding(src.nbind) : PointFrameInput::OVERALL;
    in.normals = src.normals;
    in.numNormals = src.numNormals;
    in.normalsId = src.normalsId;
    in.nindices = src.nindices;
    in.numNormalIndices = src.numNormalIndices;
    in.normalsByCoordIndex = src.nindices == src.cindices;
    in.textures = src.textures;
    in.vis = vis;
    in.masked = masked;
    return in;
}

}  // namespace

void SoIndexedNew::initClass()
{
    SO_NODE_INIT_CLASS(SoIndexedNew, SoIndexedShape, "SoIndexedShape");
    IndexedPickElement::initClass();
}

// What the last frame showed, kept for the build ahead. While still is false, points and view are
// not to be relied on. The points hold raw pointers to the coordinate array and the coordIndex
// values, not copies.
struct SoIndexedNew::Drawn {
    bool still = false;
    ScreenIndex::Points points;
    ViewKey view;
};

// A build under way, or one that has ended and not been joined yet. Its job writes into
// screenIndex_ itself, so nothing else may read or change that index until joinAhead has run.
struct SoIndexedNew::Ahead {
    ScreenIndex::Points points;
    ViewKey view;
    std::unique_ptr<ptxtext::BackgroundJob> job;

    // A view that differs only in its near and far planes still counts as the same one.
    bool isFor(const ScreenIndex::Points& p, const ViewKey& v) const
    {
        return ScreenIndex::samePoints(points, p) && v.sameExceptNearFar(view);
    }
};

SoIndexedNew::SoIndexedNew()
    : drawer_(std::make_unique<PointDrawer>(this)), drawn_(std::make_unique<Drawn>()),
      aheadIdle_(std::make_unique<SoOneShotSensor>(aheadIdle, this))
{
    SO_NODE_CONSTRUCTOR(SoIndexedNew);
    // The default is a single nonzero flag: it governs position 0 alone and shows it, so a node
    // whose visIndex was never set hides nothing.
    SO_NODE_ADD_FIELD(visIndex, (-1));
}

SoIndexedNew::~SoIndexedNew()
{
    // The sensor goes first so that it cannot start another build; then the running one is ended,
    // because its job holds a plain pointer to the index this node is about to free.
    aheadIdle_->unschedule();
    joinAhead(false);
}

namespace {

// The points of a point set as the screen index takes them; false where the
// coordinates come from the vertexProperty node or are not three-dimensional.
bool indexPoints(SoIndexedNew* node, SoAction* action, uint64_t coordIndexStamp, ScreenIndex::Points& points)
{
    if (node->vertexProperty.getValue())
        return false;
    const SoCoordinateElement* ce = SoCoordinateElement::getInstance(action->getState());
    if (!ce->is3D())
        return false;
    points.coords = ce->getArrayPtr3();
    points.coordIndex = node->coordIndex.getValues(0);
    points.numIndices = node->coordIndex.getNum();
    // An empty coordIndex field may give no array at all, which the index
    // would take for "every coordinate in turn": this set has no positions.
    points.numCoords = points.coords && points.numIndices > 0 ? ce->getNum() : 0;
    // The coordinate node's id sits above bit 32 and the coordIndex stamp is mixed in below: id 5
    // and stamp 3 give 0x500000003. New coordinates or an edited index list therefore change the
    // key.
    points.key = (static_cast<uint64_t>(ce->getNodeId()) << 32) ^ coordIndexStamp;
    return true;
}

}  // namespace

// Gives the index for the view in the action's state, or null where indexPoints cannot describe
// the points. The result stays owned by the node, and a later call updates the same object.
const ScreenIndex* SoIndexedNew::screenIndex(SoAction* action)
{
    ScreenIndex::Points points;
    if (!indexPoints(this, action, stamps_.coordIndex, points))
        return nullptr;
    const ViewKey view = ViewKey::of(action->getState());
    // A build for just these points and this view is helped to its end and used; one for anything
    // else is cancelled. Either way the job has let go of the index before update touches it.
    if (ahead_)
        joinAhead(ahead_->isFor(points, view));
    if (!screenIndex_)
        screenIndex_ = std::make_unique<ScreenIndex>();
    screenIndex_->update(points, view);
    return screenIndex_.get();
}

// Needs no action and makes no new index: a build under way is finished first, so that the caller
// does not see it half written. Null when no index was ever made.
const ScreenIndex* SoIndexedNew::lastScreenIndex() const
{
    joinAhead(true);
    return screenIndex_.get();
}

// The index is emptied after the switch, so nothing built under the former setting is left to be
// taken as current.
void SoIndexedNew::setScreenIndexPositionsOnly(bool on)
{
    joinAhead(false);
    if (!screenIndex_)
        screenIndex_ = std::make_unique<ScreenIndex>();
    screenIndex_->setPositionsOnly(on);
    screenIndex_->clear();
}

// Switching on after a still frame schedules a build at once, since no further frame may come to
// do it; otherwise noteDrawn schedules it after the next still one. Switching off waits for the
// running task to end.
void SoIndexedNew::setScreenIndexAhead(bool on)
{
    aheadOn_ = on;
    if (!on) {
        aheadIdle_->unschedule();
        stopScreenIndexAhead();
    } else if (drawn_->still) {
        aheadIdle_->schedule();
    }
}

// Called by the one-shot sensor when the application is idle. The flag is looked at again because
// it may have changed since the sensor was scheduled.
void SoIndexedNew::aheadIdle(void* data, SoSensor*)
{
    auto* self = static_cast<SoIndexedNew*>(data);
    if (self->aheadOn_)
        self->buildScreenIndexAhead();
}

// Starts a job for the last still frame and returns true only when it did. It returns false when
// there is no such frame, when a live build already covers it, or when the index matches it
// already.
bool SoIndexedNew::buildScreenIndexAhead()
{
    if (!drawn_->still)
        return false;
    // A copy, because the job goes on using these values while later frames overwrite drawn_.
    const Drawn d = *drawn_;
    if (ahead_ && !ahead_->job->cancelled() && ahead_->isFor(d.points, d.view))
        return false;
    // Has to come before the index is queried below, since the job may still be writing to it.
    joinAhead(false);
    if (screenIndex_ && screenIndex_->matches(d.points, d.view))
        return false;
    if (!screenIndex_)
        screenIndex_ = std::make_unique<ScreenIndex>();
    // The job keeps this plain pointer. That works because screenIndex_ is created only when null
    // and never replaced, and the destructor ends the job first.
    ScreenIndex* index = screenIndex_.get();
    const int threads = index->threadsFor(d.points);
    auto a = std::make_unique<Ahead>();
    a->points = d.points;
    a->view = d.view;
    // The build hands its tasks to the job instead of starting threads of its own, which is what
    // lets joinAhead cancel it or add helpers. The optional hook runs after each task, on the
    // thread that did the task.
    a->job = std::make_unique<ptxtext::BackgroundJob>(
        threads, [index, d, threads, after = aheadAfterTask_](ptxtext::BackgroundJob& job) {
            index->build(
                d.points, d.view,
                [&](int tasks, const std::function<void(int)>& work) {
                    return job.run(tasks, [&](int task) {
                        work(task);
                        if (after)
                            after();
                    });
                },
                threads);
        });
    ahead_ = std::move(a);
    ++aheadStarts_;
    return true;
}

void SoIndexedNew::stopScreenIndexAhead()
{
    joinAhead(false);
}

// False as soon as the job is done, even though ahead_ is held until somebody joins it.
bool SoIndexedNew::screenIndexAheadRunning() const
{
    return ahead_ && !ahead_->job->done();
}

// keep: the build is wanted, so the calling thread and the worker pool help
// it finish; otherwise it is cancelled (its index left empty) and waited for.
void SoIndexedNew::joinAhead(bool keep) const
{
    if (!ahead_)
        return;
    // Taken out of the member first, so ahead_ is null whatever happens below, and the job is
    // destroyed on return.
    const std::unique_ptr<Ahead> a = std::move(ahead_);
    // A job that is already done is not cancelled even when keep is false: it is only collected,
    // and its index stays. One that noteDrawn cancelled earlier is not counted a second time.
    if (!a->job->done() && !a->job->cancelled() && !keep) {
        a->job->cancel();
        ++aheadCancels_;
    }
    try {
        if (keep && !a->job->done())
            a->job->finishWithPool(ptxtext::machine_threads());
        else
            a->job->finish();
    } catch (...) {
        // A build that failed (no memory) left the index empty; the next
        // look-up builds it on the calling thread and reports there.
    }
}

// Runs at the end of GLRender and decides whether the frame is worth an index. A frame that drew
// nothing or only a subset of the points is not still, and leaves a build under way alone.
void SoIndexedNew::noteDrawn(SoAction* action)
{
    Drawn& d = *drawn_;
    const PointDrawer::Kind kind = drawer_->lastFrame().kind;
    d.still = indexPoints(this, action, stamps_.coordIndex, d.points) && kind != PointDrawer::NOTHING &&
              kind != PointDrawer::DRAWN_SUBSET;
    if (!d.still)
        return;
    d.view = ViewKey::of(action->getState());
    // The view moved on: a build for the old one is dropped, without
    // waiting for the task it is in.
    if (ahead_ && !ahead_->isFor(d.points, d.view) && !ahead_->job->done() && !ahead_->job->cancelled()) {
        // Only asked to stop: waiting here would hold up the frame. ahead_ stays set until the
        // next joinAhead collects it.
        ahead_->job->cancel();
        ++aheadCancels_;
    }
    // The index is compared only when no build is held, because a running job may be writing to
    // it. If a build is held the sensor is scheduled regardless, and buildScreenIndexAhead sorts
    // out whether anything is left to do.
    if (aheadOn_ && !(screenIndex_ && !ahead_ && screenIndex_->matches(d.points, d.view)))
        aheadIdle_->schedule();
}

// Like screenIndex, but the result depends also on which points are shown and how large they are,
// so the flags, their stamp and the point size go along.
const DepthMap* SoIndexedNew::depthMap(SoAction* action)
{
    ScreenIndex::Points points;
    if (!indexPoints(this, action, stamps_.coordIndex, points))
        return nullptr;
    SoState* state = action->getState();
    // Not every action carries the point size element, and it must not be read where it is not
    // enabled; the size of the last GLRender stands in for it then.
    const float size = state->isElementEnabled(SoPointSizeElement::getClassStackIndex())
                           ? SoPointSizeElement::get(state)
                           : drawnPointSize_;
    const DepthMap::Shown shown{visIndex.getValues(0), maskedCount(visIndex, points.numIndices), stamps_.visIndex};
    if (!depthMap_)
        depthMap_ = std::make_unique<DepthMap>();
    depthMap_->update(points, ViewKey::of(state), shown, size);
    return depthMap_.get();
}

// Either changes what a frame draws, so caches of the old drawing go.
void SoIndexedNew::setDrawMethod(DrawMethod method)
{
    // An unchanged value returns before touch(), so setting it again does not throw away caches or
    // ask for a redraw. The setters below do the same.
    if (method == drawer_->method())
        return;
    drawer_->setMethod(method);
    touch();
}

void SoIndexedNew::setColourSource(const ColourSource& source)
{
    if (source == drawer_->colourSource())
        return;
    drawer_->setColourSource(source);
    touch();
}

void SoIndexedNew::setDepthShading(bool on)
{
    if (on == drawer_->depthShading())
        return;
    drawer_->setDepthShading(on);
    touch();
}

void SoIndexedNew::setLevelOfDetail(bool on)
{
    if (on == drawer_->levelOfDetail())
        return;
    drawer_->setLevelOfDetail(on);
    touch();
}

int SoIndexedNew::liveGLObjects()
{
    return globjects::live();
}

// Moves the stamps of whatever an edited field feeds, before the notification travels on, so that
// those who react to it meet the new stamps. A notification that comes from none of these fields
// leaves them alone.
void SoIndexedNew::notify(SoNotList* list)
{
    const SoField* field = list->getLastField();
    // A build ahead was handed pointers to the old points and its result would be for them, so it
    // is ended here.
    if (field == &coordIndex || field == &vertexProperty)
        stopScreenIndexAhead();
    if (field == &coordIndex) {
        ++stamps_.coordIndex;
        // Without a materialIndex the colours are looked up through coordIndex, so an edit of the
        // latter changes the material indices too.
        drawer_->materialIndexChanged();
    } else if (field == &visIndex) {
        ++stamps_.visIndex;
    } else if (field == &normalIndex) {
        ++stamps_.normalIndex;
    } else if (field == &materialIndex) {
        drawer_->materialIndexChanged();
    } else if (field == &vertexProperty) {
        // The property node can bring its own coordinates, normals and colours, so all the stamps
        // move together.
        ++stamps_.coordIndex;
        ++stamps_.normalIndex;
        ++stamps_.visIndex;
        drawer_->materialIndexChanged();
    }
    inherited::notify(list);
}

SoIndexedNew::Binding SoIndexedNew::findMaterialBinding(SoState* state) const
{
    return mapMaterialLikeBinding(SoMaterialBindingElement::get(state));
}

SoIndexedNew::Binding SoIndexedNew::findNormalBinding(SoState* state) const
{
    return mapMaterialLikeBinding(SoNormalBindingElement::get(state));
}

// Whatever is not plain per vertex counts as indexed; there is no overall texture coordinate.
SoIndexedNew::Binding SoIndexedNew::findTextureBinding(SoState* state) const
{
    return SoTextureCoordinateBindingElement::get(state) == SoTextureCoordinateBindingElement::PER_VERTEX
               ? PER_VERTEX
               : PER_VERTEX_INDEXED;
}

SbBool SoIndexedNew::generateDefaultNormals(SoState*, SoNormalBundle*)
{
    return FALSE;
}

// Points have no faces to derive normals from. An empty cache reported as a success leaves the
// normals null, which GLRender answers by drawing in base colour.
SbBool SoIndexedNew::generateDefaultNormals(SoState*, SoNormalCache* cache)
{
    cache->set(0, nullptr);
    return TRUE;
}

// The vertex data of one traversal, with the state pushes and the normal
// cache lock it took, undone when it ends.
struct SoIndexedNew::Traversal {
    SoIndexedNew* node;
    SoState* state;
    bool pushed = false;
    SbBool normalCacheUsed = FALSE;
    PointSource src;

    Traversal(SoIndexedNew* n, SoAction* action) : node(n), state(action->getState()) {}
    Traversal(const Traversal&) = delete;
    Traversal& operator=(const Traversal&) = delete;
    ~Traversal()
    {
        if (normalCacheUsed)
            node->readUnlockNormalCache();
        if (pushed)
            state->pop();
    }

    // Pushes once however often it is called: GLRender may want it both for the vertexProperty
    // node and for the change to base colour, and the destructor pops once.
    void push()
    {
        if (!pushed)
            state->push();
        pushed = true;
    }

    // False when there is nothing to traverse.
    bool fetch(bool needNormals)
    {
        // Must come after the vertexProperty node has been applied to the state and before the
        // use...Binding calls, which build on the pointers and counts set here.
        node->getVertexData(state, src.coords, src.normals, src.cindices, src.nindices, src.tindices,
                            src.mindices, src.numIndices, needNormals, normalCacheUsed);
        if (src.numIndices == 0)
            return false;
        src.numCoords = src.coords->getNum();
        src.numMaterialIndices = src.mindices ? node->materialIndex.getNum() : 0;
        src.numNormalIndices = src.nindices ? node->normalIndex.getNum() : 0;
        // At least 1, so that the cut to numMaterials - 1 in materialOf cannot go below 0.
        src.numMaterials = std::max(1, static_cast<int>(SoLazyElement::getInstance(state)->getNumDiffuse()));
        if (src.normals) {
            const SoNormalElement* ne = SoNormalElement::getInstance(state);
            src.numNormals = ne->getNum();
            src.normalsId = ne->getNodeId();
        }
        return true;
    }

    // Without a normalIndex the coordinate index picks the normal: with coordIndex {4, 2},
    // position 1 takes normal 2. Call it only when there are normals.
    void useNormalBinding()
    {
        src.nbind = node->findNormalBinding(state);
        if (src.nbind == PER_VERTEX_INDEXED && src.nindices == nullptr) {
            src.nindices = src.cindices;
            src.numNormalIndices = src.numIndices;
        }
    }

    // The same fallback for colours. Sharing the pointer also tells frameInput that colours follow
    // coordinates.
    void useMaterialBinding()
    {
        src.mbind = node->findMaterialBinding(state);
        if (src.mbind == PER_VERTEX_INDEXED && src.mindices == nullptr) {
            src.mindices = src.cindices;
            src.numMaterialIndices = src.numIndices;
        }
    }

    void useTextureBinding()
    {
        src.tbind = node->findTextureBinding(state);
        if (src.tbind == PER_VERTEX_INDEXED && src.tindices == nullptr)
            src.tindices = src.cindices;
    }
};

void SoIndexedNew::GLRender(SoGLRenderAction* action)
{
    // Cleared before the early returns, so a render that draws nothing leaves no old frame for the
    // build ahead to start from.
    drawn_->still = false;
    if (coordIndex.getNum() == 0)
        return;
    drawnPointSize_ = SoPointSizeElement::get(action->getState());
    int indices = 0;
    bool buffered = false;
    {
        // The inner block ends the traversal, undoing its push and normal cache lock, before the
        // cache hint and noteDrawn read the state.
        Traversal t(this, action);
        if (vertexProperty.getValue()) {
            t.push();
            vertexProperty.getValue()->GLRender(action);
        }
        if (!shouldGLRender(action))
            return;

        // Both bundles read the state when made, so they come after the vertexProperty node has
        // been rendered into it.
        SoMaterialBundle mb(action);
        SoTextureCoordinateBundle tb(action, TRUE, FALSE);
        // Normals are needed for lighting, and also by a texture function, which may compute its
        // coordinates from them even when the colours are unlit.
        bool sendNormals = !mb.isColorOnly() || tb.isFunction();
        if (!t.fetch(sendNormals))
            return;
        PointSource& src = t.src;

        // Lighting without normals would give arbitrary shades, so the set is drawn in plain base
        // colour. The push keeps that from reaching the shapes after this one.
        if (sendNormals && src.normals == nullptr) {
            t.push();
            SoLazyElement::setLightModel(t.state, SoLazyElement::BASE_COLOR);
            sendNormals = false;
        } else if (sendNormals) {
            t.useNormalBinding();
        }
        t.useMaterialBinding();

        bool textureFunctionOnly = false;
        if (tb.needCoordinates()) {
            src.textures = true;
            if (tb.isFunction() && !tb.needIndices())
                textureFunctionOnly = true;
            else
                t.useTextureBinding();
        }

        if (sendNormals && src.nbind == OVERALL)
            glNormal3fv(src.normals[0].getValue());
        // Comes after the possible change of light model, so that GL is given the state that
        // finally holds.
        mb.sendFirst();

        const int masked = maskedCount(visIndex, src.numIndices);
        const SbBool* vis = visIndex.getValues(0);
        indices = src.numIndices;
        // The drawer is offered sets without textures only. When it returns false the points have
        // not been drawn and the immediate path below takes over.
        if (!src.textures) {
            buffered = drawer_->render(action, frameInput(src, vis, masked, sendNormals), stamps_);
        }
        if (!buffered) {
            glBegin(GL_POINTS);
            const bool perPointNormal = sendNormals && src.nbind != OVERALL;
            const bool perPointTexture = src.textures && !textureFunctionOnly;
            ShadedColours shades;
            shades.source = &drawer_->colourSource();
            // The scan's look applies only with colours per point, a shaded source and a class
            // table that could be filled; otherwise the material bundle sends the plain colours.
            const bool shaded = src.mbind != OVERALL && shades.source->shaded() &&
                                pointcolours::classTable(t.state, shades.table);
            const ShadedColours* sh = shaded ? &shades : nullptr;
            int sent = 0;
            if (perPointNormal || perPointTexture)
                sent = drawPoints<true>(src, vis, masked, mb, tb, perPointNormal, perPointTexture, sh);
            else
                sent = drawPoints<false>(src, vis, masked, mb, tb, false, false, sh);
            glEnd();
            // The colours went behind the lazy element's back.
            if (shaded)
                SoGLLazyElement::getInstance(t.state)->reset(t.state, SoLazyElement::DIFFUSE_MASK);
            drawer_->noteImmediate(sent);
        }
    }
    // A buffered draw must not be compiled into a display list: what it
    // draws is decided frame by frame.
    if (buffered)
        indices = 3 * kAutoCacheMaxPrimitives;
    // The hint counts three positions as one primitive. The 300000 set above becomes 100000, just
    // enough to turn caching off, while an immediate draw of 3000 positions becomes 1000 and asks
    // for a display list.
    reportToAutoCache(action->getState(), indices / 3);
    noteDrawn(action);
}

void SoIndexedNew::getBoundingBox(SoGetBoundingBoxAction* action)
{
    inherited::getBoundingBox(action);
}

// Adds to the sums passed in and returns how many positions counted. When that is 0, lo and hi are
// left inverted at plus and minus FLT_MAX, so the caller must test the count before using them.
// Indices {0, 0, 1, -1} with x values 0 and 3 give an x sum of 3 and a count of 3.
long long SoIndexedNew::boxOfIndexed(const SbVec3f* xyz, int numCoords, const int32_t* coordIndex, int n,
                                     float lo[3], float hi[3], double sum[3])
{
    // One pass in index order, so that the sums are those of the plain loop
    // to the bit; no call a point, which on a scan of 100 M points held the
    // window for most of a second before it first showed them.
    float x0 = FLT_MAX, y0 = FLT_MAX, z0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX, z1 = -FLT_MAX;
    double sx = sum[0], sy = sum[1], sz = sum[2];
    long long counted = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t c = coordIndex[i];
        if (c < 0 || c >= numCoords)
            continue;
        const float x = xyz[c][0], y = xyz[c][1], z = xyz[c][2];
        // Finite: times 0 they are 0 (NaN and the infinities give NaN).
        if (!(x * 0.0f == 0.0f && y * 0.0f == 0.0f && z * 0.0f == 0.0f))
            continue;
        x0 = x < x0 ? x : x0;
        y0 = y < y0 ? y : y0;
        z0 = z < z0 ? z : z0;
        x1 = x < x1 ? x1 : x;
        y1 = y < y1 ? y1 : y;
        z1 = z < z1 ? z1 : z;
        sx += x;
        sy += y;
        sz += z;
        ++counted;
    }
    lo[0] = x0;
    lo[1] = y0;
    lo[2] = z0;
    hi[0] = x1;
    hi[1] = y1;
    hi[2] = z1;
    sum[0] = sx;
    sum[1] = sy;
    sum[2] = sz;
    return counted;
}

// Leaves an empty box and a centre at the origin when no indexed point is finite. Hidden points
// count as well, so hiding some does not move the box.
void SoIndexedNew::computeBBox(SoAction* action, SbBox3f& box, SbVec3f& center)
{
    box.makeEmpty();
    center.setValue(0.0f, 0.0f, 0.0f);
    Traversal t(this, action);
    if (vertexProperty.getValue()) {
        t.push();
        vertexProperty.getValue()->doAction(action);
    }
    const SoCoordinateElement* ce = SoCoordinateElement::getInstance(t.state);
    const int numCoords = ce->getNum();
    const int32_t* ci = coordIndex.getValues(0);
    const int n = coordIndex.getNum();
    // Relabelling touches this node at every stroke, which empties the
    // library's own box caches; the points themselves have not moved.
    const BoxKey key{vertexProperty.getValue() == nullptr, ce->getNodeId(), stamps_.coordIndex,
                     ce->is3D() ? static_cast<const void*>(ce->getArrayPtr3()) : nullptr, numCoords, n};
    // The visibility stamp is not in the key because the box ignores visIndex. With a
    // vertexProperty node the key is not cacheable and the box is worked out on every call.
    if (boxCache_.valid && key.cacheable && boxCache_.key == key) {
        box = boxCache_.box;
        center = boxCache_.center;
        return;
    }
    // The centre is the mean of the indexed points, repeats counted, as the
    // indexed shape computes it.
    double sum[3] = {0.0, 0.0, 0.0};
    long long counted = 0;
    if (const SbVec3f* xyz = ce->is3D() ? ce->getArrayPtr3() : nullptr) {
        float lo[3], hi[3];
        counted = boxOfIndexed(xyz, numCoords, ci, n, lo, hi, sum);
        if (counted > 0)
            box.setBounds(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    } else {
        // Coordinates that are not held as a three-dimensional array are fetched one by one, under
        // the same rules for bad indices and values that are not finite.
        for (int i = 0; i < n; ++i) {
            const int32_t c = ci[i];
            if (c < 0 || c >= numCoords)
                continue;
            const SbVec3f& p = ce->get3(c);
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                continue;
            box.extendBy(p);
            for (int k = 0; k < 3; ++k)
                sum[k] += p[k];
            ++counted;
        }
    }
    if (counted > 0)
        center.setValue(static_cast<float>(sum[0] / counted), static_cast<float>(sum[1] / counted),
                        static_cast<float>(sum[2] / counted));
    boxCache_ = {key.cacheable, key, box, center};
}

void SoIndexedNew::getPrimitiveCount(SoGetPrimitiveCountAction* action)
{
    if (!shouldPrimitiveCount(action))
        return;
    // Counts every entry of coordIndex, hidden positions and invalid indices included, which
    // avoids a walk over the points.
    action->addNumPoints(coordIndex.getNum());
}

// One vertex and one detail, refilled for each position. The traversal is declared first so that
// it is destroyed last, popping the state only after the texture bundle has gone.
struct SoIndexedNew::Vertices::Impl {
    Traversal t;
    // Optional because it can be made only once the vertexProperty node has been applied to the
    // state.
    std::optional<SoTextureCoordinateBundle> tb;
    bool ready = false;
    bool attachNormals = false;
    bool textureFunction = false;
    SoPrimitiveVertex pv;
    SoPointDetail detail;
    SbVec3f normal{0.0f, 0.0f, 1.0f};
    const SbVec3f* xyz = nullptr;  // the coordinates, when held as an array
    int material = -1;             // what the vertex and the detail hold

    Impl(SoIndexedNew* node, SoAction* action) : t(node, action)
    {
        // The vertex points at the detail beside it, so this object must stay where it was made.
        pv.setDetail(&detail);
        if (node->coordIndex.getNum() == 0)
            return;
        if (node->vertexProperty.getValue()) {
            t.push();
            node->vertexProperty.getValue()->doAction(action);
        }
        tb.emplace(action, FALSE, FALSE);
        if (!t.fetch(TRUE))
            return;
        PointSource& src = t.src;
        attachNormals = src.normals != nullptr;
        if (attachNormals)
            t.useNormalBinding();
        t.useMaterialBinding();
        src.textures = tb->needCoordinates();
        textureFunction = src.textures && tb->isFunction();
        if (src.textures && !textureFunction)
            t.useTextureBinding();
        if (attachNormals)
            normal = src.normals[0];
        xyz = src.coords->is3D() ? src.coords->getArrayPtr3() : nullptr;
        ready = true;
    }

    // Inlined into visit's loop, which runs it once per point of a lasso.
    [[gnu::always_inline]] bool fill(int i)
    {
        // A position without a valid coordinate returns false and leaves the vertex as the last
        // one set it. visIndex is not read here, so hidden positions are filled like the others.
        const PointSource& src = t.src;
        const int32_t c = src.cindices[i];
        if (!src.hasCoord(c))
            return false;
        // The vertex and its detail keep what the last point set; only what
        // differs is written (a lasso fills millions of them).
        if (src.mbind != OVERALL) {
            const int m = src.materialOf(i);
            if (m != material) {
                detail.setMaterialIndex(m);
                pv.setMaterialIndex(m);
                material = m;
            }
        }
        const SbVec3f& point = xyz ? xyz[c] : src.coords->get3(c);
        if (attachNormals || src.textures)
            fillExtras(i, point);
        detail.setCoordinateIndex(c);
        pv.setPoint(point);
        return true;
    }

    // Kept apart from the loop's common case of neither normals nor textures. The normal is
    // settled first because a texture function takes it along with the point.
    void fillExtras(int i, const SbVec3f& point)
    {
        const PointSource& src = t.src;
        const int n = src.normalOf(i);
        if (src.nbind != OVERALL)
            normal = src.normals[n];
        if (attachNormals) {
            detail.setNormalIndex(n);
            pv.setNormal(normal);
        }
        if (textureFunction) {
            pv.setTextureCoords(tb->get(point, normal));
        } else if (src.textures) {
            const int tc = src.texCoordOf(i);
            detail.setTextureCoordIndex(tc);
            pv.setTextureCoords(tb->get(tc));
        }
    }
};

SoIndexedNew::Vertices::Vertices(SoIndexedNew* node, SoAction* action)
    : impl_(std::make_unique<Impl>(node, action))
{
}

SoIndexedNew::Vertices::~Vertices() = default;

int SoIndexedNew::Vertices::numPositions() const
{
    return impl_->ready ? impl_->t.src.numIndices : 0;
}

// Checks the position's range, which visit does for itself. False means that vertex() does not
// describe this position.
bool SoIndexedNew::Vertices::fill(int position)
{
    Impl& m = *impl_;
    return m.ready && position >= 0 && position < m.t.src.numIndices && m.fill(position);
}

// The same object each time: the next fill or visit overwrites it, so copy what has to last.
const SoPrimitiveVertex& SoIndexedNew::Vertices::vertex() const
{
    return impl_->pv;
}

// Bit b of word w stands for position 64 * w + b. Each round takes the lowest set bit and clears
// it, so positions come in rising order: word 1 with bits 3 and 5 set gives 67, then 69. True
// means that the filter stopped the walk.
bool SoIndexedNew::Vertices::visit(const uint64_t* bits, std::size_t words, Filter filter, void* data,
                                   SoCallbackAction* action)
{
    Impl& m = *impl_;
    if (!m.ready)
        return false;
    const std::size_t n = static_cast<std::size_t>(m.t.src.numIndices);
    for (std::size_t w = 0; w < words; ++w) {
        for (uint64_t word = bits[w]; word; word &= word - 1) {
            const std::size_t p = w * 64 + static_cast<std::size_t>(__builtin_ctzll(word));
            // Since positions only rise, the first one past the end means that the rest are past
            // it too.
            if (p >= n)
                return false;
            if (m.fill(static_cast<int>(p)) && filter(data, action, &m.pv))
                return true;
        }
    }
    return false;
}

// Gathers in position order the coordinate indices of the marked positions, repeats kept. It
// counts bits to give each task its own stretch of out, fills the stretches in parallel, then
// closes the gaps.
void SoIndexedNew::Vertices::coordinatesOf(const uint64_t* bits, std::size_t words, std::vector<int32_t>& out)
{
    out.clear();
    Impl& m = *impl_;
    if (!m.ready)
        return;
    // Positions past the last index end the walk, as they end visit().
    const std::size_t n = static_cast<std::size_t>(m.t.src.numIndices);
    // 100 positions need (100 + 63) / 64 = 2 words; further words could not name a valid position.
    words = std::min(words, (n + 63) / 64);
    // A task covers 4096 words, that is 262144 positions.
    constexpr std::size_t kWords = 4096;
    const std::size_t tasks = (words + kWords - 1) / kWords;
    std::vector<std::size_t> offset(tasks + 1, 0), kept(tasks, 0);
    for (std::size_t t = 0; t < tasks; ++t) {
        std::size_t bitsSet = 0;
        for (std::size_t w = t * kWords, e = std::min(words, w + kWords); w < e; ++w)
            bitsSet += static_cast<std::size_t>(__builtin_popcountll(bits[w]));
        // The count of set bits is the most a task can write, so the stretches cannot overlap and
        // the tasks need no lock.
        offset[t + 1] = offset[t] + bitsSet;
    }
    out.resize(offset[tasks]);
    const PointSource& src = m.t.src;
    ptxtext::run_tasks(static_cast<int>(tasks), ptxtext::machine_threads(), [&](int task, int) {
        const auto t = static_cast<std::size_t>(task);
        int32_t* to = out.data() + offset[t];
        for (std::size_t w = t * kWords, e = std::min(words, w + kWords); w < e; ++w)
            for (uint64_t word = bits[w]; word; word &= word - 1) {
                const std::size_t p = w * 64 + static_cast<std::size_t>(__builtin_ctzll(word));
                if (p >= n)
                    break;
                const int32_t c = src.cindices[p];
                if (src.hasCoord(c))
                    *to++ = c;
            }
        // Can be less than the stretch, when some positions have no valid coordinate.
        kept[t] = static_cast<std::size_t>(to - (out.data() + offset[t]));
    });
    // Positions naming no coordinate leave gaps, closed in order.
    std::size_t size = 0;
    // If two stretches have room for 5 and 3 and the first kept only 4, the second moves from
    // offset 5 to 4 and the total is 7. Source and target can overlap, hence memmove.
    for (std::size_t t = 0; t < tasks; ++t) {
        if (size != offset[t])
            std::memmove(out.data() + size, out.data() + offset[t], kept[t] * sizeof(int32_t));
        size += kept[t];
    }
    out.resize(size);
}

// Feeds the points to the library's callbacks and its own picking. When rayPickPositions is in
// progress only the positions it was given are sent, in the order given; otherwise the whole set
// is.
void SoIndexedNew::generatePrimitives(SoAction* action)
{
    Vertices v(this, action);
    const int n = v.numPositions();
    if (n == 0)
        return;
    beginShape(action, SoShape::POINTS);
    if (onlyPositions_) {
        for (int k = 0; k < onlyCount_; ++k)
            if (v.fill(onlyPositions_[k]))
                shapeVertex(&v.vertex());
    } else {
        for (int i = 0; i < n; ++i)
            if (v.fill(i))
                shapeVertex(&v.vertex());
    }
    endShape();
}

// Lends the list to generatePrimitives for the length of one inherited pick, so it has to live
// only until this returns. Calling the inherited method rather than rayPick keeps the installed
// IndexedPick from being asked again.
void SoIndexedNew::rayPickPositions(SoRayPickAction* action, const int32_t* positions, int count)
{
    onlyPositions_ = positions;
    onlyCount_ = count;
    inherited::rayPick(action);
    onlyPositions_ = nullptr;
    onlyCount_ = 0;
}

// Tries the IndexedPick installed for the action first. A vertexProperty node, a pick style other
// than SHAPE, or a pick that returns false leads to the inherited method, which walks the points
// through generatePrimitives where the style asks for the shape itself.
void SoIndexedNew::rayPick(SoRayPickAction* action)
{
    IndexedPick* pick = IndexedPick::installedFor(action);
    if (pick && !vertexProperty.getValue() &&
        SoPickStyleElement::get(action->getState()) == SoPickStyleElement::SHAPE) {
        if (!shouldRayPick(action))
            return;
        // The ray has to be in this shape's own space before the pick uses it.
        computeObjectSpaceRay(action);
        if (pick->pick(this, action))
            return;
    }
    inherited::rayPick(action);
}
