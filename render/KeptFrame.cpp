#include "render/KeptFrame.h"

namespace {

// Texel for texel: the pixel's centre minus the viewport origin, over the
// viewport size, is the centre of the matching texel.
const char* const kComposeShader = R"(
#version 110
uniform sampler2D colour;
uniform sampler2D depth;
uniform vec2 origin;
uniform vec2 size;
void main()
{
    vec2 at = (gl_FragCoord.xy - origin) / size;
    float d = texture2D(depth, at).r;
    if (d >= 1.0)
        discard;
    gl_FragColor = texture2D(colour, at);
    gl_FragDepth = d;
}
)";

// The depth buffer's own format, so that depths are stored as the frame
// stores them.
GLenum depthFormat(int bits, int stencilBits)
{
    if (bits == 24 && stencilBits == 8)
        return GL_DEPTH24_STENCIL8;
    if (bits <= 16)
        return GL_DEPTH_COMPONENT16;
    if (bits <= 24)
        return GL_DEPTH_COMPONENT24;
    return GL_DEPTH_COMPONENT32;
}

void makeTexture(GLuint& name, GLenum internal, GLenum format, GLenum type, int w, int h)
{
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &name);
    globjects::made(1);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

}  // namespace

KeptFrame::~KeptFrame()
{
    freeTargets();
    if (program_) {
        gl_.deleteProgram(program_);
        globjects::freed(1);
    }
}

void KeptFrame::freeTargets()
{
    if (framebuffer_) {
        gl_.deleteFramebuffers(1, &framebuffer_);
        globjects::freed(1);
    }
    if (colour_) {
        glDeleteTextures(1, &colour_);
        globjects::freed(1);
    }
    if (depth_) {
        glDeleteTextures(1, &depth_);
        globjects::freed(1);
    }
    framebuffer_ = colour_ = depth_ = 0;
    width_ = height_ = 0;
    valid_ = false;
}

bool KeptFrame::allocate(int w, int h, int depthBits, int stencilBits)
{
    if (framebuffer_ && w == width_ && h == height_ && depthBits == depthBits_ && stencilBits == stencilBits_)
        return true;
    freeTargets();
    const GLenum depth = depthFormat(depthBits, stencilBits);
    const bool packed = depth == GL_DEPTH24_STENCIL8;
    makeTexture(colour_, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, w, h);
    makeTexture(depth_, depth, packed ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT,
                packed ? GL_UNSIGNED_INT_24_8 : GL_UNSIGNED_INT, w, h);
    gl_.genFramebuffers(1, &framebuffer_);
    globjects::made(1);
    gl_.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl_.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    gl_.framebufferTexture2D(GL_FRAMEBUFFER, packed ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                             GL_TEXTURE_2D, depth_, 0);
    const bool complete = gl_.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl_.bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw_));
    gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead_));
    if (!complete) {
        freeTargets();
        return false;
    }
    width_ = w;
    height_ = h;
    depthBits_ = depthBits;
    stencilBits_ = stencilBits;
    return true;
}

bool KeptFrame::makeProgram()
{
    if (program_)
        return true;
    if (programFailed_)
        return false;
    const GLuint shader = gl_.createShader(GL_FRAGMENT_SHADER);
    gl_.shaderSource(shader, 1, &kComposeShader, nullptr);
    gl_.compileShader(shader);
    GLint ok = GL_FALSE;
    gl_.getShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) {
        program_ = gl_.createProgram();
        globjects::made(1);
        gl_.attachShader(program_, shader);
        gl_.linkProgram(program_);
        gl_.getProgramiv(program_, GL_LINK_STATUS, &ok);
    }
    gl_.deleteShader(shader);
    if (!ok) {
        if (program_) {
            gl_.deleteProgram(program_);
            globjects::freed(1);
        }
        program_ = 0;
        programFailed_ = true;
        return false;
    }
    colourUnit_ = gl_.getUniformLocation(program_, "colour");
    depthUnit_ = gl_.getUniformLocation(program_, "depth");
    originAt_ = gl_.getUniformLocation(program_, "origin");
    sizeAt_ = gl_.getUniformLocation(program_, "size");
    return true;
}

bool KeptFrame::begin(int x, int y, int w, int h)
{
    if (!gl_.framebuffers || w <= 0 || h <= 0 || drawing_)
        return false;
    GLint depthBits = 0, stencilBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    if (depthBits <= 0 || !makeProgram())
        return false;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
    if (!allocate(w, h, depthBits, stencilBits))
        return false;
    glGetIntegerv(GL_VIEWPORT, previousViewport_);
    gl_.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, w, h);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPopAttrib();
    x_ = x;
    y_ = y;
    valid_ = false;
    drawing_ = true;
    return true;
}

void KeptFrame::end()
{
    if (!drawing_)
        return;
    gl_.bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw_));
    gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead_));
    glViewport(previousViewport_[0], previousViewport_[1], previousViewport_[2], previousViewport_[3]);
    drawing_ = false;
    valid_ = true;
}

void KeptFrame::compose() const
{
    if (!valid_)
        return;
    GLint program = 0, active = 0, bound0 = 0, bound1 = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl_.activeTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound1);
    glBindTexture(GL_TEXTURE_2D, depth_);
    gl_.activeTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound0);
    glBindTexture(GL_TEXTURE_2D, colour_);

    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_VIEWPORT_BIT);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    for (int plane = 0; plane < 6; ++plane)
        glDisable(GL_CLIP_PLANE0 + plane);
    glViewport(x_, y_, width_, height_);
    gl_.useProgram(program_);
    gl_.uniform1i(colourUnit_, 0);
    gl_.uniform1i(depthUnit_, 1);
    gl_.uniform2f(originAt_, static_cast<float>(x_), static_cast<float>(y_));
    gl_.uniform2f(sizeAt_, static_cast<float>(width_), static_cast<float>(height_));
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    gl_.useProgram(static_cast<GLuint>(program));
    glPopAttrib();

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound0));
    gl_.activeTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound1));
    gl_.activeTexture(static_cast<GLenum>(active));
}
