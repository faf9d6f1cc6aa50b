/*
 * Makes one OpenGL 3.3 context behind a hidden window on demand and hands its function table to
 * the thread that owns it. The first glAvailable call does the whole attempt through make, and the
 * answer, good or bad, is kept from then on. glContextCurrent goes through the same check, then
 * makes the context current again if another has taken its place.
 */
#include "host/gl_context.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/backend.h"
#include "host/trace.h"

namespace host {
namespace {

struct Context {
    std::once_flag probed;
    bool allowHeadless = false;
    bool available = false;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::thread::id thread;
    GlFunctions functions;
};

Context& context() {
    static Context c;
    return c;
}

bool loadFunctions(GlFunctions& f) {
    // Loading goes on after a missing entry point, so one run reports each absent name.
    bool complete = true;
#define VELMORA_GL_LOAD(type, name)                                                       \
    f.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                    \
    if (f.name == nullptr) {                                                               \
        std::fprintf(stderr, "velmora: the GL library has no gl%s\n", #name);               \
        complete = false;                                                                  \
    }
    VELMORA_GL_FUNCTIONS(VELMORA_GL_LOAD)
    VELMORA_GL_CORE_FUNCTIONS(VELMORA_GL_LOAD)
#undef VELMORA_GL_LOAD
    return complete;
}

void make(Context& c) {
    if (headless() && !c.allowHeadless) return;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    c.window = SDL_CreateWindow("velmora-gl", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (c.window != nullptr) c.context = SDL_GL_CreateContext(c.window);
    // The attributes are global to SDL, so they are reset whether or not the context was made; GL
    // windows created later would otherwise inherit the 3.3 core request.
    SDL_GL_ResetAttributes();
    if (c.context == nullptr) {
        std::fprintf(stderr, "velmora: no OpenGL 3.3 context: %s\n", SDL_GetError());
        if (c.window != nullptr) SDL_DestroyWindow(c.window);
        c.window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    // This thread becomes the owner; glContextCurrent gives other threads nullptr.
    c.thread = std::this_thread::get_id();
    if (!loadFunctions(c.functions)) {
        SDL_GL_DeleteContext(c.context);
        SDL_DestroyWindow(c.window);
        c.context = nullptr;
        c.window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    c.available = true;
    const auto* renderer = reinterpret_cast<const char*>(c.functions.GetString(GL_RENDERER));
    trace(std::string("gl-context:") + (renderer != nullptr ? renderer : "?"));
}

}  // namespace

bool glAvailable() {
    Context& c = context();
    std::call_once(c.probed, [&c] { make(c); });
    return c.available;
}

const GlFunctions* glContextCurrent() {
    Context& c = context();
    if (!glAvailable() || std::this_thread::get_id() != c.thread) return nullptr;
    if (SDL_GL_GetCurrentContext() != c.context && SDL_GL_MakeCurrent(c.window, c.context) != 0) return nullptr;
    return &c.functions;
}

// make reads this flag just once, so the call must come before the first glAvailable or
// glContextCurrent; later it changes nothing.
void glAllowHeadless(bool allow) { context().allowHeadless = allow; }

}  // namespace host
