// A kept image of one drawing, colour and depth, in a framebuffer object of
// the viewport's size. Putting it back is a depth-tested pass over the
// viewport, so whatever is drawn before and after it in a frame composes as
// if the drawing had been made again.
#pragma once

#include "render/GLFunctions.h"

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
    // Draws the kept image into the current frame at its viewport.
    void compose() const;

    bool valid() const { return valid_; }
    void invalidate() { valid_ = false; }

private:
    bool allocate(int w, int h, int depthBits, int stencilBits);
    bool makeProgram();
    void freeTargets();

    const GLFunctions& gl_;
    GLuint framebuffer_ = 0, colour_ = 0, depth_ = 0, program_ = 0;
    GLint colourUnit_ = -1, depthUnit_ = -1, originAt_ = -1, sizeAt_ = -1;
    int width_ = 0, height_ = 0, depthBits_ = 0, stencilBits_ = 0;
    int x_ = 0, y_ = 0;
    bool programFailed_ = false;
    bool valid_ = false;
    bool drawing_ = false;
    GLint previousDraw_ = 0, previousRead_ = 0;
    GLint previousViewport_[4] = {0, 0, 0, 0};
};
