// The point set of the open scan: an indexed point set whose visIndex mask
// hides single points from drawing while they stay pickable, counted and
// inside the bounding box.
#pragma once

#include "render/PointDrawer.h"

#include <Inventor/SbBox3f.h>
#include <Inventor/SbVec3f.h>
#include <Inventor/fields/SoMFBool.h>
#include <Inventor/nodes/SoIndexedShape.h>
#include <Inventor/nodes/SoSubNode.h>

#include <functional>
#include <memory>

class DepthMap;
class ScreenIndex;
class SoState;
class SoNormalBundle;
class SoNormalCache;
class SoCallbackAction;
class SoPrimitiveVertex;
class SoOneShotSensor;
class SoSensor;

class SoIndexedNew : public SoIndexedShape {
    typedef SoIndexedShape inherited;
    SO_NODE_HEADER(SoIndexedNew);

public:
    static void initClass();
    SoIndexedNew();

    // Entry i governs position i of coordIndex; any non-zero value shows the
    // point. Positions past the end of the list are shown.
    SoMFBool visIndex;

    enum Binding { OVERALL, PER_VERTEX, PER_VERTEX_INDEXED };

    Binding findMaterialBinding(SoState* state) const;
    Binding findNormalBinding(SoState* state) const;
    Binding findTextureBinding(SoState* state) const;

    void GLRender(SoGLRenderAction* action) override;
    void getBoundingBox(SoGetBoundingBoxAction* action) override;
    void getPrimitiveCount(SoGetPrimitiveCountAction* action) override;

    SbBool generateDefaultNormals(SoState* state, SoNormalBundle* bundle) override;
    SbBool generateDefaultNormals(SoState* state, SoNormalCache* cache) override;
    void notify(SoNotList* list) override;

    // Writers of materialIndex name the positions they change before the
    // field notifies (set1Value, finishEditing), so that only those colours
    // are sent to the GL again. A notification with none named re-sends all.
    void markMaterialChanged(int position) { drawer_->markMaterial(position, position + 1); }
    void markMaterialChanged(int begin, int end) { drawer_->markMaterial(begin, end); }
    void markMaterialChanged(const DirtySpans& spans) { drawer_->markMaterial(spans); }

    // How full-quality frames are drawn. AUTO: from buffer objects (only the
    // points that can show a pixel on a software renderer), the immediate
    // path for small sets and where buffers are not available.
    using DrawMethod = PointDrawer::Method;
    void setDrawMethod(DrawMethod method);
    DrawMethod drawMethod() const { return drawer_->method(); }
    // A subset of the points stands in for all while the camera moves.
    void setLevelOfDetail(bool on);
    // Asks for the full picture once the camera rests (a viewer's redraw);
    // without one the node touches itself, emptying the box caches above.
    void setStillFrameRequest(std::function<void()> request) { drawer_->setStillFrameRequest(std::move(request)); }
    // Frames after relabelling recolour the kept picture (on by default);
    // off, they draw the points again, the method it replaces.
    void setComposeRecoloured(bool on) { drawer_->setComposeRecoloured(on); }
    // Moving frames and the visible set draw from compact copies (on by
    // default); off, through their lists into the whole buffers.
    void setCompactCopies(bool on) { drawer_->setCompactCopies(on); }

    // The colours points are drawn in: the material's (the default), or the
    // scan's own intensity and colour alone or under it. The values must
    // live as long as they are set here.
    void setColourSource(const ColourSource& source);
    const ColourSource& colourSource() const { return drawer_->colourSource(); }
    // Depth shading of the drawn points (drawn from buffers, whatever their
    // number, while it is on).
    void setDepthShading(bool on);
    bool depthShading() const { return drawer_->depthShading(); }

    // What the last frame did: how it drew and how many points it sent.
    const PointDrawer::Report& lastFrame() const { return drawer_->lastFrame(); }
    std::vector<PointDrawer::Report> takeFrames() { return drawer_->takeFrames(); }
    PointDrawer::Memory drawingMemory() const { return drawer_->memory(); }
    long visibleSetComputations() const { return drawer_->visibleSetComputations(); }
    const VisibleSet::StageSeconds& visibleSetStages() const { return drawer_->visibleSetStages(); }
    const VisibleSet::BlockCounts& visibleSetBlocks() const { return drawer_->visibleSetBlocks(); }
    // GL objects that point sets hold, over all contexts.
    static int liveGLObjects();

    // Where this node's points fall in the window of the action's state, for
    // tools that look up points by pixel. Rebuilt only when the view or the
    // points changed since the last call. Null while the coordinates come
    // from the vertexProperty node or are not three-dimensional.
    // A build ahead (below) for this view is waited for, the calling thread
    // and the worker pool taking part; one for another view is cancelled.
    const ScreenIndex* screenIndex(SoAction* action);
    // The index as the last call or build ahead left it, without bringing
    // it up to date (a build ahead still running is waited for).
    const ScreenIndex* lastScreenIndex() const;

    // The screen index keeps only each entry's position (4 bytes a shown
    // point instead of 12) and projects it again on every look; the same
    // entries. Takes effect at once (the index is built again when next
    // asked for).
    void setScreenIndexPositionsOnly(bool on);

    // On: once a full-quality frame has been drawn and the program is idle,
    // the screen index is built for that frame's view in the background
    // (lowest priority, one build at a time), so that the first tool event
    // under that view finds it ready. A frame under another view cancels a
    // build still running. For windows whose current tool looks points up
    // by pixel; off by default. The coordinates and coordIndex must not be
    // reallocated while a build runs (stopScreenIndexAhead first).
    void setScreenIndexAhead(bool on);
    bool screenIndexAhead() const { return aheadOn_; }
    // Starts the build ahead for the last full-quality frame's view now
    // (what the idle call does); false when there is nothing to build: no
    // such frame, the index already stands for it, or a build for it runs.
    bool buildScreenIndexAhead();
    // Cancels a build ahead and waits until its threads have ended.
    void stopScreenIndexAhead();
    // A build ahead has been started and not yet taken or stopped.
    bool screenIndexAheadRunning() const;
    // Builds ahead started, and those cancelled before they finished.
    long screenIndexAheadStarts() const { return aheadStarts_; }
    long screenIndexAheadCancels() const { return aheadCancels_; }
    // For tests: called after each task of a build ahead, on the thread
    // that ran it.
    void setScreenIndexAheadAfterTask(std::function<void()> f) { aheadAfterTask_ = std::move(f); }

    // The nearest shown point's depth at every pixel of the action's window,
    // for tools that label only what can be seen; the points are placed as
    // in screenIndex(action). Drawn at the point size of the action's state,
    // or of the last frame drawn where the action keeps none (a ray pick).
    // Rebuilt only when the view, the points, visIndex or that size changed.
    // Null where screenIndex(action) is.
    const DepthMap* depthMap(SoAction* action);
    const DepthMap* lastDepthMap() const { return depthMap_.get(); }
    // The point size of the last frame drawn (1 before the first).
    float drawnPointSize() const { return drawnPointSize_; }

    // Primitive vertices of chosen positions, filled exactly as primitive
    // generation fills them, for tools that find the positions themselves
    // (through the screen index). Lives within one traversal of the node.
    class Vertices {
    public:
        Vertices(SoIndexedNew* node, SoAction* action);
        ~Vertices();
        Vertices(const Vertices&) = delete;
        Vertices& operator=(const Vertices&) = delete;

        // Positions there are (0 when there is nothing to generate).
        int numPositions() const;
        // Fills the vertex of a position; false for one naming no coordinate.
        bool fill(int position);
        // The last vertex filled; its detail is a point detail.
        const SoPrimitiveVertex& vertex() const;

        // Fills, in position order, the vertex of every position whose bit
        // is set (position p: bit p % 64 of bits[p / 64]) and names a
        // coordinate, and hands each to filter; stops at the first answer
        // other than FALSE. Whether there was one. One call for a whole
        // selection instead of two per point.
        using Filter = SbBool (*)(void* data, SoCallbackAction* action, const SoPrimitiveVertex* v);
        bool visit(const uint64_t* bits, std::size_t words, Filter filter, void* data, SoCallbackAction* action);
        // The coordinate indices of the vertices visit() would hand its
        // filter, in the same order, into out (found on all the cores).
        void coordinatesOf(const uint64_t* bits, std::size_t words, std::vector<int32_t>& out);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl_;
    };

    // The ordinary pick of the shape, with only the listed positions
    // generated: what it picks is what the full pick would pick among them.
    void rayPickPositions(SoRayPickAction* action, const int32_t* positions, int count);

    // A pick that a tool answers from the screen index (IndexedPick) skips
    // generating every point.
    void rayPick(SoRayPickAction* action) override;

    // Non-finite coordinates have no place in a box: one NaN would make the
    // whole scene's box NaN and every camera framing it useless.
    void computeBBox(SoAction* action, SbBox3f& box, SbVec3f& center) override;
    // Its pass over coordinates held as an array: the box (lo, hi) of the
    // finite points that coordIndex's n entries name, their coordinates
    // added to sum in index order; how many they are.
    static long long boxOfIndexed(const SbVec3f* xyz, int numCoords, const int32_t* coordIndex, int n, float lo[3],
                                  float hi[3], double sum[3]);

protected:
    ~SoIndexedNew() override;
    void generatePrimitives(SoAction* action) override;

private:
    struct Traversal;

    std::unique_ptr<PointDrawer> drawer_;
    PointStamps stamps_;
    std::unique_ptr<ScreenIndex> screenIndex_;
    // The points and view of the last frame drawn, and whether it was a
    // full-quality one: what a build ahead is for.
    struct Drawn;
    std::unique_ptr<Drawn> drawn_;
    struct Ahead;
    mutable std::unique_ptr<Ahead> ahead_;  // the build ahead running or done, not yet taken
    std::unique_ptr<SoOneShotSensor> aheadIdle_;
    std::function<void()> aheadAfterTask_;
    bool aheadOn_ = false;
    long aheadStarts_ = 0;
    mutable long aheadCancels_ = 0;
    void joinAhead(bool keep) const;
    void noteDrawn(SoAction* action);
    static void aheadIdle(void* data, SoSensor*);
    std::unique_ptr<DepthMap> depthMap_;
    float drawnPointSize_ = 1.0f;
    // Set while rayPickPositions runs: the only positions generated.
    const int32_t* onlyPositions_ = nullptr;
    int onlyCount_ = 0;

    // What the box was computed from.
    struct BoxKey {
        bool cacheable = false;  // not while coordinates come from vertexProperty
        uint64_t coordNode = 0;
        uint64_t indexStamp = 0;
        const void* coords = nullptr;
        int numCoords = 0;
        int numIndices = 0;
        bool operator==(const BoxKey& o) const
        {
            return cacheable == o.cacheable && coordNode == o.coordNode && indexStamp == o.indexStamp &&
                   coords == o.coords && numCoords == o.numCoords && numIndices == o.numIndices;
        }
    };
    struct BoxCache {
        bool valid = false;
        BoxKey key;
        SbBox3f box;
        SbVec3f center;
    } boxCache_;
};
