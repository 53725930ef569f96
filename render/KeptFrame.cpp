/*
 * Redirects a drawing into colour and depth textures and later lays them over the viewport as one
 * quad, whose fragment shader writes the stored depth along with the colour. begin() sizes and
 * clears the textures and end() marks them valid; compose() does nothing before that. For changed
 * colours, drawIds() fills a second framebuffer of the same size, which recolour() then reads as a
 * texture while it draws into the first. valid_ and idsValid_ guard this order, and a new begin()
 * resets both. The framebuffer bindings, viewport, program and texture bindings that a step
 * changes are saved first and put back after it.
 */
#include "render/KeptFrame.h"

#include "render/DepthShading.h"

#include <cmath>
#include <initializer_list>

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

// The same with depth shading: the pixel's colour darkened by what its pairs
// of neighbours show in front of it, as DepthShading::shadeAt has it. The
// sum of logs there is a product here: exp(-k * sum(log(own / mean))) is
// the k-th power of the product of mean / own, and a silhouette pair's
// share is exp(-silhouette); one power per pixel, no logarithm.
const char* const kShadedComposeShader = R"(
#version 110
uniform sampler2D colour;
uniform sampler2D depth;
uniform vec2 origin;
uniform vec2 size;
uniform vec4 mapping;  // a, b, depth near, depth far
uniform float perspective;
uniform vec3 shading;  // radius, strength, exp(-silhouette)
float eye(float d)
{
    float ndc = 2.0 * (d - mapping.z) / (mapping.w - mapping.z) - 1.0;
    return perspective > 0.5 ? mapping.y / (ndc - mapping.x) : (ndc - mapping.x) / mapping.y;
}
bool outside(vec2 p)
{
    return p.x < 0.0 || p.y < 0.0 || p.x > size.x || p.y > size.y;
}
float share(vec2 px, vec2 o, float own)
{
    vec2 p1 = px + o;
    vec2 p2 = px - o;
    if (outside(p1) || outside(p2))
        return 1.0;
    float d1 = texture2D(depth, p1 / size).r;
    float d2 = texture2D(depth, p2 / size).r;
    if (d1 >= 1.0 && d2 >= 1.0)
        return 1.0;
    if (d1 >= 1.0 || d2 >= 1.0)
        return shading.z;
    float mean = 0.5 * (eye(d1) + eye(d2));
    return mean > 0.0 ? min(1.0, mean / own) : 1.0;
}
void main()
{
    vec2 px = gl_FragCoord.xy - origin;
    vec2 at = px / size;
    float d = texture2D(depth, at).r;
    if (d >= 1.0)
        discard;
    float own = eye(d);
    float r = shading.x;
    float product = share(px, vec2(r, 0.0), own) * share(px, vec2(0.0, r), own) * share(px, vec2(r, r), own) *
                    share(px, vec2(r, -r), own);
    vec4 c = texture2D(colour, at);
    gl_FragColor = vec4(c.rgb * pow(product, shading.y), c.a);
    gl_FragDepth = d;
}
)";

// A recoloured point keeps only the fragments of the pixels it won in the
// kept drawing: where the id image holds its own id.
const char* const kRecolourShader = R"(
#version 110
uniform sampler2D ids;
uniform vec2 size;
void main()
{
    vec3 owner = texture2D(ids, gl_FragCoord.xy / size).rgb;
    if (any(greaterThan(abs(owner - gl_SecondaryColor.rgb), vec3(0.5 / 255.0))))
        discard;
    gl_FragColor = gl_Color;
}
)";

// The depth buffer's own format, so that depths are stored as the frame
// stores them.
GLenum depthFormat(int bits, int stencilBits)
{
    // Only the exact pair 24 and 8 gets the packed format. 24 bits with no stencil falls through
    // to GL_DEPTH_COMPONENT24, and 32 bits gives GL_DEPTH_COMPONENT32 whatever the stencil.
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
    // The caller's texture binding on the active unit is saved here and put back at the end, so
    // making a target in the middle of a frame leaves it unchanged.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &name);
    globjects::made(1);
    glBindTexture(GL_TEXTURE_2D, name);
    // Nearest filtering returns stored depths and ids unmixed: an average of two ids would name a
    // third point. It also needs no mipmaps, without which the default minifying filter would
    // leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only storage is made here; the contents are undefined until begin() or drawIds() clears
    // them.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

}  // namespace

KeptFrame::~KeptFrame()
{
    freeTargets();
    freeProgram(plain_);
    freeProgram(shaded_);
    freeProgram(recolour_);
}

void KeptFrame::freeTargets()
{
    // Names are set to zero as they are freed, so a second call finds nothing to do and allocate()
    // sees that there is no target.
    for (GLuint* fb : {&framebuffer_, &idFramebuffer_})
        if (*fb) {
            gl_.deleteFramebuffers(1, fb);
            globjects::freed(1);
            *fb = 0;
        }
    for (GLuint* texture : {&colour_, &depth_, &ids_, &idDepth_})
        if (*texture) {
            glDeleteTextures(1, texture);
            globjects::freed(1);
            *texture = 0;
        }
    width_ = height_ = 0;
    // Both images are gone, so neither flag may outlive them.
    valid_ = idsValid_ = false;
}

bool KeptFrame::makeTarget(GLuint& framebuffer, GLuint& colour, GLuint& depth, int w, int h, int depthBits,
                           int stencilBits)
{
    const GLenum format = depthFormat(depthBits, stencilBits);
    const bool packed = format == GL_DEPTH24_STENCIL8;
    makeTexture(colour, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, w, h);
    makeTexture(depth, format, packed ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT,
                packed ? GL_UNSIGNED_INT_24_8 : GL_UNSIGNED_INT, w, h);
    // Draw and read bindings can differ, while binding GL_FRAMEBUFFER sets both; hence two saved
    // values and two separate calls to restore them.
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    gl_.genFramebuffers(1, &framebuffer);
    globjects::made(1);
    gl_.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl_.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    // A packed texture holds depth and stencil together and goes to the combined attachment point;
    // the others carry depth alone.
    gl_.framebufferTexture2D(GL_FRAMEBUFFER, packed ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                             GL_TEXTURE_2D, depth, 0);
    // The check answers for the framebuffer bound now, so it has to come before the old bindings
    // return.
    const bool complete = gl_.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl_.bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    if (complete)
        return true;
    gl_.deleteFramebuffers(1, &framebuffer);
    for (GLuint* texture : {&colour, &depth})
        glDeleteTextures(1, texture);
    // Three objects: the framebuffer counted above and the two textures that makeTexture()
    // counted.
    globjects::freed(3);
    framebuffer = colour = depth = 0;
    return false;
}

bool KeptFrame::allocate(int w, int h, int depthBits, int stencilBits)
{
    // Unchanged size and depth format keep the textures from one drawing to the next, so only a
    // resize or another kind of frame buffer pays for new ones.
    if (framebuffer_ && w == width_ && h == height_ && depthBits == depthBits_ && stencilBits == stencilBits_)
        return true;
    // Drops the id target too. That is why allocateIds() can take a nonzero idFramebuffer_ as
    // being of the present size without comparing.
    freeTargets();
    if (!makeTarget(framebuffer_, colour_, depth_, w, h, depthBits, stencilBits))
        return false;
    width_ = w;
    height_ = h;
    depthBits_ = depthBits;
    stencilBits_ = stencilBits;
    return true;
}

void KeptFrame::freeProgram(Program& p)
{
    if (p.name) {
        gl_.deleteProgram(p.name);
        globjects::freed(1);
    }
    // The failed flag is left as it is, so that makeProgram() can call this after an error and
    // still remember it.
    p.name = 0;
}

bool KeptFrame::makeProgram(Program& p, const char* source)
{
    if (p.name)
        return true;
    // A source that failed once is not compiled again, which would otherwise be repeated on each
    // frame.
    if (p.failed)
        return false;
    // Only a fragment shader is attached. Vertices still go through the fixed pipeline, which
    // applies the current matrices and supplies gl_Color and gl_SecondaryColor to the shaders
    // above.
    const GLuint shader = gl_.createShader(GL_FRAGMENT_SHADER);
    gl_.shaderSource(shader, 1, &source, nullptr);
    gl_.compileShader(shader);
    GLint ok = GL_FALSE;
    gl_.getShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) {
        p.name = gl_.createProgram();
        globjects::made(1);
        gl_.attachShader(p.name, shader);
        gl_.linkProgram(p.name);
        gl_.getProgramiv(p.name, GL_LINK_STATUS, &ok);
    }
    // Once attached, the shader is only flagged here and goes with its program; after a failed
    // compile it is freed at once.
    gl_.deleteShader(shader);
    // Covers both a failed compile, where p.name is still 0, and a failed link, where the program
    // has to be freed.
    if (!ok) {
        freeProgram(p);
        p.failed = true;
        return false;
    }
    // A name that the source lacks gives -1, which glUniform calls ignore, so one struct serves
    // all three programs.
    p.colourUnit = gl_.getUniformLocation(p.name, "colour");
    p.depthUnit = gl_.getUniformLocation(p.name, "depth");
    p.originAt = gl_.getUniformLocation(p.name, "origin");
    p.sizeAt = gl_.getUniformLocation(p.name, "size");
    p.mappingAt = gl_.getUniformLocation(p.name, "mapping");
    p.perspectiveAt = gl_.getUniformLocation(p.name, "perspective");
    p.shadingAt = gl_.getUniformLocation(p.name, "shading");
    p.idsUnit = gl_.getUniformLocation(p.name, "ids");
    return true;
}

bool KeptFrame::begin(int x, int y, int w, int h)
{
    if (!gl_.framebuffers || w <= 0 || h <= 0 || drawing_)
        return false;
    GLint depthBits = 0, stencilBits = 0;
    // Asked while the frame's own framebuffer is still bound; after the switch the answers would
    // describe the kept one.
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    // The plain program is made before anything is drawn, because compose() falls back on it
    // without a check of its own.
    if (depthBits <= 0 || !makeProgram(plain_, kComposeShader))
        return false;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
    if (!allocate(w, h, depthBits, stencilBits))
        return false;
    glGetIntegerv(GL_VIEWPORT, previousViewport_);
    gl_.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, w, h);
    // Saves the masks, clear values and scissor state for the clear alone. They are popped before
    // returning, so the drawing that follows runs under the caller's own state.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_SCISSOR_BIT);
    // The caller's scissor box is placed in the window's coordinates and could leave part of the
    // kept image uncleared.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Depth 1.0 marks a pixel where nothing was drawn: the compose shaders discard it, and the
    // frame shows through there.
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPopAttrib();
    x_ = x;
    y_ = y;
    // Until end() the image is incomplete, and the id image belongs to the drawing just cleared
    // away.
    valid_ = idsValid_ = false;
    drawing_ = true;
    return true;
}

void KeptFrame::end()
{
    // Without a begin() that returned true there are no saved bindings to return to.
    if (!drawing_)
        return;
    gl_.bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw_));
    gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead_));
    glViewport(previousViewport_[0], previousViewport_[1], previousViewport_[2], previousViewport_[3]);
    drawing_ = false;
    valid_ = true;
}

void KeptFrame::compose(const DepthShading* shading)
{
    if (!valid_)
        return;
    // The shaded program is made on first use; if it fails, the image is still drawn, without
    // shading.
    const bool shaded = shading && makeProgram(shaded_, kShadedComposeShader);
    const Program& p = shaded ? shaded_ : plain_;
    GLint program = 0, active = 0, bound0 = 0, bound1 = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // The binding query answers for the active unit, so each unit is made active before its
    // texture is saved and replaced.
    gl_.activeTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound1);
    glBindTexture(GL_TEXTURE_2D, depth_);
    gl_.activeTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound0);
    glBindTexture(GL_TEXTURE_2D, colour_);

    // Depth test and depth mask are not touched: the frame's own settings decide how the stored
    // depths meet what is already there.
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_VIEWPORT_BIT);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Clip planes set for the scene would cut the quad, whose corners have nothing to do with the
    // scene's coordinates. Six is the number every GL provides.
    for (int plane = 0; plane < 6; ++plane)
        glDisable(GL_CLIP_PLANE0 + plane);
    glViewport(x_, y_, width_, height_);
    gl_.useProgram(p.name);
    gl_.uniform1i(p.colourUnit, 0);
    gl_.uniform1i(p.depthUnit, 1);
    // With a viewport at x = 100 and 200 wide, its first pixel has its centre at 100.5, so the
    // shader looks up (100.5 - 100) / 200 = 0.0025, the centre of texel 0.
    gl_.uniform2f(p.originAt, static_cast<float>(x_), static_cast<float>(y_));
    gl_.uniform2f(p.sizeAt, static_cast<float>(width_), static_cast<float>(height_));
    if (shaded) {
        gl_.uniform4f(p.mappingAt, static_cast<float>(shading->a), static_cast<float>(shading->b),
                      static_cast<float>(shading->depthNear), static_cast<float>(shading->depthFar));
        gl_.uniform1f(p.perspectiveAt, shading->perspective ? 1.0f : 0.0f);
        // The exponential is taken once here instead of at each pixel. With silhouette 0.7 a
        // silhouette pair's share is about 0.5; at strength 1, with the other three pairs at 1,
        // the colour is halved.
        gl_.uniform3f(p.shadingAt, static_cast<float>(shading->radius), shading->strength,
                      std::exp(-shading->silhouette));
    }
    // Under identity matrices the corners at -1 and 1 fall on the edges of the viewport. The
    // matrix mode is left at GL_MODELVIEW.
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

    // Unit 0 is still active here, so its texture goes back first; the unit active on entry is set
    // last.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound0));
    gl_.activeTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound1));
    gl_.activeTexture(static_cast<GLenum>(active));
}

// Draws into one of the kept frame's framebuffer objects at its own size,
// and puts back the binding and the viewport of the frame being drawn.
class KeptFrame::Target {
public:
    Target(const GLFunctions& gl, GLuint framebuffer, int w, int h) : gl_(gl)
    {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
        glGetIntegerv(GL_VIEWPORT, viewport_);
        gl_.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, w, h);
    }
    ~Target()
    {
        gl_.bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

private:
    const GLFunctions& gl_;
    GLint draw_ = 0, read_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
};

bool KeptFrame::allocateIds()
{
    // Made at the first drawIds() after an allocation, so frames that are not recoloured never pay
    // for the second pair of textures.
    return idFramebuffer_ || makeTarget(idFramebuffer_, ids_, idDepth_, width_, height_, depthBits_, stencilBits_);
}

bool KeptFrame::drawIds(const std::function<void()>& draw)
{
    if (!valid_ || drawing_ || !gl_.recolour || !allocateIds())
        return false;
    {
        // The viewport starts at (0, 0) with the kept size, as in begin(), so the replayed points
        // land on the same pixels. The inner block puts the frame's bindings back before the
        // function returns.
        const Target target(gl_, idFramebuffer_, width_, height_);
        // The drawing's own depth test decides which point wins a pixel;
        // nothing may alter the ids on their way to the image.
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_SCISSOR_BIT | GL_ENABLE_BIT);
        glDisable(GL_SCISSOR_TEST);
        // Dithering could shift a colour byte by one, which here would be another point's id.
        glDisable(GL_DITHER);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        // Black reads as id 0, which no point has, since ids start at 1.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        glPopAttrib();
    }
    idsValid_ = true;
    return true;
}

bool KeptFrame::recolour(const std::function<void()>& draw)
{
    // The ids stay valid after a recolouring, as it moves no point; several can follow one
    // drawIds().
    if (!idsValid() || drawing_ || !makeProgram(recolour_, kRecolourShader))
        return false;
    GLint program = 0, active = 0, bound = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl_.activeTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, ids_);
    {
        const Target target(gl_, framebuffer_, width_, height_);
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT);
        // The ids decide where a point shows; the kept depth stays as it is.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        // The new colour has to replace the kept one; blending would mix the two.
        glDisable(GL_BLEND);
        glDisable(GL_DITHER);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl_.useProgram(recolour_.name);
        // A point whose red id byte is 1, at a pixel holding 2, differs by 1/255, more than the
        // shader's tolerance of 0.5/255, and is discarded; its own id differs by 0 and passes.
        gl_.uniform1i(recolour_.idsUnit, 0);
        // No origin is needed: inside the kept framebuffer the pixels count from 0, so
        // gl_FragCoord over the size is already the texel's place.
        gl_.uniform2f(recolour_.sizeAt, static_cast<float>(width_), static_cast<float>(height_));
        draw();
        // The current program is not part of the attribute stack and has to be put back by hand.
        gl_.useProgram(static_cast<GLuint>(program));
        glPopAttrib();
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    gl_.activeTexture(static_cast<GLenum>(active));
    return true;
}
