/*
 * Looks up GL entry points by name through Coin's glue and works out from the results which
 * features a context offers. forContext() fills a table through load() on the first request for a
 * context id and returns the stored one afterwards, all under a lock. The feature flags build on
 * each other: framebuffers needs buffers, and recolour needs framebuffers, so testing the
 * strongest one is enough. A separate atomic tally counts the GL objects reported as made and
 * freed.
 */
#include "render/GLFunctions.h"

#include <Inventor/C/glue/gl.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Stores the pointer even when it is null, so that a caller can test one function by itself as
// well as the flags.
template <class F> bool resolve(const cc_glglue* glue, F& f, const char* name)
{
    f = reinterpret_cast<F>(cc_glglue_getprocaddress(glue, name));
    return f != nullptr;
}

GLFunctions load(uint32_t context)
{
    GLFunctions gl;
    const cc_glglue* glue = cc_glglue_instance(static_cast<int>(context));
    // Without glue the table goes back with its defaults, null pointers and false flags.
    if (!glue)
        return gl;
    gl.software = GLFunctions::isSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    bool ok = cc_glglue_has_vertex_buffer_object(glue);
    // The lookup stands left of && so that it runs even after an earlier one failed; with ok
    // first, one missing function would leave those after it null.
    ok = resolve(glue, gl.genBuffers, "glGenBuffers") && ok;
    ok = resolve(glue, gl.deleteBuffers, "glDeleteBuffers") && ok;
    ok = resolve(glue, gl.bindBuffer, "glBindBuffer") && ok;
    ok = resolve(glue, gl.bufferData, "glBufferData") && ok;
    ok = resolve(glue, gl.bufferSubData, "glBufferSubData") && ok;
    ok = resolve(glue, gl.mapBuffer, "glMapBuffer") && ok;
    ok = resolve(glue, gl.unmapBuffer, "glUnmapBuffer") && ok;
    gl.buffers = ok;

    ok = cc_glglue_has_framebuffer_objects(glue) && cc_glglue_glversion_matches_at_least(glue, 2, 0, 0);
    ok = resolve(glue, gl.genFramebuffers, "glGenFramebuffers") && ok;
    ok = resolve(glue, gl.deleteFramebuffers, "glDeleteFramebuffers") && ok;
    ok = resolve(glue, gl.bindFramebuffer, "glBindFramebuffer") && ok;
    ok = resolve(glue, gl.framebufferTexture2D, "glFramebufferTexture2D") && ok;
    ok = resolve(glue, gl.checkFramebufferStatus, "glCheckFramebufferStatus") && ok;
    ok = resolve(glue, gl.activeTexture, "glActiveTexture") && ok;
    ok = resolve(glue, gl.createShader, "glCreateShader") && ok;
    ok = resolve(glue, gl.deleteShader, "glDeleteShader") && ok;
    ok = resolve(glue, gl.shaderSource, "glShaderSource") && ok;
    ok = resolve(glue, gl.compileShader, "glCompileShader") && ok;
    ok = resolve(glue, gl.getShaderiv, "glGetShaderiv") && ok;
    ok = resolve(glue, gl.createProgram, "glCreateProgram") && ok;
    ok = resolve(glue, gl.deleteProgram, "glDeleteProgram") && ok;
    ok = resolve(glue, gl.attachShader, "glAttachShader") && ok;
    ok = resolve(glue, gl.linkProgram, "glLinkProgram") && ok;
    ok = resolve(glue, gl.getProgramiv, "glGetProgramiv") && ok;
    ok = resolve(glue, gl.useProgram, "glUseProgram") && ok;
    ok = resolve(glue, gl.getUniformLocation, "glGetUniformLocation") && ok;
    ok = resolve(glue, gl.uniform1i, "glUniform1i") && ok;
    ok = resolve(glue, gl.uniform2f, "glUniform2f") && ok;
    ok = resolve(glue, gl.uniform1f, "glUniform1f") && ok;
    ok = resolve(glue, gl.uniform3f, "glUniform3f") && ok;
    ok = resolve(glue, gl.uniform4f, "glUniform4f") && ok;
    gl.framebuffers = ok && gl.buffers;

    // Starts afresh, since these two also serve alone: PointBuffers::read() tests only
    // getBufferSubData.
    ok = resolve(glue, gl.getBufferSubData, "glGetBufferSubData");
    ok = resolve(glue, gl.secondaryColorPointer, "glSecondaryColorPointer") && ok;
    gl.recolour = ok && gl.framebuffers && cc_glglue_glversion_matches_at_least(glue, 1, 4, 0);
    return gl;
}

std::atomic<int> liveObjects{0};

}  // namespace

const GLFunctions& GLFunctions::forContext(uint32_t context)
{
    static std::mutex lock;
    static std::map<uint32_t, GLFunctions> tables;
    std::lock_guard<std::mutex> guard(lock);
    auto it = tables.find(context);
    // Loading under the lock gives one load per context id. Map nodes stay put when others are
    // added, so the returned reference remains good for the caller to keep.
    if (it == tables.end())
        it = tables.emplace(context, load(context)).first;
    return it->second;
}

bool GLFunctions::isSoftwareRenderer(const char* renderer)
{
    if (!renderer)
        return false;
    static const char* const cpu[] = {"llvmpipe", "softpipe", "Software Rasterizer", "swrast",
                                      "SwiftShader", "Microsoft Basic Render", "Apple Software Renderer"};
    // A case-sensitive match anywhere in the string, since drivers add details around the name:
    // "llvmpipe (LLVM, 256 bits)" matches "llvmpipe".
    for (const char* name : cpu)
        if (std::strstr(renderer, name))
            return true;
    return false;
}

namespace globjects {
void made(int n) { liveObjects += n; }
void freed(int n) { liveObjects -= n; }
int live() { return liveObjects; }
}  // namespace globjects
