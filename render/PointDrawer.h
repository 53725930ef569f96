// Drawing a point set from buffer objects: positions sent once, colours
// re-sent only where labels changed, a fixed subset while the camera moves,
// and the last full picture kept so that frames in which only an overlay
// changes do not draw the points again.
#pragma once

#include "base/DirtySpans.h"
#include "render/PointColours.h"
#include "render/GLContextCache.h"
#include "render/VisibleSet.h"

#include <Inventor/SbBasic.h>
#include <Inventor/SbVec3f.h>
#include <Inventor/sensors/SoAlarmSensor.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class SoGLRenderAction;
class SoNode;
class SoState;
struct PointContext;
struct CompactCopy;

// What the point set's traversal resolved for one frame.
struct PointFrameInput {
    enum Binding { OVERALL, PER_VERTEX, PER_VERTEX_INDEXED };

    const SbVec3f* coords = nullptr;  // null for coordinates that are not 3D
    int32_t numCoords = 0;
    uint64_t coordsId = 0;  // changes whenever the coordinates do
    const int32_t* cindices = nullptr;
    int32_t numIndices = 0;

    Binding mbind = OVERALL;
    const int32_t* mindices = nullptr;
    int32_t numMaterialIndices = 0;
    bool materialsByCoordIndex = false;

    bool sendNormals = false;  // lit
    Binding nbind = OVERALL;
    const SbVec3f* normals = nullptr;
    int32_t numNormals = 0;
    uint64_t normalsId = 0;
    const int32_t* nindices = nullptr;
    int32_t numNormalIndices = 0;
    bool normalsByCoordIndex = false;

    bool textures = false;
    const SbBool* vis = nullptr;  // per position, `masked` of them; later ones are shown
    int32_t masked = 0;
};

// Field changes of the point set, counted so that each context can tell
// what its buffers are missing.
struct PointStamps {
    uint64_t coordIndex = 1;
    uint64_t normalIndex = 1;
    uint64_t visIndex = 1;
};

class PointDrawer {
public:
    enum Method { AUTO, IMMEDIATE, BUFFERS, VISIBLE_SET };
    // DRAWN_RECOLOURED: the kept picture with the points whose colour changed
    // since drawn over it (points: how many).
    enum Kind { NOTHING, DRAWN_IMMEDIATE, DRAWN_BUFFERS, DRAWN_SUBSET, DRAWN_VISIBLE_SET, DRAWN_KEPT, DRAWN_RECOLOURED };
    struct Report {
        Kind kind = NOTHING;
        int points = 0;             // GL points sent in that frame
        double uploadSeconds = 0;   // bringing the buffers up to date
        double visibleSeconds = 0;  // projecting and finding the points that can show
    };
    // Bytes held for drawing: in this process's own structures, and in the
    // buffer objects (the renderer's copies; a software renderer keeps them
    // in this process too).
    struct Memory {
        std::size_t own = 0;
        std::size_t buffers = 0;
    };
    Memory memory() const;
    // How often the points that can show were worked out.
    long visibleSetComputations() const { return visible_.computations(); }
    // The stages' times of the last computation of it.
    const VisibleSet::StageSeconds& visibleSetStages() const { return visible_.stageSeconds(); }
    const VisibleSet::BlockCounts& visibleSetBlocks() const { return visible_.blockCounts(); }

    explicit PointDrawer(SoNode* owner);
    ~PointDrawer();
    PointDrawer(const PointDrawer&) = delete;
    PointDrawer& operator=(const PointDrawer&) = delete;

    void setMethod(Method m) { method_ = m; }
    Method method() const { return method_; }
    void setLevelOfDetail(bool on) { lod_ = on; }
    bool levelOfDetail() const { return lod_; }
    // How the full picture is asked for once the camera rests: by default
    // the owner is touched, which also empties the box caches above it; a
    // viewer can be asked to draw again instead.
    void setStillFrameRequest(std::function<void()> request) { stillRequest_ = std::move(request); }
    // Frames after relabelling, the camera still, recolour the kept picture
    // instead of drawing the points again (where the visible set draws).
    void setComposeRecoloured(bool on) { composeRecoloured_ = on; }
    bool composeRecoloured() const { return composeRecoloured_; }
    // Frames while the camera moves, and frames of the visible set, draw
    // their points from compact copies of their positions and colours (on by
    // default); off, through their lists of positions into the whole
    // buffers, the method they replace.
    void setCompactCopies(bool on) { compactCopies_ = on; }
    bool compactCopies() const { return compactCopies_; }
    // Where per-point colours come from besides the material; a change
    // sends every colour again.
    void setColourSource(const ColourSource& source) { colours_ = source; }
    const ColourSource& colourSource() const { return colours_; }
    // Depth shading of the kept picture: turning it on or off composes the
    // picture again without drawing the points.
    void setDepthShading(bool on) { depthShading_ = on; }
    bool depthShading() const { return depthShading_; }

    // True when it drew (or restored) the points; false leaves them to the
    // caller's immediate path.
    bool render(SoGLRenderAction* action, const PointFrameInput& in, const PointStamps& stamps);

    // materialIndex: positions named before the field's notification are
    // the ones re-sent; a notification with none named re-sends all.
    void markMaterial(int32_t begin, int32_t end) { pending_.add(begin, end); }
    void markMaterial(const DirtySpans& spans) { pending_.merge(spans); }
    void materialIndexChanged();

    void noteImmediate(int points) { note({DRAWN_IMMEDIATE, points}); }
    const Report& lastFrame() const { return last_; }
    // The frames drawn since the last call, oldest first (the latest 64).
    std::vector<Report> takeFrames() { return std::move(log_); }

private:
    // The stages of a frame, in order. accept: whether the buffers can draw
    // it at all; syncBuffers: positions, colours, normals and the list of
    // shown positions brought up to date; drawMoving: while the camera moves,
    // the subset (true when the frame is done); keyStill: what a full frame
    // is drawn from, the visible set brought up to date; restoreKept: the
    // kept picture put back when it is that frame's, recoloured first
    // (recolourKept) where labels changed since; drawStill: every point, or
    // the visible set, drawn (and kept), false when the buffers it draws
    // from cannot be made. The whole buffers (every position's position and
    // colour) are made only for frames that draw from them: on a software
    // renderer, which holds buffer storage in this process, the compact
    // copies draw every frame of a big set and the whole buffers would be
    // memory the size of the scan held for nothing.
    struct Frame;
    bool accept(Frame& f);
    bool syncBuffers(Frame& f);
    bool drawMoving(Frame& f);
    void keyStill(Frame& f);
    bool restoreKept(Frame& f);
    bool recolourKept(Frame& f, int& recoloured);
    bool drawStill(Frame& f);
    void drawList(Frame& f, int slot, int count, Kind kind);
    void drawCopy(Frame& f, CompactCopy& copy, Kind kind);

    PointContext* contextFor(SoState* state);
    void scheduleStillFrame(double at);
    static void stillAlarm(void* data, SoSensor*);
    const std::vector<int32_t>& subsetCandidates(int32_t n);
    void note(const Report& r);
    // The positions that can show under this frame's view, brought up to
    // date; null when they cannot be worked out here.
    const VisibleSet* visibleSet(SoState* state, const PointFrameInput& in, const PointStamps& st,
                                 float pointSize, const float depthRange[2], double& seconds);

    SoNode* owner_;
    Method method_ = AUTO;
    bool lod_ = true;
    bool composeRecoloured_ = true;
    bool compactCopies_ = true;
    ColourSource colours_;
    bool depthShading_ = false;
    Report last_;
    std::vector<Report> log_;
    DirtySpans pending_;
    GLContextCache contexts_;
    SoAlarmSensor still_;
    std::function<void()> stillRequest_;
    std::vector<int32_t> subset_;
    int32_t subsetFor_ = -1;

    VisibleSet visible_;
    struct VisibleKey;
    std::unique_ptr<VisibleKey> visibleKey_;
    // What the set's passes are given of the index list and the mask.
    std::optional<std::tuple<uint64_t, uint64_t, const int32_t*, const SbBool*, int32_t, int32_t, int32_t>> shownFor_;
    std::vector<uint64_t> shownBits_;  // empty: all shown
    bool identityList_ = false;
    uint64_t visibleVersion_ = 0;
};
