#include "render/PointDrawer.h"

#include "base/stopwatch.h"
#include "render/DepthShading.h"
#include "render/GLFunctions.h"
#include "render/KeptFrame.h"
#include "render/PointBuffers.h"
#include "render/PointColours.h"
#include "render/PointLod.h"
#include "screen/ScreenIndex.h"
#include "screen/ViewKey.h"

#include <Inventor/SbColor.h>
#include <Inventor/SbMatrix.h>
#include <Inventor/SbTime.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoCacheElement.h>
#include <Inventor/elements/SoGLCacheContextElement.h>
#include <Inventor/elements/SoGLLazyElement.h>
#include <Inventor/elements/SoProjectionMatrixElement.h>
#include <Inventor/elements/SoViewportRegionElement.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoNode.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>

namespace {

// Below this many indices AUTO leaves the points to the immediate path,
// which the separator above may compile into a display list.
constexpr int32_t kSmallShape = 3000;
// Dirty colour spans closer than this are sent as one.
constexpr int32_t kUploadGap = 64;

bool opaque(uint32_t arrayOrder)
{
    return reinterpret_cast<const uint8_t*>(&arrayOrder)[3] == 255;
}

// The GL state that decides how drawn points look, and whether a kept
// image of them can stand in for drawing them: only when nothing in the
// state makes the result depend on what is already in the frame, or on
// state the key does not hold.
struct GLStateKey {
    GLint viewport[4] = {0, 0, 0, 0};
    GLint depthFunc = 0;
    GLfloat depthRange[2] = {0, 0};
    GLfloat pointSize = 0;
    GLboolean depthTest = 0, depthMask = 0, pointSmooth = 0, blend = 0;
    GLboolean colourMask[4] = {0, 0, 0, 0};
    bool keepable = false;

    static GLStateKey read()
    {
        GLStateKey k;
        glGetIntegerv(GL_VIEWPORT, k.viewport);
        glGetIntegerv(GL_DEPTH_FUNC, &k.depthFunc);
        glGetFloatv(GL_DEPTH_RANGE, k.depthRange);
        glGetFloatv(GL_POINT_SIZE, &k.pointSize);
        k.depthTest = glIsEnabled(GL_DEPTH_TEST);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &k.depthMask);
        k.pointSmooth = glIsEnabled(GL_POINT_SMOOTH);
        k.blend = glIsEnabled(GL_BLEND);
        glGetBooleanv(GL_COLOR_WRITEMASK, k.colourMask);
        GLint sampleBuffers = 0;
        glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
        bool clipping = false;
        for (int plane = 0; plane < 6; ++plane)
            clipping = clipping || glIsEnabled(GL_CLIP_PLANE0 + plane);
        k.keepable = !clipping && sampleBuffers == 0 && !k.blend && !glIsEnabled(GL_FOG) &&
                     !glIsEnabled(GL_SCISSOR_TEST) && !glIsEnabled(GL_STENCIL_TEST) &&
                     !glIsEnabled(GL_COLOR_LOGIC_OP) && !glIsEnabled(GL_ALPHA_TEST) &&
                     !glIsEnabled(GL_POLYGON_OFFSET_POINT) && k.depthMask && k.colourMask[0] &&
                     k.colourMask[1] && k.colourMask[2] && k.colourMask[3];
        return k;
    }
    bool operator==(const GLStateKey& o) const
    {
        return std::equal(viewport, viewport + 4, o.viewport) && depthFunc == o.depthFunc &&
               depthRange[0] == o.depthRange[0] && depthRange[1] == o.depthRange[1] &&
               pointSize == o.pointSize && depthTest == o.depthTest && depthMask == o.depthMask &&
               pointSmooth == o.pointSmooth && blend == o.blend &&
               std::equal(colourMask, colourMask + 4, o.colourMask) && keepable == o.keepable;
    }
    // Whether drawing only the points that can win a pixel gives the same
    // picture: the depth test must decide, nothing be blended.
    bool depthDecides() const
    {
        return depthTest && depthMask && !blend && (depthFunc == GL_LESS || depthFunc == GL_LEQUAL);
    }
};

struct PositionsKey {
    uint64_t coordsId = 0, coordIndex = 0;
    const SbVec3f* coords = nullptr;
    int32_t numCoords = -1, numIndices = -1;
    auto tie() const { return std::tie(coordsId, coordIndex, coords, numCoords, numIndices); }
    bool operator==(const PositionsKey& o) const { return tie() == o.tie(); }
};

struct ColoursKey {
    int binding = -1;
    bool byCoordIndex = false;
    uint64_t coordIndex = 0;
    int32_t numIndices = -1, numMaterialIndices = -1;
    std::vector<uint32_t> table;
    ColourSource source;
    auto tie() const
    {
        return std::tie(binding, byCoordIndex, coordIndex, numIndices, numMaterialIndices, table, source);
    }
    bool operator==(const ColoursKey& o) const { return tie() == o.tie(); }
};

struct NormalsKey {
    int binding = -1;
    bool byCoordIndex = false;
    uint64_t normalsId = 0, coordIndex = 0, normalIndex = 0;
    const SbVec3f* normals = nullptr;
    int32_t numNormals = -1, numIndices = -1, numNormalIndices = -1;
    auto tie() const
    {
        return std::tie(binding, byCoordIndex, normalsId, coordIndex, normalIndex, normals, numNormals, numIndices,
                        numNormalIndices);
    }
    bool operator==(const NormalsKey& o) const { return tie() == o.tie(); }
};

struct ListKey {
    uint64_t coordIndex = 0, visIndex = 0;
    int32_t numCoords = -1, numIndices = -1, masked = -1;
    auto tie() const { return std::tie(coordIndex, visIndex, numCoords, numIndices, masked); }
    bool operator==(const ListKey& o) const { return tie() == o.tie(); }
};

struct FrameKey {
    ViewKey camera;
    GLStateKey gl;
    uint64_t contents = 0;
    uint32_t overallColour = 0;
    int method = -1, mbind = -1;
    uint64_t visible = 0;  // the visible set drawn, 0 for all points
    bool operator==(const FrameKey& o) const
    {
        return camera == o.camera && gl == o.gl && contents == o.contents && overallColour == o.overallColour &&
               method == o.method && mbind == o.mbind && visible == o.visible;
    }
};

// An id as the colour bytes red, green, blue (and an opaque alpha), in
// array order.
uint32_t idColour(uint32_t id)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                              255};
    uint32_t out;
    std::memcpy(&out, bytes, sizeof out);
    return out;
}

bool shown(const PointFrameInput& in, int32_t i)
{
    if (i < in.masked && !in.vis[i])
        return false;
    const int32_t c = in.cindices[i];
    return c >= 0 && c < in.numCoords;
}

int32_t clampIndex(int32_t m, int32_t size)
{
    return m < 0 ? 0 : (m >= size ? size - 1 : m);
}

// Gives the slot n values of T, value(i) for each i, written through a
// mapping; false when the driver cannot map.
template <class T, class Value>
bool fillSlot(PointBuffers& buffers, PointBuffers::Slot slot, int32_t n, const Value& value)
{
    auto* out = static_cast<T*>(buffers.map(slot, sizeof(T) * static_cast<std::size_t>(n)));
    if (!out)
        return false;
    for (int32_t i = 0; i < n; ++i)
        out[i] = value(i);
    buffers.unmap(slot);
    return true;
}

// The depth shading of a frame of points of the given size drawn under the
// state's projection into the given depth range, in out; null when off or
// where the frame's depths do not map to eye distances.
const DepthShading* shadingFor(bool on, SoState* state, const GLfloat depthRange[2], float pointSize,
                               DepthShading& out)
{
    VisibleSet::View view;
    if (!on || !VisibleSet::depthMapping(SoProjectionMatrixElement::get(state), view))
        return nullptr;
    out.perspective = view.perspective;
    out.a = view.a;
    out.b = view.b;
    out.depthNear = depthRange[0];
    out.depthFar = depthRange[1];
    out.radius = std::max(1, static_cast<int>(pointSize + 0.5f));
    return &out;
}

double now()
{
    return SbTime::getTimeOfDay().getValue();
}

}  // namespace

// Some positions' own copy of their positions and colours in two buffer
// slots, drawn in order: taken from the scene's arrays and the colour
// source when made, their colours then kept current by the colour spans
// changed since.
struct CompactCopy {
    CompactCopy(PointBuffers::Slot p, PointBuffers::Slot c) : positionsSlot(p), coloursSlot(c) {}

    PointBuffers::Slot positionsSlot, coloursSlot;
    std::vector<uint32_t> list;               // the positions, ascending
    uint64_t positionsOf = 0, coloursOf = 0;  // the generations of positions and colours it was taken from
    DirtySpans stale;                         // positions whose colours changed since

    int32_t count() const { return static_cast<int32_t>(list.size()); }
    // Other positions: the copy is made anew when next drawn.
    void reset(PointBuffers& buffers)
    {
        positionsOf = coloursOf = 0;
        stale.clear();
        buffers.release(positionsSlot);
        buffers.release(coloursSlot);
    }
};

// The point set's buffers in one context and what they were made from.
struct PointContext : GLContextResource {
    explicit PointContext(const GLFunctions& g) : gl(g), buffers(g), kept(g) {}

    // What the frame's positions, colours and list of shown positions are,
    // each a generation that changes with them; the whole buffers hold them
    // only once a frame draws from those (wholeBuffers).
    void syncPositions(const PointFrameInput& in, const PointStamps& st);
    void syncColours(const PointFrameInput& in, const PointStamps& st, const std::vector<uint32_t>& table,
                     const ColourSource& source);
    bool syncNormals(const PointFrameInput& in, const PointStamps& st);
    void syncList(const PointFrameInput& in, const PointStamps& st);
    // The whole buffers brought up to the generations: positions, colours
    // when asked for, and the list of shown positions when asked for.
    bool wholeBuffers(const PointFrameInput& in, bool withColours, bool withList);
    // The colour of position i as the colour source gives it this frame
    // (what the whole colour buffer holds there once brought up to date).
    uint32_t colourAt(int32_t i) const
    {
        uint32_t c = 0;
        pointcolours::fill(&c, i, i + 1, source, materials);
        return c;
    }
    // The subset's list; and, for compact frames, its copy brought up to
    // date (false when it cannot be made here).
    void syncSubset(const PointFrameInput& in, const std::vector<int32_t>& candidates);
    bool syncCopy(CompactCopy& copy, const PointFrameInput& in, bool colours);

    const GLFunctions& gl;
    PointBuffers buffers;
    KeptFrame kept;

    PositionsKey positions;
    ColoursKey colours;
    DirtySpans colourDirty;
    NormalsKey normals;
    ListKey list, subsetOf;
    bool listIsAll = false;  // every position shown, in order: no list needed
    int32_t listCount = 0;
    bool listMade = false;  // ALL_LIST holds the list
    // This frame's colour source and materials (their arrays live for the frame).
    ColourSource source;
    pointcolours::Materials materials;
    // The generations the whole buffers hold, and the colours changed since.
    uint64_t wholePositionsOf = 0, wholeColoursOf = 0;
    DirtySpans wholeStale;
    uint64_t visibleVersion = 0;  // of the drawer's set, in `visible`
    uint64_t contents = 1;  // bumped whenever what the buffers draw changes, but for colour spans
    DirtySpans sinceKept;   // positions whose colours were sent again since the kept picture was drawn
    uint64_t positionsSent = 0, coloursFilled = 0;  // generations of all positions, all colours
    CompactCopy subset{PointBuffers::SUBSET_POSITIONS, PointBuffers::SUBSET_COLOURS};
    CompactCopy visible{PointBuffers::VISIBLE_POSITIONS, PointBuffers::VISIBLE_COLOURS};

    FrameKey keptKey;
    std::optional<ViewKey> fullCamera, lastCamera;
    double lastCameraAt = 0;

    std::vector<uint32_t> table;     // scratch: this frame's colour table
    std::vector<uint32_t> staging;   // scratch: one dirty span's colours
    // Scratch of a recoloured frame: the visible points' positions and ids,
    // then the recoloured ones' positions, colours and ids.
    std::vector<SbVec3f> idPositions, recolourPositions;
    std::vector<uint32_t> idColours, recolourColours, recolourIds;
};

namespace {

// Whether a picture drawn under this GL state can be kept and put back.
bool keepable(const PointFrameInput& in, const PointContext& pc, const GLStateKey& gl)
{
    bool ok = gl.keepable && !in.sendNormals && pc.gl.framebuffers;
    for (std::size_t i = 0; ok && i < pc.table.size(); ++i)
        ok = opaque(pc.table[i]);
    return ok;
}

}  // namespace

void PointContext::syncPositions(const PointFrameInput& in, const PointStamps& st)
{
    PositionsKey key;
    key.coordsId = in.coordsId;
    key.coordIndex = st.coordIndex;
    key.coords = in.coords;
    key.numCoords = in.numCoords;
    key.numIndices = in.numIndices;
    if (key == positions)
        return;
    positions = key;
    ++contents;
    ++positionsSent;
}

void PointContext::syncColours(const PointFrameInput& in, const PointStamps& st, const std::vector<uint32_t>& tab,
                               const ColourSource& src)
{
    ColoursKey key;
    key.binding = in.mbind;
    key.byCoordIndex = in.materialsByCoordIndex;
    key.coordIndex = in.materialsByCoordIndex ? st.coordIndex : 0;
    key.numIndices = in.numIndices;
    key.numMaterialIndices = in.numMaterialIndices;
    key.table = tab;
    key.source = src;
    materials = pointcolours::Materials();
    if (in.mbind == PointFrameInput::PER_VERTEX_INDEXED) {
        materials.mindices = in.mindices;
        materials.numIndices = in.mindices ? in.numMaterialIndices : 0;
        // An indexed binding without indices names material 0 throughout.
        if (!in.mindices) {
            static const int32_t zero = 0;
            materials.mindices = &zero;
        }
    }
    materials.table = tab.data();
    materials.tableSize = static_cast<int32_t>(tab.size());
    source = src;

    if (!(key == colours) || colourDirty.all()) {
        colours = std::move(key);
        colourDirty.clear();
        wholeStale.clear();
        ++contents;
        ++coloursFilled;
        return;
    }
    if (colourDirty.empty())
        return;
    // The kept picture and the copies are brought up to date point by
    // point, or made anew.
    if (buffers.has(PointBuffers::COLOURS)) {
        wholeStale.setLimit(in.numIndices / 8 + 1);
        wholeStale.merge(colourDirty);
    }
    sinceKept.merge(colourDirty);
    subset.stale.merge(colourDirty);
    visible.stale.merge(colourDirty);
    colourDirty.clear();
}

bool PointContext::wholeBuffers(const PointFrameInput& in, bool withColours, bool withList)
{
    if (wholePositionsOf != positionsSent || !buffers.has(PointBuffers::POSITIONS)) {
        bool identity = in.numCoords >= in.numIndices;
        for (int32_t i = 0; identity && i < in.numIndices; ++i)
            identity = in.cindices[i] == i;
        if (identity) {
            buffers.upload(PointBuffers::POSITIONS, sizeof(SbVec3f) * static_cast<std::size_t>(in.numIndices),
                           in.coords);
        } else if (!fillSlot<SbVec3f>(buffers, PointBuffers::POSITIONS, in.numIndices, [&](int32_t i) {
                       const int32_t c = in.cindices[i];
                       return c >= 0 && c < in.numCoords ? in.coords[c] : SbVec3f(0, 0, 0);
                   })) {
            return false;
        }
        if (!buffers.has(PointBuffers::POSITIONS))
            return false;
        wholePositionsOf = positionsSent;
    }
    if (withColours) {
        if (wholeColoursOf != coloursFilled || wholeStale.all() || !buffers.has(PointBuffers::COLOURS)) {
            auto* out = static_cast<uint32_t*>(
                buffers.map(PointBuffers::COLOURS, sizeof(uint32_t) * static_cast<std::size_t>(in.numIndices)));
            if (!out)
                return false;
            pointcolours::fill(out, 0, in.numIndices, source, materials);
            buffers.unmap(PointBuffers::COLOURS);
            if (!buffers.has(PointBuffers::COLOURS))
                return false;
            wholeColoursOf = coloursFilled;
        } else {
            for (const DirtySpans::Span& s : wholeStale.spans(in.numIndices, kUploadGap)) {
                staging.resize(static_cast<std::size_t>(s.end - s.begin));
                pointcolours::fill(staging.data(), s.begin, s.end, source, materials);
                buffers.update(PointBuffers::COLOURS, sizeof(uint32_t) * static_cast<std::size_t>(s.begin),
                               sizeof(uint32_t) * staging.size(), staging.data());
            }
        }
        wholeStale.clear();
    }
    if (withList && !listIsAll && !(listMade && buffers.has(PointBuffers::ALL_LIST))) {
        auto* out = static_cast<uint32_t*>(buffers.map(PointBuffers::ALL_LIST, sizeof(uint32_t) * listCount));
        if (!out)
            return false;
        for (int32_t i = 0, k = 0; i < in.numIndices; ++i)
            if (shown(in, i))
                out[k++] = static_cast<uint32_t>(i);
        buffers.unmap(PointBuffers::ALL_LIST);
        listMade = buffers.has(PointBuffers::ALL_LIST);
        if (!listMade)
            return false;
    }
    return true;
}

bool PointContext::syncNormals(const PointFrameInput& in, const PointStamps& st)
{
    NormalsKey key;
    key.binding = in.nbind;
    key.byCoordIndex = in.normalsByCoordIndex;
    key.normalsId = in.normalsId;
    key.coordIndex = st.coordIndex;
    key.normalIndex = st.normalIndex;
    key.normals = in.normals;
    key.numNormals = in.numNormals;
    key.numIndices = in.numIndices;
    key.numNormalIndices = in.numNormalIndices;
    if (key == normals && buffers.has(PointBuffers::NORMALS))
        return true;
    if (in.numNormals <= 0)
        return false;
    const bool indexed = in.nbind == PointFrameInput::PER_VERTEX_INDEXED;
    if (!fillSlot<SbVec3f>(buffers, PointBuffers::NORMALS, in.numIndices, [&](int32_t i) {
            const int32_t n = indexed ? (i < in.numNormalIndices ? in.nindices[i] : 0) : i;
            return in.normals[clampIndex(n, in.numNormals)];
        }))
        return false;
    normals = key;
    ++contents;
    return buffers.has(PointBuffers::NORMALS);
}

void PointContext::syncList(const PointFrameInput& in, const PointStamps& st)
{
    ListKey key;
    key.coordIndex = st.coordIndex;
    key.visIndex = st.visIndex;
    key.numCoords = in.numCoords;
    key.numIndices = in.numIndices;
    key.masked = in.masked;
    if (key == list)
        return;
    int32_t count = 0;
    for (int32_t i = 0; i < in.numIndices; ++i)
        count += shown(in, i);
    listIsAll = count == in.numIndices || count == 0;
    listCount = count;
    subsetOf = ListKey();
    list = key;
    ++contents;
    listMade = false;
    buffers.release(PointBuffers::ALL_LIST);
}

void PointContext::syncSubset(const PointFrameInput& in, const std::vector<int32_t>& candidates)
{
    if (subsetOf == list)
        return;
    subset.list.clear();
    subset.list.reserve(candidates.size());
    for (int32_t i : candidates)
        if (i < in.numIndices && shown(in, i))
            subset.list.push_back(static_cast<uint32_t>(i));
    subset.reset(buffers);
    subsetOf = list;
    buffers.release(PointBuffers::SUBSET_LIST);
}

bool PointContext::syncCopy(CompactCopy& copy, const PointFrameInput& in, bool withColours)
{
    const int32_t n = copy.count();
    if (n == 0)
        return true;
    if (copy.positionsOf != positionsSent || !buffers.has(copy.positionsSlot)) {
        if (!fillSlot<SbVec3f>(buffers, copy.positionsSlot, n,
                               [&](int32_t k) { return in.coords[in.cindices[copy.list[k]]]; }))
            return false;
        copy.positionsOf = positionsSent;
    }
    if (!withColours)
        return true;
    copy.stale.setLimit(in.numIndices / 8 + 1);
    if (copy.coloursOf != coloursFilled || copy.stale.all() || !buffers.has(copy.coloursSlot)) {
        if (!fillSlot<uint32_t>(buffers, copy.coloursSlot, n, [&](int32_t k) { return colourAt(copy.list[k]); }))
            return false;
        copy.coloursOf = coloursFilled;
        copy.stale.clear();
        return true;
    }
    if (copy.stale.empty())
        return true;
    for (const DirtySpans::Span& s : copy.stale.spans(in.numIndices, 1)) {
        const auto first = std::lower_bound(copy.list.begin(), copy.list.end(), static_cast<uint32_t>(s.begin));
        const auto last = std::lower_bound(first, copy.list.end(), static_cast<uint32_t>(s.end));
        if (first == last)
            continue;
        staging.resize(static_cast<std::size_t>(last - first));
        std::size_t k = 0;
        for (auto it = first; it != last; ++it, ++k)
            staging[k] = colourAt(static_cast<int32_t>(*it));
        buffers.update(copy.coloursSlot, sizeof(uint32_t) * static_cast<std::size_t>(first - copy.list.begin()),
                       sizeof(uint32_t) * k, staging.data());
    }
    copy.stale.clear();
    return true;
}

// What the visible set was computed from: the view and the points that the
// index's projection stands for, and everything else the set depends on.
// Not the index's own rebuilds: a tool may have rebuilt it for another view
// and back again.
struct PointDrawer::VisibleKey {
    ViewKey view;
    uint64_t coordsId = 0, coordIndex = 0, visIndex = 0;
    const SbVec3f* coords = nullptr;
    int32_t numCoords = -1, masked = -1, numIndices = -1;
    float pointSize = 0;
    bool perspective = false;
    double a = 0, b = 0, depthNear = 0, depthFar = 0;
    auto tie() const
    {
        return std::tie(coordsId, coordIndex, visIndex, coords, numCoords, masked, numIndices, pointSize,
                        perspective, a, b, depthNear, depthFar);
    }
    bool operator==(const VisibleKey& o) const { return tie() == o.tie() && view == o.view; }
};

PointDrawer::PointDrawer(SoNode* owner) : owner_(owner), still_(stillAlarm, this) {}

PointDrawer::~PointDrawer()
{
    if (still_.isScheduled())
        still_.unschedule();
}

void PointDrawer::stillAlarm(void* data, SoSensor*)
{
    auto* self = static_cast<PointDrawer*>(data);
    if (self->stillRequest_)
        self->stillRequest_();
    else
        self->owner_->touch();
}

void PointDrawer::scheduleStillFrame(double at)
{
    if (still_.isScheduled())
        still_.unschedule();
    still_.setTime(SbTime(at));
    still_.schedule();
}

const std::vector<int32_t>& PointDrawer::subsetCandidates(int32_t n)
{
    if (subsetFor_ != n) {
        subset_ = pointlod::evenSubset(n, pointlod::kMovingBudget);
        subsetFor_ = n;
    }
    return subset_;
}

const VisibleSet* PointDrawer::visibleSet(SoState* state, const PointFrameInput& in, const PointStamps& st,
                                          float pointSize, const float depthRange[2], double& seconds)
{
    const ptxtext::stopwatch watch;
    VisibleSet::View view;
    if (!VisibleSet::depthMapping(SoProjectionMatrixElement::get(state), view))
        return nullptr;
    const SbViewportRegion& vp = SoViewportRegionElement::get(state);
    view.origin = vp.getViewportOriginPixels();
    view.size = vp.getViewportSizePixels();
    view.pointSize = pointSize;
    view.depthNear = depthRange[0];
    view.depthFar = depthRange[1];
    if (view.origin[0] < 0 || view.origin[1] < 0)
        return nullptr;
    const ScreenIndex::View projection = ViewKey::of(state);
    VisibleKey key;
    key.view = projection;
    key.coordsId = in.coordsId;
    key.coords = in.coords;
    key.numCoords = in.numCoords;
    key.visIndex = st.visIndex;
    key.coordIndex = st.coordIndex;
    key.masked = in.masked;
    key.numIndices = in.numIndices;
    key.pointSize = view.pointSize;
    key.perspective = view.perspective;
    key.a = view.a;
    key.b = view.b;
    key.depthNear = view.depthNear;
    key.depthFar = view.depthFar;
    if (!visibleKey_ || !(*visibleKey_ == key)) {
        // What the mask shows, and whether the index list names every
        // coordinate in order, found once per change of either: the set's
        // passes then read the coordinates alone.
        const auto listKey = std::make_tuple(st.coordIndex, st.visIndex, in.cindices, in.vis, in.masked,
                                             in.numIndices, in.numCoords);
        if (!shownFor_ || *shownFor_ != listKey) {
            VisibleSet::shownBits(in.vis, in.masked, in.numIndices, shownBits_);
            identityList_ = in.numCoords >= in.numIndices;
            for (int32_t i = 0; identityList_ && i < in.numIndices; ++i)
                identityList_ = in.cindices[i] == i;
            shownFor_ = listKey;
        }
        ScreenIndex::Points points;
        points.coords = in.coords;
        points.numCoords = identityList_ ? in.numIndices : in.numCoords;
        points.coordIndex = identityList_ ? nullptr : in.cindices;
        points.numIndices = in.numIndices;
        points.key = (in.coordsId << 32) ^ st.coordIndex;
        visible_.compute(points, projection, view, shownBits_.empty() ? nullptr : shownBits_.data(), in.numIndices);
        visibleKey_ = std::make_unique<VisibleKey>(key);
        ++visibleVersion_;
    }
    seconds = watch.seconds();
    return &visible_;
}

PointDrawer::Memory PointDrawer::memory() const
{
    Memory m;
    m.own = subset_.capacity() * sizeof(int32_t) + visible_.bytes() + shownBits_.capacity() * sizeof(uint64_t);
    contexts_.forEach([&m](uint32_t, GLContextResource* r) {
        const PointContext* pc = static_cast<const PointContext*>(r);
        for (int s = 0; s < PointBuffers::SLOTS; ++s)
            m.buffers += pc->buffers.bytes(static_cast<PointBuffers::Slot>(s));
        m.own += (pc->table.capacity() + pc->staging.capacity() + pc->idColours.capacity() + pc->subset.list.capacity() + pc->visible.list.capacity() +
                  pc->recolourColours.capacity() + pc->recolourIds.capacity()) *
                     sizeof(uint32_t) +
                 (pc->idPositions.capacity() + pc->recolourPositions.capacity()) * sizeof(SbVec3f);
    });
    return m;
}

void PointDrawer::note(const Report& r)
{
    last_ = r;
    if (log_.size() >= 64)
        log_.erase(log_.begin());
    log_.push_back(r);
}

void PointDrawer::materialIndexChanged()
{
    contexts_.forEach([this](uint32_t, GLContextResource* r) {
        DirtySpans& dirty = static_cast<PointContext*>(r)->colourDirty;
        if (pending_.empty())
            dirty.addAll();
        else
            dirty.merge(pending_);
    });
    pending_.clear();
}

PointContext* PointDrawer::contextFor(SoState* state)
{
    const uint32_t context = static_cast<uint32_t>(SoGLCacheContextElement::get(state));
    if (GLContextResource* r = contexts_.find(context))
        return static_cast<PointContext*>(r);
    const GLFunctions& gl = GLFunctions::forContext(context);
    if (!gl.buffers)
        return nullptr;
    return static_cast<PointContext*>(contexts_.insert(context, std::make_unique<PointContext>(gl)));
}

// What the stages of one frame share.
struct PointDrawer::Frame {
    SoState* state = nullptr;
    const PointFrameInput& in;
    const PointStamps& st;
    PointContext* pc = nullptr;
    bool perPointColour = false, perPointNormal = false;
    double upload = 0, visibleSeconds = 0;
    ViewKey camera;
    FrameKey key;
    const VisibleSet* visible = nullptr;
    bool keep = false;  // the picture may be kept for the frames after
    bool failed = false;  // the buffers could not be made: the immediate path draws
    DepthShading shade;

    Frame(SoState* s, const PointFrameInput& i, const PointStamps& t) : state(s), in(i), st(t) {}
};

bool PointDrawer::render(SoGLRenderAction* action, const PointFrameInput& in, const PointStamps& st)
{
    Frame f(action->getState(), in, st);
    if (!accept(f) || !syncBuffers(f))
        return false;
    if (!drawMoving(f)) {
        keyStill(f);
        if (!restoreKept(f))
            f.failed = !drawStill(f);
    }
    if (f.failed)
        return false;
    // A colour array leaves GL's current colour undefined.
    if (f.perPointColour)
        SoGLLazyElement::getInstance(f.state)->reset(f.state, SoLazyElement::DIFFUSE_MASK);
    return true;
}

bool PointDrawer::accept(Frame& f)
{
    const PointFrameInput& in = f.in;
    if (method_ == IMMEDIATE || !in.coords || in.textures || in.numIndices <= 0)
        return false;
    // Depth shading needs the kept picture's depth, whatever the size.
    const bool small = method_ == AUTO && !depthShading_;
    if (SoCacheElement::anyOpen(f.state)) {
        if (small)
            return false;
        SoCacheElement::invalidate(f.state);
    }
    if (small && in.numIndices <= kSmallShape)
        return false;
    f.pc = contextFor(f.state);
    if (!f.pc || !pointcolours::classTable(f.state, f.pc->table))
        return false;
    f.perPointColour = in.mbind != PointFrameInput::OVERALL;
    f.perPointNormal = in.sendNormals && in.nbind != PointFrameInput::OVERALL;
    return true;
}

bool PointDrawer::syncBuffers(Frame& f)
{
    PointContext& pc = *f.pc;
    // Marking an eighth of the points costs more than sending all colours.
    pending_.setLimit(f.in.numIndices / 8 + 1);
    const ptxtext::stopwatch watch;
    pc.syncPositions(f.in, f.st);
    if (f.perPointColour)
        pc.syncColours(f.in, f.st, pc.table, colours_);
    pc.syncList(f.in, f.st);
    // Lit points draw from the whole buffers only.
    if (f.perPointNormal && (!pc.syncNormals(f.in, f.st) || !pc.wholeBuffers(f.in, f.perPointColour, true)))
        return false;
    f.upload = watch.seconds();
    return true;
}

void PointDrawer::drawList(Frame& f, int slot, int count, Kind kind)
{
    f.pc->buffers.draw(static_cast<PointBuffers::Slot>(slot), count, f.perPointColour, f.perPointNormal);
    note({kind, count, f.upload, f.visibleSeconds});
}

void PointDrawer::drawCopy(Frame& f, CompactCopy& copy, Kind kind)
{
    f.pc->buffers.drawCompact(copy.positionsSlot, copy.coloursSlot, copy.count(), f.perPointColour);
    note({kind, copy.count(), f.upload, f.visibleSeconds});
}

bool PointDrawer::drawMoving(Frame& f)
{
    PointContext& pc = *f.pc;
    f.camera = ViewKey::of(f.state);
    if (lod_ && pc.listCount > pointlod::kMovingBudget && f.camera != pc.fullCamera) {
        const double t = now();
        const bool settled = f.camera == pc.lastCamera && t - pc.lastCameraAt >= pointlod::kStillSeconds - 1e-3;
        if (!settled) {
            if (f.camera != pc.lastCamera) {
                pc.lastCamera = f.camera;
                pc.lastCameraAt = t;
            }
            scheduleStillFrame(pc.lastCameraAt + pointlod::kStillSeconds);
            // The compact copy holds no normals.
            pc.syncSubset(f.in, subsetCandidates(f.in.numIndices));
            const bool compact = compactCopies_ && !f.perPointNormal && pc.syncCopy(pc.subset, f.in, f.perPointColour);
            if (!compact && !pc.wholeBuffers(f.in, f.perPointColour, false)) {
                f.failed = true;
                return true;
            }
            if (!compact && !pc.buffers.has(PointBuffers::SUBSET_LIST) && pc.subset.count() > 0)
                pc.buffers.upload(PointBuffers::SUBSET_LIST, sizeof(uint32_t) * pc.subset.list.size(),
                                  pc.subset.list.data());
            // Only a kept picture has the depth that shading reads: while
            // shading, even the moving camera's frames go through one.
            const GLStateKey gl = depthShading_ ? GLStateKey::read() : GLStateKey();
            const DepthShading* shaded = keepable(f.in, pc, gl)
                                             ? shadingFor(depthShading_, f.state, gl.depthRange, gl.pointSize, f.shade)
                                             : nullptr;
            const bool through =
                shaded && pc.kept.begin(gl.viewport[0], gl.viewport[1], gl.viewport[2], gl.viewport[3]);
            if (compact)
                drawCopy(f, pc.subset, DRAWN_SUBSET);
            else
                drawList(f, PointBuffers::SUBSET_LIST, pc.subset.count(), DRAWN_SUBSET);
            if (through) {
                pc.kept.end();
                pc.kept.compose(shaded);
                pc.kept.invalidate();
            }
            return true;
        }
    }
    pc.fullCamera = f.camera;
    pc.lastCamera = f.camera;
    return false;
}

void PointDrawer::keyStill(Frame& f)
{
    PointContext& pc = *f.pc;
    FrameKey& key = f.key;
    key.camera = f.camera;
    key.gl = GLStateKey::read();
    key.contents = pc.contents;
    key.overallColour = pc.table[0];
    key.method = method_;
    key.mbind = f.in.mbind;

    if ((method_ == VISIBLE_SET || (method_ == AUTO && pc.gl.software)) && key.gl.depthDecides())
        f.visible = visibleSet(f.state, f.in, f.st, key.gl.pointSize, key.gl.depthRange, f.visibleSeconds);
    if (f.visible && pc.visibleVersion != visibleVersion_) {
        pc.visible.list = f.visible->positions();
        pc.visible.reset(pc.buffers);
        pc.buffers.release(PointBuffers::VISIBLE_LIST);  // made when first drawn from
        pc.visibleVersion = visibleVersion_;
    }
    key.visible = f.visible ? visibleVersion_ : 0;

    f.keep = keepable(f.in, pc, key.gl);
}


bool PointDrawer::restoreKept(Frame& f)
{
    PointContext& pc = *f.pc;
    if (!f.keep || !pc.kept.valid() || !(pc.keptKey == f.key))
        return false;
    const DepthShading* shading =
        shadingFor(depthShading_, f.state, f.key.gl.depthRange, f.key.gl.pointSize, f.shade);
    if (pc.sinceKept.empty()) {
        pc.kept.compose(shading);
        note({DRAWN_KEPT, 0, f.upload, f.visibleSeconds});
        return true;
    }
    int recoloured = 0;
    if (!recolourKept(f, recoloured))
        return false;
    pc.kept.compose(shading);
    note({DRAWN_RECOLOURED, recoloured, f.upload, f.visibleSeconds});
    return true;
}

bool PointDrawer::recolourKept(Frame& f, int& recoloured)
{
    PointContext& pc = *f.pc;
    const PointFrameInput& in = f.in;
    // Only the visible set knows each pixel's points well enough: drawn
    // from every point, the kept picture is simply drawn again.
    if (!composeRecoloured_ || !f.visible || pc.sinceKept.all() || !pc.gl.recolour || !f.perPointColour)
        return false;
    const std::vector<uint32_t>& visible = f.visible->positions();
    if (visible.size() >= (1u << 24) - 1)
        return false;

    // The recoloured positions that can show, with their ids (place in the
    // visible set, from 1) and their colours now.
    pc.recolourPositions.clear();
    pc.recolourColours.clear();
    pc.recolourIds.clear();
    for (const DirtySpans::Span& s : pc.sinceKept.spans(in.numIndices, 1)) {
        auto first = std::lower_bound(visible.begin(), visible.end(), static_cast<uint32_t>(s.begin));
        auto last = std::lower_bound(first, visible.end(), static_cast<uint32_t>(s.end));
        for (auto it = first; it != last; ++it) {
            pc.recolourPositions.push_back(in.coords[in.cindices[*it]]);
            pc.recolourColours.push_back(pc.colourAt(static_cast<int32_t>(*it)));
            pc.recolourIds.push_back(static_cast<uint32_t>(it - visible.begin() + 1));
        }
    }
    recoloured = static_cast<int>(pc.recolourPositions.size());
    if (recoloured > 0) {
        if (!pc.kept.idsValid()) {
            pc.idPositions.resize(visible.size());
            pc.idColours.resize(visible.size());
            for (std::size_t k = 0; k < visible.size(); ++k) {
                pc.idPositions[k] = in.coords[in.cindices[visible[k]]];
                pc.idColours[k] = idColour(static_cast<uint32_t>(k + 1));
            }
            const bool drawn = pc.kept.drawIds([&] {
                pc.buffers.drawArrays(pc.idPositions[0].getValue(), pc.idColours.data(), nullptr,
                                      static_cast<int>(visible.size()));
            });
            if (!drawn)
                return false;
        }
        for (uint32_t& id : pc.recolourIds)
            id = idColour(id);
        const bool drawn = pc.kept.recolour([&] {
            pc.buffers.drawArrays(pc.recolourPositions[0].getValue(), pc.recolourColours.data(),
                                  pc.recolourIds.data(), recoloured);
        });
        if (!drawn)
            return false;
    }
    pc.sinceKept.clear();
    return true;
}

bool PointDrawer::drawStill(Frame& f)
{
    PointContext& pc = *f.pc;
    // The compact copy holds no normals.
    const bool compact =
        f.visible && compactCopies_ && !f.perPointNormal && pc.syncCopy(pc.visible, f.in, f.perPointColour);
    if (!compact && !pc.wholeBuffers(f.in, f.perPointColour, !f.visible))
        return false;
    const GLint* vp = f.key.gl.viewport;
    const bool keeping = f.keep && pc.kept.begin(vp[0], vp[1], vp[2], vp[3]);
    if (compact) {
        drawCopy(f, pc.visible, DRAWN_VISIBLE_SET);
    } else if (f.visible) {
        if (!pc.buffers.has(PointBuffers::VISIBLE_LIST) && pc.visible.count() > 0)
            pc.buffers.upload(PointBuffers::VISIBLE_LIST, sizeof(uint32_t) * pc.visible.list.size(),
                              pc.visible.list.data());
        drawList(f, PointBuffers::VISIBLE_LIST, pc.visible.count(), DRAWN_VISIBLE_SET);
    } else {
        drawList(f, pc.listIsAll ? PointBuffers::SLOTS : PointBuffers::ALL_LIST, pc.listCount, DRAWN_BUFFERS);
    }
    if (keeping) {
        pc.kept.end();
        pc.kept.compose(shadingFor(depthShading_, f.state, f.key.gl.depthRange, f.key.gl.pointSize, f.shade));
        pc.keptKey = f.key;
    } else {
        pc.kept.invalidate();
    }
    pc.sinceKept.clear();
    return true;
}
