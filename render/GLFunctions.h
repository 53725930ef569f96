// GL entry points beyond 1.1 for one GL cache context, looked up once per
// context through Coin's glue, with what the context can do.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

struct GLFunctions {
    bool buffers = false;       // vertex and index buffer objects
    bool framebuffers = false;  // framebuffer objects with texture attachments and shaders to compose them
    bool software = false;      // the renderer rasterises on the CPU
    bool recolour = false;      // secondary colour arrays and buffer read-back, to recolour a kept frame

    PFNGLGENBUFFERSPROC genBuffers = nullptr;
    PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
    PFNGLBINDBUFFERPROC bindBuffer = nullptr;
    PFNGLBUFFERDATAPROC bufferData = nullptr;
    PFNGLBUFFERSUBDATAPROC bufferSubData = nullptr;
    PFNGLMAPBUFFERPROC mapBuffer = nullptr;
    PFNGLUNMAPBUFFERPROC unmapBuffer = nullptr;
    PFNGLGETBUFFERSUBDATAPROC getBufferSubData = nullptr;
    PFNGLSECONDARYCOLORPOINTERPROC secondaryColorPointer = nullptr;

    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
    PFNGLACTIVETEXTUREPROC activeTexture = nullptr;

    PFNGLCREATESHADERPROC createShader = nullptr;
    PFNGLDELETESHADERPROC deleteShader = nullptr;
    PFNGLSHADERSOURCEPROC shaderSource = nullptr;
    PFNGLCOMPILESHADERPROC compileShader = nullptr;
    PFNGLGETSHADERIVPROC getShaderiv = nullptr;
    PFNGLCREATEPROGRAMPROC createProgram = nullptr;
    PFNGLDELETEPROGRAMPROC deleteProgram = nullptr;
    PFNGLATTACHSHADERPROC attachShader = nullptr;
    PFNGLLINKPROGRAMPROC linkProgram = nullptr;
    PFNGLGETPROGRAMIVPROC getProgramiv = nullptr;
    PFNGLUSEPROGRAMPROC useProgram = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation = nullptr;
    PFNGLUNIFORM1IPROC uniform1i = nullptr;
    PFNGLUNIFORM2FPROC uniform2f = nullptr;
    PFNGLUNIFORM1FPROC uniform1f = nullptr;
    PFNGLUNIFORM3FPROC uniform3f = nullptr;
    PFNGLUNIFORM4FPROC uniform4f = nullptr;

    // The table of the given cache context, which must be current.
    static const GLFunctions& forContext(uint32_t context);

    // True for renderer strings of CPU rasterisers (Mesa's llvmpipe and
    // softpipe, SwiftShader, ...).
    static bool isSoftwareRenderer(const char* renderer);
};

// GL objects (buffers, textures, framebuffers, programs) made through this
// layer and not yet freed, over all contexts.
namespace globjects {
void made(int n);
void freed(int n);
int live();
}  // namespace globjects
