#include "support/glide_recorder.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "host/glide.h"
#include "host/libraries.h"

namespace test_glide {
namespace {

struct Notes {
    std::mutex mutex;
    std::vector<Call> calls;
    std::vector<Primitive> primitives;
};

Notes& notes() {
    static Notes n;
    return n;
}

template <class T>
void addArgument(std::vector<double>& out, T value) {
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
        if (v == nullptr) return;
        const auto* bytes = static_cast<const uint8_t*>(v);
        primitive.vertices.emplace_back(bytes, bytes + extent);
    }
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    n.primitives.push_back(std::move(primitive));
}

// The vertices a drawing call names, by its arguments.
template <const char* Name, class... A>
void notePrimitiveOf(A... a) {
    const auto args = std::make_tuple(a...);
    constexpr std::string_view name{Name};
    if constexpr (name == "grDrawPoint") {
        notePrimitive(host::GR_POINTS, false, {std::get<0>(args)});
    } else if constexpr (name == "grDrawLine") {
        notePrimitive(host::GR_LINES, false, {std::get<0>(args), std::get<1>(args)});
    } else if constexpr (name == "grDrawTriangle") {
        notePrimitive(host::GR_TRIANGLES, false, {std::get<0>(args), std::get<1>(args), std::get<2>(args)});
    } else if constexpr (name == "grAADrawTriangle") {
        notePrimitive(host::GR_TRIANGLES, true, {std::get<0>(args), std::get<1>(args), std::get<2>(args)});
    } else if constexpr (name == "grDrawVertexArray") {
        const auto* list = static_cast<const void* const*>(std::get<2>(args));
        std::vector<const void*> v;
        for (uint32_t i = 0; list != nullptr && i < std::get<1>(args); ++i) v.push_back(list[i]);
        if (list != nullptr) notePrimitive(std::get<0>(args), false, v);
    } else if constexpr (name == "grDrawVertexArrayContiguous") {
        const auto* base = static_cast<const uint8_t*>(std::get<2>(args));
        std::vector<const void*> v;
        for (uint32_t i = 0; base != nullptr && i < std::get<1>(args); ++i) v.push_back(base + size_t{std::get<3>(args)} * i);
        if (base != nullptr) notePrimitive(std::get<0>(args), false, v);
    }
}

template <auto F, const char* Name>
struct Noting;

template <class R, class... A, R (*F)(A...), const char* Name>
struct Noting<F, Name> {
    static R call(A... a) {
        {
            Call c{Name, {}};
            (addArgument(c.args, a), ...);
            Notes& n = notes();
            std::lock_guard lock(n.mutex);
            n.calls.push_back(std::move(c));
        }
        if constexpr (std::is_void_v<R>) {
            F(a...);
            notePrimitiveOf<Name>(a...);
        } else {
            return F(a...);
        }
    }
};

#define GLIDE_LIST(X) \
    X(grAADrawTriangle, 24) \
    X(grAlphaBlendFunction, 16) \
    X(grAlphaCombine, 20) \
    X(grAlphaControlsITRGBLighting, 4) \
    X(grAlphaTestFunction, 4) \
    X(grAlphaTestReferenceValue, 4) \
    X(grBufferClear, 12) \
    X(grBufferSwap, 4) \
    X(grChromakeyMode, 4) \
    X(grChromakeyValue, 4) \
    X(grClipWindow, 16) \
    X(grColorCombine, 20) \
    X(grColorMask, 8) \
    X(grConstantColorValue, 4) \
    X(grCoordinateSpace, 4) \
    X(grCullMode, 4) \
    X(grDepthBiasLevel, 4) \
    X(grDepthBufferFunction, 4) \
    X(grDepthBufferMode, 4) \
    X(grDepthMask, 4) \
    X(grDepthRange, 8) \
    X(grDisable, 4) \
    X(grDisableAllEffects, 0) \
    X(grDitherMode, 4) \
    X(grDrawLine, 8) \
    X(grDrawPoint, 4) \
    X(grDrawTriangle, 12) \
    X(grDrawVertexArray, 12) \
    X(grDrawVertexArrayContiguous, 16) \
    X(grEnable, 4) \
    X(grErrorSetCallback, 4) \
    X(grFinish, 0) \
    X(grFlush, 0) \
    X(grFogColorValue, 4) \
    X(grFogMode, 4) \
    X(grFogTable, 4) \
    X(grGet, 12) \
    X(grGetProcAddress, 4) \
    X(grGetString, 4) \
    X(grGlideGetState, 4) \
    X(grGlideGetVertexLayout, 4) \
    X(grGlideInit, 0) \
    X(grGlideSetState, 4) \
    X(grGlideSetVertexLayout, 4) \
    X(grGlideShutdown, 0) \
    X(grLfbConstantAlpha, 4) \
    X(grLfbConstantDepth, 4) \
    X(grLfbLock, 24) \
    X(grLfbReadRegion, 28) \
    X(grLfbUnlock, 8) \
    X(grLfbWriteRegion, 36) \
    X(grLoadGammaTable, 16) \
    X(grQueryResolutions, 8) \
    X(grRenderBuffer, 4) \
    X(grReset, 4) \
    X(grSelectContext, 4) \
    X(grSstOrigin, 4) \
    X(grSstSelect, 4) \
    X(grSstWinClose, 4) \
    X(grSstWinOpen, 28) \
    X(grTexCalcMemRequired, 16) \
    X(grTexClampMode, 12) \
    X(grTexCombine, 28) \
    X(grTexDetailControl, 16) \
    X(grTexDownloadMipMap, 16) \
    X(grTexDownloadMipMapLevel, 32) \
    X(grTexDownloadMipMapLevelPartial, 40) \
    X(grTexDownloadTable, 8) \
    X(grTexDownloadTablePartial, 16) \
    X(grTexFilterMode, 12) \
    X(grTexLodBiasValue, 8) \
    X(grTexMaxAddress, 4) \
    X(grTexMinAddress, 4) \
    X(grTexMipMapMode, 12) \
    X(grTexMultibase, 8) \
    X(grTexMultibaseAddress, 20) \
    X(grTexNCCTable, 4) \
    X(grTexSource, 16) \
    X(grTexTextureMemRequired, 8) \
    X(grVertexLayout, 12) \
    X(grViewport, 16) \
    X(gu3dfGetInfo, 8) \
    X(gu3dfLoad, 8) \
    X(guFogGenerateExp, 8) \
    X(guFogGenerateExp2, 8) \
    X(guFogGenerateLinear, 12) \
    X(guFogTableIndexToW, 4) \
    X(guGammaCorrectionRGB, 12) \

#define GLIDE_NAME(name, bytes) constexpr char name##Name[] = #name;
GLIDE_LIST(GLIDE_NAME)
#undef GLIDE_NAME

}  // namespace

void glideRecorderInstall() {
#define GLIDE_NOTING(name, bytes) \
    {"_" #name "@" #bytes, reinterpret_cast<host::ProcAddress>(&Noting<&host::name, name##Name>::call)},
    static const host::LibraryExport exports[] = {GLIDE_LIST(GLIDE_NOTING)};
#undef GLIDE_NOTING
    static_assert(std::size(exports) == 88);
    host::registerLibraryExports("GLIDE3X", exports);
    glideRecorderClear();
}

std::vector<Call> glideRecorderCalls() {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    return n.calls;
}

std::vector<Primitive> glideRecorderPrimitives() {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    return n.primitives;
}

void glideRecorderClear() {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    n.calls.clear();
    n.primitives.clear();
}

}  // namespace test_glide
