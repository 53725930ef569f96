// A kept image of one drawing, colour and depth, in a framebuffer object of
// the viewport's size. Putting it back is a depth-tested pass over the
// viewport, so whatever is drawn before and after it in a frame composes as
// if the drawing had been made again.
//
// Points whose colour changed since can be recoloured in the kept image
// itself, without drawing the others again: the drawing is replayed once
// with each point's id as its colour into an id image of its own (the same
// points, order, positions and GL state, so the same point wins each pixel),
// and a recoloured point then writes its new colour only where the id image
// holds its id.
#pragma once

#include "render/GLFunctions.h"

#include <functional>

struct DepthShading;

class KeptFrame {
public:
    explicit KeptFrame(const GLFunctions& gl) : gl_(gl) {}
    ~KeptFrame();  // frees the GL objects; the context must be current
    KeptFrame(const KeptFrame&) = delete;
    KeptFrame& operator=(const KeptFrame&) = delete;

    // Sends the drawing that follows into the kept image, cleared, for the
    // viewport (x, y, w, h) of the frame being drawn. False (nothing
    // changed) when the context cannot.
    bool begin(int x, int y, int w, int h);
    // Back to the frame that begin() left; the kept image is then valid.
    void end();
    // Draws the kept image into the current frame at its viewport; with
    // shading, darkened by it (plainly where the context cannot).
    void compose(const DepthShading* shading = nullptr);

    bool valid() const { return valid_; }
    void invalidate() { valid_ = idsValid_ = false; }

    // The id image of the kept drawing: draw() replays it, every point with
    // its id (1 to 2^24 - 1) in the red, green and blue bytes of its colour,
    // under the GL state and matrices of the drawing. False when the context
    // cannot.
    bool drawIds(const std::function<void()>& draw);
    bool idsValid() const { return valid_ && idsValid_; }
    // draw() sends points with their new colours and their ids as secondary
    // colours (red, green and blue bytes); each changes the kept colour only
    // at the pixels whose id is its own. Needs idsValid().
    bool recolour(const std::function<void()>& draw);

private:
    // The framebuffer objects' binding and the viewport, put back when it goes.
    class Target;
    // A framebuffer object with colour and depth textures of w x h; false
    // (nothing left made) when the driver refuses it.
    bool makeTarget(GLuint& framebuffer, GLuint& colour, GLuint& depth, int w, int h, int depthBits, int stencilBits);
    bool allocate(int w, int h, int depthBits, int stencilBits);
    bool allocateIds();
    struct Program {
        GLuint name = 0;
        GLint colourUnit = -1, depthUnit = -1, originAt = -1, sizeAt = -1;
        GLint mappingAt = -1, perspectiveAt = -1, shadingAt = -1, idsUnit = -1;
        bool failed = false;
    };
    bool makeProgram(Program& p, const char* source);
    void freeProgram(Program& p);
    void freeTargets();

    const GLFunctions& gl_;
    GLuint framebuffer_ = 0, colour_ = 0, depth_ = 0;
    GLuint idFramebuffer_ = 0, ids_ = 0, idDepth_ = 0;
    Program plain_, shaded_, recolour_;
    int width_ = 0, height_ = 0, depthBits_ = 0, stencilBits_ = 0;
    int x_ = 0, y_ = 0;
    bool valid_ = false, idsValid_ = false;
    bool drawing_ = false;
    GLint previousDraw_ = 0, previousRead_ = 0;
    GLint previousViewport_[4] = {0, 0, 0, 0};
};
