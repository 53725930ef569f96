// A kept image of one drawing, colour and depth, in a framebuffer object of
// the viewport's size. Putting it back is a depth-tested pass over the
// viewport, so whatever is drawn before and after it in a frame composes as
// if the drawing had been made again.
#pragma once

#include "render/GLFunctions.h"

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
    void invalidate() { valid_ = false; }

private:
    bool allocate(int w, int h, int depthBits, int stencilBits);
    struct Program {
        GLuint name = 0;
        GLint colourUnit = -1, depthUnit = -1, originAt = -1, sizeAt = -1;
        GLint mappingAt = -1, perspectiveAt = -1, shadingAt = -1;
        bool failed = false;
    };
    bool makeProgram(Program& p, const char* source);
    void freeProgram(Program& p);
    void freeTargets();

    const GLFunctions& gl_;
    GLuint framebuffer_ = 0, colour_ = 0, depth_ = 0;
    Program plain_, shaded_;
    int width_ = 0, height_ = 0, depthBits_ = 0, stencilBits_ = 0;
    int x_ = 0, y_ = 0;
    bool valid_ = false;
    bool drawing_ = false;
    GLint previousDraw_ = 0, previousRead_ = 0;
    GLint previousViewport_[4] = {0, 0, 0, 0};
};
