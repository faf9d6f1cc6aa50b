/*
 * Wraps the Glide functions so that calls are noted and still carried out. The install registers
 * one Noting wrapper per listed function under its decorated export name. A wrapper stores the
 * name and numeric arguments, forwards to the host function, and for a void drawing function then
 * copies the vertices, cut to the vertex layout in force at that moment. All of it collects in one
 * shared notes object, which the accessors read and the clear empties.
 */
#include "support/glide_recorder.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "display/glide_functions.h"
#include "host/glide.h"
#include "host/libraries.h"
#include "support/call_notes.h"

namespace test_glide {
namespace {

using Notes = CallNotes<Call, Primitive>;

Notes& notes() {
    static Notes n;
    return n;
}

template <class T>
void addArgument(std::vector<double>& out, T value) {
    // Non-arithmetic arguments leave no gap: grDrawVertexArray notes just its mode and count, so
    // positions in args can differ from the parameter positions.
    if constexpr (std::is_arithmetic_v<T>) out.push_back(static_cast<double>(value));
}

size_t paramBytes(uint32_t param) {
    switch (param) {
        case host::GR_PARAM_XY:
        case host::GR_PARAM_ST0:
        case host::GR_PARAM_ST1:
        case host::GR_PARAM_ST2:
            return 8;
        case host::GR_PARAM_RGB:
            return 12;
        default:
            return 4;
    }
}

// The bytes of a vertex that the current layout covers: the furthest parameter end, not the sum.
// XY at 0 and a 4-byte parameter at 16 give 20. Parameters with a negative offset are skipped.
size_t vertexExtent() {
    const host::GlideRenderState r = host::glideRenderState();
    size_t extent = 0;
    for (uint32_t i = 0; i < r.vertexParams; ++i) {
        const host::GlideVertexParam& p = r.vertexLayout[i];
        if (p.offset >= 0) extent = std::max(extent, static_cast<size_t>(p.offset) + paramBytes(p.param));
    }
    return extent;
}

void notePrimitive(uint32_t mode, bool antialiased, const std::vector<const void*>& vertices) {
    Primitive primitive{mode, antialiased, {}};
    const size_t extent = vertexExtent();
    for (const void* v : vertices) {
        // One null vertex drops the whole primitive; its call is still noted.
        if (v == nullptr) return;
        const auto* bytes = static_cast<const uint8_t*>(v);
        // Copies the bytes, as the caller may reuse its vertex memory after the draw.
        primitive.vertices.emplace_back(bytes, bytes + extent);
    }
    notes().primitive(std::move(primitive));
}

// The vertices a drawing call names, by its arguments.
template <const char* Name, class... A>
void notePrimitiveOf(A... a) {
    const auto args = std::make_tuple(a...);
    constexpr std::string_view name{Name};
    // The name is compared at compile time because std::get on a missing argument would not
    // compile for functions with fewer parameters.
    if constexpr (name == "grDrawPoint") {
        notePrimitive(host::GR_POINTS, false, {std::get<0>(args)});
    } else if constexpr (name == "grDrawLine") {
        notePrimitive(host::GR_LINES, false, {std::get<0>(args), std::get<1>(args)});
    } else if constexpr (name == "grDrawTriangle") {
        notePrimitive(host::GR_TRIANGLES, false, {std::get<0>(args), std::get<1>(args), std::get<2>(args)});
    } else if constexpr (name == "grAADrawTriangle") {
        notePrimitive(host::GR_TRIANGLES, true, {std::get<0>(args), std::get<1>(args), std::get<2>(args)});
    } else if constexpr (name == "grDrawVertexArray") {
        // Here the third argument is an array of vertex pointers; a null array notes no primitive.
        const auto* list = static_cast<const void* const*>(std::get<2>(args));
        std::vector<const void*> v;
        for (uint32_t i = 0; list != nullptr && i < std::get<1>(args); ++i) v.push_back(list[i]);
        if (list != nullptr) notePrimitive(std::get<0>(args), false, v);
    } else if constexpr (name == "grDrawVertexArrayContiguous") {
        const auto* base = static_cast<const uint8_t*>(std::get<2>(args));
        std::vector<const void*> v;
        // Vertices lie stride bytes apart: with a stride of 24 the third one starts at 48.
        for (uint32_t i = 0; base != nullptr && i < std::get<1>(args); ++i) v.push_back(base + size_t{std::get<3>(args)} * i);
        if (base != nullptr) notePrimitive(std::get<0>(args), false, v);
    }
}

template <auto F, const char* Name>
struct Noting;

// Matching on the function pointer's type recovers the result and parameter types, so call() has
// the same parameters as the function it stands in for.
template <class R, class... A, R (*F)(A...), const char* Name>
struct Noting<F, Name> {
    static R call(A... a) {
        {
            Call c{Name, {}};
            (addArgument(c.args, a), ...);
            // Noted before forwarding, so the call is on record even while the host function runs.
            notes().call(std::move(c));
        }
        if constexpr (std::is_void_v<R>) {
            F(a...);
            notePrimitiveOf<Name>(a...);
        } else {
            return F(a...);
        }
    }
};

// Named arrays are needed because a string literal cannot be a template argument.
#define GLIDE_NAME(name, bytes) constexpr char name##Name[] = #name;
VELMORA_GLIDE_FUNCTIONS(GLIDE_NAME)
#undef GLIDE_NAME

}  // namespace

void glideRecorderInstall() {
#define GLIDE_NOTING(name, bytes) \
    {"_" #name "@" #bytes, reinterpret_cast<host::ProcAddress>(&Noting<&host::name, name##Name>::call)},
    static const host::LibraryExport exports[] = {VELMORA_GLIDE_FUNCTIONS(GLIDE_NOTING)};
#undef GLIDE_NOTING
    // Stops the build when the function list changes length, until this count is updated.
    static_assert(std::size(exports) == 88);
    host::registerLibraryExports("GLIDE3X", exports);
    glideRecorderClear();
}

// Returned by value, so a test's result survives a later clear.
std::vector<Call> glideRecorderCalls() {
    return notes().calls();
}

std::vector<Primitive> glideRecorderPrimitives() {
    return notes().primitives();
}

void glideRecorderClear() {
    notes().clear();
}

}  // namespace test_glide
