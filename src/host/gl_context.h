// The OpenGL context the host's 3D boards and devices draw with.
//
// One OpenGL 3.3 core context, made through SDL2 on a hidden window of its
// own, so it never competes with the picture the DirectDraw module shows
// in the main window. The boards render into frame-buffer objects and read
// the pixels back; what the screen shows goes through DirectDraw's
// presentation.
//
// The context is current on the thread that made it; every GL call of the
// host is made there (glContextCurrent says whether the calling thread may).
//
// The real back end offers the context when one of the needed version can be
// made; the headless one offers none unless a test allows it
// (glAllowHeadless), which then needs a display (Xvfb) like the real one.
#pragma once

#include <SDL_opengl.h>

#include <cstdint>

namespace host {

// The GL entry points the host uses, looked up once the context exists.
struct GlFunctions {
#define VELMORA_GL_FUNCTIONS(X)                                                                                     \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                        \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                          \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                              \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                                    \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                                                  \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                                    \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                              \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                                      \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                        \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                        \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                          \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                        \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                              \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                        \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                                            \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                          \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                              \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                                    \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                                    \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                          \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                              \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                                    \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                                                  \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                                    \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                          \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                                  \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                            \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                              \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                            \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                                            \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                          \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                                \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                                                \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                                                                \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                                                                                \
    X(PFNGLUNIFORM4IPROC, Uniform4i)                                                                                \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                              \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                            \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                                                \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                                              \
    X(PFNGLBINDFRAGDATALOCATIONPROC, BindFragDataLocation)
#define VELMORA_GL_CORE_FUNCTIONS(X)                                                                                \
    X(decltype(&::glBindTexture), BindTexture)                                                                 \
    X(decltype(&::glEnable), Enable)                                                                              \
    X(decltype(&::glDisable), Disable)                                                                             \
    X(decltype(&::glBlendFunc), BlendFunc)                                                                   \
    X(decltype(&::glClear), Clear)                                                                           \
    X(decltype(&::glClearColor), ClearColor)                                              \
    X(decltype(&::glClearDepth), ClearDepth)                                                                        \
    X(decltype(&::glColorMask), ColorMask)                                       \
    X(decltype(&::glDeleteTextures), DeleteTextures)                                                      \
    X(decltype(&::glDepthFunc), DepthFunc)                                                                           \
    X(decltype(&::glDepthMask), DepthMask)                                                                        \
    X(decltype(&::glDrawArrays), DrawArrays)                                                          \
    X(decltype(&::glFinish), Finish)                                                                                    \
    X(decltype(&::glGenTextures), GenTextures)                                                               \
    X(decltype(&::glGetError), GetError)                                                                                \
    X(decltype(&::glGetString), GetString)                                                                 \
    X(decltype(&::glPixelStorei), PixelStorei)                                                                  \
    X(decltype(&::glReadPixels), ReadPixels)                           \
    X(decltype(&::glScissor), Scissor)                                                     \
    X(decltype(&::glTexImage2D), TexImage2D)      \
    X(decltype(&::glTexParameteri), TexParameteri)                                                        \
    X(decltype(&::glTexSubImage2D), TexSubImage2D)   \
    X(decltype(&::glViewport), Viewport)
#define VELMORA_GL_MEMBER(type, name) type name = nullptr;
    VELMORA_GL_FUNCTIONS(VELMORA_GL_MEMBER)
    VELMORA_GL_CORE_FUNCTIONS(VELMORA_GL_MEMBER)
#undef VELMORA_GL_MEMBER
};

// Whether a context of the needed version can be made here. Asked once; the
// answer is kept (a context is made on the first question, so it must come
// from the thread that will draw, the main thread).
bool glAvailable();

// The context's functions, made current on the calling thread; nullptr when
// there is no context or the calling thread is not the one that made it.
const GlFunctions* glContextCurrent();

// Lets the headless back end make a context (tests under Xvfb).
void glAllowHeadless(bool allow);

}  // namespace host
