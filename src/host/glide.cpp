/*
 * Puts the Glide 3 library on the host: the exports keep render state, texture memory and a
 * window's buffers in one State behind one mutex, and registerGlideExports publishes them by name.
 * A draw goes through rasterPrimitive, which finds the texture with drawnTexture, cuts the
 * primitive into triangles and hands them to the GL frame through rasterTriangle. The back buffer
 * can exist both in memory and in that frame; rasterToMemory and memoryToRaster bring the older
 * copy up to date before it is used. Without a GL frame, clears and frame-buffer access work on
 * memory and triangles are not drawn. Callers initialise, open a window, download textures, set
 * the state, draw and swap. Tests read the recorded calls, primitives, pixels and state through
 * the glide... functions at the end.
 */
#include "host/glide.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "host/backend.h"
#include "host/ddraw.h"
#include "host/faults.h"
#include "host/files.h"
#include "host/gl_context.h"
#include "host/gl_raster.h"
#include "host/libraries.h"
#include "host/trace.h"

namespace host {
namespace {

// The render state of a freshly opened board. Assigned from this copy:
// GCC 12's thread-sanitizer build fails on assigning a temporary of it.
const GlideRenderState kFreshRenderState{};

constexpr uint32_t kNccTableBytes = 112;
constexpr uint32_t kPaletteEntries = 256;

// The colour buffers of a window: one memory object seen through two
// mappings, so the write and the read aperture are different addresses over
// the same pixels. Without memory objects both apertures are one mapping.
struct ColourBuffers {
    // Both pointers cover `bytes` bytes, holding all colour buffers of the window one after
    // another. The struct has no destructor, so a copy or move only copies the pointers and the
    // mappings live until unmap is called.
    uint8_t* write = nullptr;
    uint8_t* read = nullptr;
    size_t bytes = 0;

    // Tries the shared memory object first and falls back to one anonymous mapping when any step
    // of that fails. On success both pointers are set; on failure both stay as they were, `bytes`
    // is 0 and the caller must not open the window.
    bool map(size_t size) {
        bytes = size;
        const int fd = memfd_create("glide-frame-buffer", MFD_CLOEXEC);
        if (fd >= 0) {
            if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
                void* w = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                void* r = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (w != MAP_FAILED && r != MAP_FAILED) {
                    // The mappings keep the memory object alive, so the descriptor is not needed
                    // after this point.
                    close(fd);
                    write = static_cast<uint8_t*>(w);
                    read = static_cast<uint8_t*>(r);
                    return true;
                }
                // One of the two mappings may have succeeded alone; it is given back before the
                // fallback is tried, or its address range would stay taken.
                if (w != MAP_FAILED) munmap(w, size);
                if (r != MAP_FAILED) munmap(r, size);
            }
            close(fd);
        }
        void* one = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (one == MAP_FAILED) {
            bytes = 0;
            return false;
        }
        write = read = static_cast<uint8_t*>(one);
        return true;
    }

    // Can be called twice or on buffers that were never mapped, because the pointers are null
    // then. In the fallback case read equals write, and the second test keeps the same range from
    // being unmapped twice.
    void unmap() {
        if (write != nullptr) munmap(write, bytes);
        if (read != nullptr && read != write) munmap(read, bytes);
        write = read = nullptr;
        bytes = 0;
    }
};

// What belongs to one open window. A default-made Window is the closed state: closeWindow assigns
// one, and grSstWinOpen fills a local one and moves it in only when the buffers are mapped.
struct Window {
    bool open = false;
    GrContext context = 0;
    int32_t board = -1;
    uint32_t resolution = 0, refresh = 0, colourFormat = 0, origin = 0;
    int32_t colourBuffers = 0, auxBuffers = 0;
    int32_t width = 0, height = 0;
    // Bytes from one row to the next, shared by the colour and depth buffers. It can be larger
    // than two bytes times the width, so code that packs or copies pixels must step by it and not
    // by the width.
    uint32_t stride = 0;
    uint32_t front = 0;  // the colour buffer on the screen
    uint32_t swaps = 0;
    ColourBuffers colour;
    std::vector<uint16_t> depth;  // stride / 2 per row
    bool locked[2][3] = {};       // [write][front, back, aux]
    // With a GL frame (host/glide_raster.h): the colour buffer it holds
    // (-1: none yet), whether it has pixels the memory has not, and whether
    // that buffer's memory has pixels the frame has not.
    bool raster = false;
    int32_t rasterBuffer = -1;
    bool rasterNewer = false;
    bool memoryNewer = false;

    // Bytes of one colour buffer including the row padding; it is also the distance between two
    // buffers in the mapping.
    [[nodiscard]] size_t bufferBytes() const { return size_t{stride} * static_cast<size_t>(height); }
    // The index of a colour buffer, or -1.
    [[nodiscard]] int32_t colourIndex(uint32_t buffer) const {
        if (buffer == GR_BUFFER_FRONTBUFFER) return static_cast<int32_t>(front);
        if (buffer == GR_BUFFER_BACKBUFFER) {
            // The back buffer is the one after the front in a ring: with three buffers and front 2
            // it is (2 + 1) % 3 = 0. The window must be open, since colourBuffers is 0 before that
            // and the remainder would divide by zero.
            return static_cast<int32_t>((front + 1) % static_cast<uint32_t>(colourBuffers));
        }
        return -1;
    }
    // Finds the first pixel of row y, counted from the top. `forRead` picks the aperture for
    // colour buffers; the depth buffer has one address for both. The row is not checked against
    // the height, and a code that is none of the three buffers gives null.
    [[nodiscard]] uint16_t* rowOf(uint32_t buffer, int32_t y, bool forRead) const {
        if (buffer == GR_BUFFER_AUXBUFFER) {
            // The vector counts 16-bit entries, so the byte stride is halved. The const_cast lets
            // this const method serve the callers that write depth as well.
            return const_cast<uint16_t*>(depth.data()) + size_t{stride / 2} * static_cast<size_t>(y);
        }
        const int32_t index = colourIndex(buffer);
        if (index < 0) return nullptr;
        uint8_t* base = forRead ? colour.read : colour.write;
        // With a stride of 2048 and 480 rows, row 2 of buffer 1 starts at 2048 * 480 + 2048 * 2 =
        // 987136 bytes.
        return reinterpret_cast<uint16_t*>(base + bufferBytes() * static_cast<size_t>(index) +
                                           size_t{stride} * static_cast<size_t>(y));
    }
};

// The library's whole state; the mutex guards the other members. Texture memory, one vector per
// unit, exists only while a window is open, while the palette, the tables and the error callback
// outlive a window.
struct State {
    std::mutex mutex;
    std::vector<GlideBoardConfig> boards{glideDefaultBoard()};
    bool boardsSet = false;  // by a test
    bool initialised = false;
    int32_t selected = 0;
    Window window;
    GlideRenderState render;
    std::vector<std::vector<uint8_t>> textureMemory;
    uint32_t palette[kPaletteEntries] = {};
    uint8_t ncc[2][kNccTableBytes] = {};
    GrErrorCallback errorCallback = nullptr;
    // The number given to the latest window. It goes on counting across windows, so a context from
    // a closed window does not match the next one until the counter wraps.
    GrContext lastContext = 0;
    std::vector<GlideCall> calls;
    std::vector<GlidePrimitive> primitives;
};

// Made at the first call, which C++ guarantees to happen once even when several threads arrive
// together.
State& state() {
    static State s;
    return s;
}

using Lock = std::unique_lock<std::mutex>;

// Declared ahead of its definition because note, just below, already needs it.
bool recording();

// Records a call and its numeric arguments for tests. The caller must hold the lock, as the list
// is shared.
void note(State& s, const char* name, std::initializer_list<double> args = {}) {
    if (!recording()) return;
    s.calls.push_back({name, std::vector<double>(args)});
}

// The board chosen by grSstSelect, or null. That call stores its number unchecked, so the range is
// tested here and a negative or too large choice shows up as a missing board in whatever asks
// next.
const GlideBoardConfig* selectedBoard(const State& s) {
    if (s.selected < 0 || static_cast<size_t>(s.selected) >= s.boards.size()) return nullptr;
    if (fault("glide-no-board")) return nullptr;
    return &s.boards[static_cast<size_t>(s.selected)];
}

// The frame the board draws into on GL.
GlRaster& frame() {
    // One frame serves all windows in turn: grSstWinOpen opens it and closeWindow closes it, but
    // the object itself stays until the process ends.
    static GlRaster* f = glRasterCreate();
    return *f;
}

// Calls and primitives are kept for tests only (the headless back end);
// a running game would pile them up without end.
bool recording() { return headless(); }

// The back buffer's memory made to hold what the GL frame drew.
void rasterToMemory(Window& w) {
    if (!w.raster || !w.rasterNewer) return;
    const int32_t back = w.colourIndex(GR_BUFFER_BACKBUFFER);
    // The frame is read back only when it holds the buffer that is the back buffer now.
    // grBufferSwap therefore calls this before it moves `front`; afterwards the indices would
    // differ and the drawn pixels would not reach memory.
    if (back == w.rasterBuffer) {
        glRasterRead(frame(), w.rowOf(GR_BUFFER_BACKBUFFER, 0, false), w.stride, GlPixelLayout::rgb565);
    }
    w.rasterNewer = false;
}

// The GL frame made to hold the back buffer before it draws, unless the
// next step overwrites all of it anyway.
void memoryToRaster(Window& w, bool overwritten = false) {
    // Must run before anything is drawn or cleared on the frame. The upload is needed when the
    // frame holds another buffer, as after a swap, or when memory was written since; otherwise the
    // frame is already current and the costly transfer is skipped.
    if (!w.raster) return;
    const int32_t back = w.colourIndex(GR_BUFFER_BACKBUFFER);
    if (!overwritten && (w.rasterBuffer != back || w.memoryNewer)) {
        glRasterWrite(frame(), w.rowOf(GR_BUFFER_BACKBUFFER, 0, false), w.stride, GlPixelLayout::rgb565);
    }
    // Set even when the upload was skipped, because the caller has promised to overwrite the whole
    // frame next.
    w.rasterBuffer = back;
    w.memoryNewer = false;
}

// Ends the frame first and unmaps the buffers before the Window is replaced: assigning a fresh one
// would lose the only pointers to the mappings. Texture memory goes too, so textures must be
// downloaded again after the next open. The caller holds the lock.
void closeWindow(State& s) {
    trace("glide-close");
    if (s.window.raster) {
        glRasterClose(frame());
        ddrawEndBoardFrame();
    }
    s.window.colour.unmap();
    s.window = Window{};
    s.textureMemory.clear();
}

// Calls the error callback outside the lock: it may call the library.
void reportError(Lock& lock, State& s, const char* message) {
    // The callback is copied while the lock is held, since another thread may change it once the
    // lock is released. State may have changed by the time this returns, so callers here leave
    // straight away and do not go on with values they read before.
    const GrErrorCallback callback = s.errorCallback;
    if (callback == nullptr) return;
    lock.unlock();
    callback(message, false);
    lock.lock();
}

// Packs a 32-bit colour, in the byte order the window was opened with, into 5, 6 and 5 bits by
// dropping the low bits; alpha is lost. In ARGB order 0x00ff8000 gives red 31, green 32 and blue
// 0, which is 0xfc00.
uint16_t to565(uint32_t colour, uint32_t format) {
    uint32_t r = 0, g = 0, b = 0;
    switch (format) {
        case 1:  // ABGR
            r = colour & 0xff, g = (colour >> 8) & 0xff, b = (colour >> 16) & 0xff;
            break;
        case 2:  // RGBA
            r = colour >> 24, g = (colour >> 16) & 0xff, b = (colour >> 8) & 0xff;
            break;
        case 3:  // BGRA
            b = colour >> 24, g = (colour >> 16) & 0xff, r = (colour >> 8) & 0xff;
            break;
        default:  // ARGB
            r = (colour >> 16) & 0xff, g = (colour >> 8) & 0xff, b = colour & 0xff;
            break;
    }
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// Widens 5 bits to 8 by repeating the top bits at the bottom, so the ends of the range map
// exactly: 31 becomes 248 | 7 = 255 and 0 stays 0, where a plain shift would stop at 248.
uint32_t expand5(uint32_t c) { return c << 3 | c >> 2; }
uint32_t expand6(uint32_t c) { return c << 2 | c >> 4; }

// ---- Textures ----

uint32_t texelBytes(uint32_t format) {
    if (format == GR_TEXFMT_ARGB_8888) return 4;
    return format < GR_TEXFMT_16BIT ? 1 : 2;
}

bool validLod(int32_t lod) { return lod >= GR_LOD_LOG2_1 && lod <= GR_LOD_LOG2_256; }
bool validAspect(int32_t aspect) { return aspect >= -3 && aspect <= 3; }

// Bytes of one mipmap level. The longer side is 2^lod and the other is shorter by the aspect,
// never under one texel: lod 8 and aspect 1 in a 16-bit format give 256 * 128 * 2 = 65536, and lod
// 1 with aspect 3 is 2 by 1. Needs a valid lod and aspect, as both are shift counts.
uint32_t levelBytes(int32_t lod, int32_t aspect, uint32_t format) {
    const uint32_t side = 1u << lod;
    const uint32_t shift = static_cast<uint32_t>(aspect < 0 ? -aspect : aspect);
    const uint32_t other = std::max(1u, side >> shift);
    return side * other * texelBytes(format);
}

// Tells whether a level is in the mask: levels with an even lod belong to the even bit, the others
// to the odd one. A mask with both bits takes the whole chain, which lets a caller split a
// texture's levels over two units.
bool levelSelected(int32_t lod, uint32_t evenOdd) {
    return (lod % 2 == 0 ? GR_MIPMAPLEVELMASK_EVEN : GR_MIPMAPLEVELMASK_ODD) & evenOdd;
}

// The gate before levelBytes and textureBytes are used on a caller's texture: it bounds the shifts
// and makes sure the chain runs from a large level down to a small one.
bool validTexture(const GrTexInfo* info) {
    return info != nullptr && validLod(info->smallLodLog2) && validLod(info->largeLodLog2) &&
           info->smallLodLog2 <= info->largeLodLog2 && validAspect(info->aspectRatioLog2);
}

// Adds up the levels the mask selects and rounds up to a multiple of 8. An 8-bit square chain from
// 4x4 to 1x1 is 16 + 4 + 1 = 21 bytes and so takes 24.
uint32_t textureBytes(uint32_t evenOdd, const GrTexInfo& info) {
    uint32_t total = 0;
    for (int32_t lod = info.largeLodLog2; lod >= info.smallLodLog2; --lod) {
        if (levelSelected(lod, evenOdd)) total += levelBytes(lod, info.aspectRatioLog2, info.format);
    }
    return (total + 7u) & ~7u;
}

// Writes bytes into a unit's memory; false (and nothing written) when they
// do not fit.
bool textureWrite(State& s, uint32_t tmu, uint64_t address, const uint8_t* data, uint64_t bytes) {
    if (tmu >= s.textureMemory.size() || data == nullptr) return false;
    std::vector<uint8_t>& memory = s.textureMemory[tmu];
    // Compared by subtraction, after the address is known to lie within the memory, so a large
    // length cannot wrap the sum and pass. A write that ends exactly at the last byte is allowed.
    if (address > memory.size() || bytes > memory.size() - address) return false;
    std::memcpy(memory.data() + address, data, bytes);
    // GL textures made from these bytes are now out of date; without this, draws would go on
    // showing the old texels.
    glRasterForgetTextures(frame(), tmu, static_cast<uint32_t>(address), static_cast<uint32_t>(bytes));
    return true;
}

// ---- Vertices ----

uint32_t paramBytes(uint32_t param) {
    switch (param) {
        case GR_PARAM_XY:
        case GR_PARAM_ST0:
        case GR_PARAM_ST1:
        case GR_PARAM_ST2:
            return 8;
        case GR_PARAM_RGB:
            return 12;
        default:
            return 4;
    }
}

// How far into a vertex the enabled parameters reach, which is how much must be copied to keep it.
// With XY at offset 0 and a four-byte parameter at 16 this is 20. Negative offsets are left out
// and an empty layout gives 0.
size_t vertexExtent(const GlideRenderState& r) {
    size_t extent = 0;
    for (uint32_t i = 0; i < r.vertexParams; ++i) {
        const GlideVertexParam& p = r.vertexLayout[i];
        if (p.offset >= 0) extent = std::max(extent, static_cast<size_t>(p.offset) + paramBytes(p.param));
    }
    return extent;
}

// Copies the vertices as they are now, because the caller may reuse its memory after the draw
// returns. A null vertex drops the whole primitive, so no partly filled one is stored.
void recordPrimitive(State& s, uint32_t mode, bool antialiased, std::initializer_list<const void*> vertices) {
    if (!recording()) return;
    GlidePrimitive primitive{mode, antialiased, {}};
    const size_t extent = vertexExtent(s.render);
    for (const void* v : vertices) {
        if (v == nullptr) return;
        const auto* bytes = static_cast<const uint8_t*>(v);
        primitive.vertices.emplace_back(bytes, bytes + extent);
    }
    s.primitives.push_back(std::move(primitive));
}

// ---- Drawing on the GL frame ----

bool readsTexels(const uint32_t (&combine)[5]) {
    const uint32_t function = combine[0], factor = combine[1], other = combine[3];
    const bool usesOther = function >= GR_COMBINE_FUNCTION_SCALE_OTHER && function <= 0x8;
    return (usesOther && other == GR_COMBINE_OTHER_TEXTURE) || factor == 0x4 || factor == 0xc;
}

// The texture a draw reads: the first unit's source, or the second unit's
// when the first passes on what comes from upstream.
std::optional<GlRasterTexture> drawnTexture(const State& s) {
    const GlideRenderState& r = s.render;
    if (!readsTexels(r.colourCombine) && !readsTexels(r.alphaCombine)) return std::nullopt;
    uint32_t unit = 0;
    // The second unit is chosen only if the board has one; otherwise the first unit's own source
    // is used.
    if (r.tmu[0].rgbFunction >= GR_COMBINE_FUNCTION_SCALE_OTHER && s.textureMemory.size() > 1) unit = 1;
    const GlideTmuState& t = r.tmu[unit];
    if (!t.sourceSet || unit >= s.textureMemory.size()) return std::nullopt;
    const std::vector<uint8_t>& memory = s.textureMemory[unit];
    const uint32_t bytes = levelBytes(t.sourceLargeLod, t.sourceAspect, t.sourceFormat);
    // The sum is made in 64 bits, so an address close to 2^32 cannot wrap round and seem to fit.
    if (uint64_t{t.sourceAddress} + bytes > memory.size()) return std::nullopt;
    GlRasterTexture texture;
    texture.tmu = unit;
    texture.address = t.sourceAddress;
    texture.lod = t.sourceLargeLod;
    texture.aspect = t.sourceAspect;
    texture.format = t.sourceFormat;
    texture.texels = memory.data() + t.sourceAddress;
    texture.bytes = bytes;
    texture.palette = s.palette;
    return texture;
}

// The offset of a parameter in the layout, or -1.
int32_t offsetOf(const GlideRenderState& s, uint32_t param) {
    for (uint32_t i = 0; i < s.vertexParams; ++i) {
        if (s.vertexLayout[i].param == param) return s.vertexLayout[i].offset;
    }
    return -1;
}

// Copied byte by byte because a vertex is the caller's raw memory at an offset it chose, so it
// need not be aligned for a float.
float readFloat(const uint8_t* v, int32_t offset) {
    float f = 0;
    std::memcpy(&f, v + offset, sizeof f);
    return f;
}

// Only the low byte counts, so callers can shift a packed colour and pass it on without masking.
float unitOf(uint32_t byte) { return static_cast<float>(byte & 0xff) / 255.0f; }

// A triangle of vertices laid out as the state says onto the GL frame.
void rasterTriangle(const GlideRenderState& s, const GlRasterTexture* texture, const uint8_t* const v[3]) {
    const int32_t xy = offsetOf(s, GR_PARAM_XY);
    if (xy < 0) return;
    const int32_t z = offsetOf(s, GR_PARAM_Z);
    const int32_t q = offsetOf(s, GR_PARAM_Q);
    const int32_t q0 = offsetOf(s, GR_PARAM_Q0);
    const int32_t st0 = offsetOf(s, GR_PARAM_ST0);
    const int32_t pargb = offsetOf(s, GR_PARAM_PARGB);
    const int32_t rgb = offsetOf(s, GR_PARAM_RGB);
    const int32_t a = offsetOf(s, GR_PARAM_A);

    GlVertex out[3];
    for (int i = 0; i < 3; ++i) {
        const uint8_t* in = v[i];
        GlVertex& o = out[i];
        o.x = readFloat(in, xy);
        o.y = readFloat(in, xy + 4);
        const float ooz = z >= 0 ? readFloat(in, z) : 0.0f;
        // Window depth runs from 0 to 65535 and the frame wants 0 to 1: 13107 with no bias becomes
        // 0.2. The bias is added in window units before the division, and the clamp catches what
        // it pushes over either end.
        o.depth = std::clamp((ooz + static_cast<float>(s.depthBias)) / 65535.0f, 0.0f, 1.0f);
        o.s = st0 >= 0 ? readFloat(in, st0) : 0.0f;
        o.t = st0 >= 0 ? readFloat(in, st0 + 4) : 0.0f;
        // The first unit's own q goes before the common one. With neither, q is 1, so s and t are
        // used undivided and the texture is not corrected for perspective.
        o.q = q0 >= 0 ? readFloat(in, q0) : q >= 0 ? readFloat(in, q) : 1.0f;
        // A packed colour wins over separate RGB and alpha. It holds bytes in the order ARGB,
        // while the separate values are floats from 0 to 255; both end up between 0 and 1.
        // Components the layout lacks become 0.
        if (pargb >= 0) {
            uint32_t packed = 0;
            std::memcpy(&packed, in + pargb, sizeof packed);
            o.r = unitOf(packed >> 16);
            o.g = unitOf(packed >> 8);
            o.b = unitOf(packed);
            o.a = unitOf(packed >> 24);
        } else {
            o.r = rgb >= 0 ? readFloat(in, rgb) / 255.0f : 0.0f;
            o.g = rgb >= 0 ? readFloat(in, rgb + 4) / 255.0f : 0.0f;
            o.b = rgb >= 0 ? readFloat(in, rgb + 8) / 255.0f : 0.0f;
            o.a = a >= 0 ? readFloat(in, a) / 255.0f : 0.0f;
        }
    }
    // Culling by the winding on the screen (y growing downwards).
    if (s.cullMode != GR_CULL_DISABLE) {
        // Twice the signed area of the triangle. The corners (0,0), (10,0), (0,10) give 10 * 10 -
        // 0 * 0 = 100, positive, and run clockwise on the screen because y grows downwards. A
        // triangle of no area passes both cull modes.
        const float area =
            (out[1].x - out[0].x) * (out[2].y - out[0].y) - (out[2].x - out[0].x) * (out[1].y - out[0].y);
        if (s.cullMode == 1 && area < 0) return;  // negative
        if (s.cullMode == 2 && area > 0) return;  // positive
    }

    GlDrawState k{};
    // Fields that are not filled below must be the same in all states, as states are compared by
    // their bytes. An untextured draw leaves its texture fields at 0, whatever the units are set
    // to.
    std::memset(&k, 0, sizeof k);
    std::copy(std::begin(s.colourCombine), std::end(s.colourCombine), k.colourCombine);
    std::copy(std::begin(s.alphaCombine), std::end(s.alphaCombine), k.alphaCombine);
    std::copy(std::begin(s.blend), std::end(s.blend), k.blend);
    k.alphaTestFunction = s.alphaTestFunction;
    k.alphaTestReference = s.alphaTestReference;
    // Flags are reduced to 0 or 1, so two settings that mean the same also compare equal and do
    // not split a batch. Depth is written only while the depth test is on, whatever the mask says.
    k.depthTest = s.depthBufferMode != GR_DEPTHBUFFER_DISABLE ? 1 : 0;
    k.depthFunction = s.depthFunction;
    k.depthMask = s.depthMask && k.depthTest != 0 ? 1 : 0;
    k.colourMaskRgb = s.colourMaskRgb ? 1 : 0;
    k.colourMaskAlpha = s.colourMaskAlpha ? 1 : 0;
    std::copy(std::begin(s.clip), std::end(s.clip), k.clip);
    k.constantColour = s.constantColour;
    if (texture != nullptr) {
        const GlideTmuState& t = s.tmu[texture->tmu];
        k.textured = 1;
        k.tmu = texture->tmu;
        k.address = texture->address;
        k.format = texture->format;
        k.lod = texture->lod;
        k.aspect = texture->aspect;
        k.minFilter = t.minFilter;
        k.magFilter = t.magFilter;
        k.clampS = t.clampS;
        k.clampT = t.clampT;
        k.texFunction = t.rgbFunction;
        k.texAlphaFunction = t.alphaFunction;
        // Two switches share one word: bit 0 inverts the texture's colour and bit 1 its alpha.
        k.texInvert = (t.rgbInvert ? 1u : 0u) | (t.alphaInvert ? 2u : 0u);
    }
    glRasterTriangle(frame(), k, texture, out);
}

// Draws triangles of a primitive of the vertex arrays (or of grDrawTriangle)
// on the GL frame; points and lines are not drawn.
void rasterPrimitive(State& s, uint32_t mode, const uint8_t* const* v, uint32_t count) {
    Window& w = s.window;
    if (!w.raster || count < 3) return;
    if (mode != GR_TRIANGLES && mode != GR_TRIANGLE_FAN && mode != GR_TRIANGLE_STRIP && mode != GR_POLYGON) return;
    for (uint32_t i = 0; i < count; ++i) {
        if (v[i] == nullptr) return;
    }
    // The frame must hold the current back buffer before the first triangle, since blending and
    // the parts left uncovered depend on what was there.
    memoryToRaster(w);
    const std::optional<GlRasterTexture> texture = drawnTexture(s);
    const GlRasterTexture* t = texture ? &*texture : nullptr;
    if (mode == GR_TRIANGLES) {
        // Separate triangles take three vertices each and a remainder is ignored: 7 vertices make
        // two triangles.
        for (uint32_t i = 0; i + 2 < count; i += 3) {
            const uint8_t* const tri[3] = {v[i], v[i + 1], v[i + 2]};
            rasterTriangle(s.render, t, tri);
        }
    } else if (mode == GR_TRIANGLE_STRIP) {
        for (uint32_t i = 0; i + 2 < count; ++i) {
            // Odd triangles of a strip swap their last two corners so that all keep the winding of
            // the first, which culling relies on. For i = 1 the corners are v[1], v[3], v[2], and
            // for i = 2 they are v[2], v[3], v[4].
            const uint8_t* const tri[3] = {v[i], v[i + 1 + (i & 1)], v[i + 2 - (i & 1)]};
            rasterTriangle(s.render, t, tri);
        }
    } else {
        // Fans and polygons are cut the same way, around the first vertex: five vertices give
        // (0,1,2), (0,2,3) and (0,3,4).
        for (uint32_t i = 1; i + 1 < count; ++i) {
            const uint8_t* const tri[3] = {v[0], v[i], v[i + 1]};
            rasterTriangle(s.render, t, tri);
        }
    }
    // From here memory is behind the frame; a later lock, region access or swap sees this flag and
    // reads the pixels back first.
    w.rasterNewer = true;
}

// ---- Texture files ----

struct TextureFile {
    Gu3dfInfo info{};
    std::vector<uint8_t> bytes;
    size_t dataStart = 0;
};

struct FormatName {
    const char* name;
    uint32_t format;
};
constexpr FormatName kTextureFormats[] = {
    {"rgb332", 0x0},   {"a8", 0x2},       {"i8", 0x3},       {"ai44", 0x4},     {"p8", 0x5},
    {"argb8332", 0x8}, {"rgb565", 0xa},   {"argb1555", 0xb}, {"argb4444", 0xc}, {"ai88", 0xd},
    {"ap88", 0xe},
};

// The exact power of two, from the smallest to the largest level size, or -1. The file reader uses
// it for the level range and for both numbers of the aspect ratio, so 3 or 512 in a header makes
// the file invalid.
int32_t log2Of(uint32_t value) {
    for (int32_t lod = GR_LOD_LOG2_1; lod <= GR_LOD_LOG2_256; ++lod) {
        if (value == (1u << lod)) return lod;
    }
    return -1;
}

// The text header of a "3df" file: a version line, the format name, the
// level range and the aspect ratio, each ending in a line feed; palette
// formats then hold 256 big-endian 0xAARRGGBB entries, and the texels of
// every level follow, largest first, 16-bit texels big-endian.
std::optional<TextureFile> readTextureFile(const char* name) {
    if (name == nullptr) return std::nullopt;
    const FileHandle file = openFile(name, FileCreation::openExisting, FileAccess::read);
    if (file == 0) return std::nullopt;
    TextureFile t;
    const std::optional<uint64_t> size = fileSize(file);
    uint32_t got = 0;
    // Files over 16 MiB are not read, which bounds the allocation by something other than the
    // file's own claim. A short read empties the buffer, so these failures all meet in the one
    // test after the file is closed.
    if (size && *size <= (16u << 20)) {
        const auto length = static_cast<uint32_t>(*size);
        t.bytes.resize(length);
        if (!readFile(file, t.bytes.data(), length, &got) || got != length) t.bytes.clear();
    }
    closeFile(file);
    if (t.bytes.empty()) return std::nullopt;

    size_t at = 0;
    // Returns the next header line without its line feed and moves `at` past it. Lines over 80
    // characters, or a missing line feed, give nothing and leave `at` alone, so a file that is no
    // texture is given up early.
    auto line = [&]() -> std::optional<std::string> {
        const auto end = std::find(t.bytes.begin() + static_cast<ptrdiff_t>(at), t.bytes.end(), '\n');
        if (end == t.bytes.end() || end - t.bytes.begin() - static_cast<ptrdiff_t>(at) > 80) return std::nullopt;
        std::string text(t.bytes.begin() + static_cast<ptrdiff_t>(at), end);
        at = static_cast<size_t>(end - t.bytes.begin()) + 1;
        return text;
    };
    const auto version = line();
    const auto formatName = line();
    const auto range = line();
    const auto aspect = line();
    if (!version || !formatName || !range || !aspect || version->rfind("3df v", 0) != 0) return std::nullopt;
    const FormatName* format = nullptr;
    for (const FormatName& f : kTextureFormats) {
        if (*formatName == f.name) format = &f;
    }
    unsigned small = 0, large = 0, aw = 0, ah = 0;
    if (format == nullptr || std::sscanf(range->c_str(), "lod range: %u %u", &small, &large) != 2 ||
        std::sscanf(aspect->c_str(), "aspect ratio: %u %u", &aw, &ah) != 2) {
        return std::nullopt;
    }
    const int32_t smallLod = log2Of(small), largeLod = log2Of(large);
    const int32_t aspectWide = log2Of(aw), aspectHigh = log2Of(ah);
    // The levels must run from large to small, and one side of the aspect ratio must be 1, with
    // the other at most 8. So "4 1" and "1 8" are accepted, while "2 2", "4 2" and "16 1" are
    // refused.
    if (smallLod < 0 || largeLod < smallLod || aspectWide < 0 || aspectHigh < 0 ||
        (aspectWide != 0 && aspectHigh != 0) || aspectWide > 3 || aspectHigh > 3) {
        return std::nullopt;
    }
    Gu3dfInfo& info = t.info;
    info.format = format->format;
    info.smallLod = smallLod;
    info.largeLod = largeLod;
    // Positive when the texture is wider than high. A ratio of 4 to 1 gives 2 - 0 = 2, and with a
    // large side of 256 the texture is 256 wide and 256 >> 2 = 64 high; 1 to 4 gives -2 and 64 by
    // 256.
    info.aspectRatio = aspectWide - aspectHigh;
    info.width = aspectHigh == 0 ? large : std::max(1u, large >> aspectHigh);
    info.height = aspectWide == 0 ? large : std::max(1u, large >> aspectWide);
    if (info.format == GR_TEXFMT_P_8 || info.format == GR_TEXFMT_AP_88) {
        // Written as a subtraction because `at` is never past the end here. The loop then reads
        // 1024 bytes without further checks and leaves `at` on the first texel.
        if (t.bytes.size() - at < 4 * kPaletteEntries) return std::nullopt;
        for (uint32_t i = 0; i < kPaletteEntries; ++i, at += 4) {
            info.palette[i] = uint32_t{t.bytes[at]} << 24 | uint32_t{t.bytes[at + 1]} << 16 |
                              uint32_t{t.bytes[at + 2]} << 8 | t.bytes[at + 3];
        }
    }
    const GrTexInfo tex{smallLod, largeLod, info.aspectRatio, info.format, nullptr};
    // What the texture takes in a unit's memory, rounded up to 8 bytes. The texels the file must
    // hold are summed separately just below, without rounding, so a file without padding at its
    // end is accepted.
    info.memRequired = textureBytes(GR_MIPMAPLEVELMASK_BOTH, tex);
    uint32_t texels = 0;
    for (int32_t lod = largeLod; lod >= smallLod; --lod) texels += levelBytes(lod, info.aspectRatio, info.format);
    if (t.bytes.size() - at < texels) return std::nullopt;
    t.dataStart = at;
    return t;
}

// ---- Fog ----

void fogFill(uint8_t* table, auto&& fogOfW) {
    if (table == nullptr) return;
    for (int32_t i = 0; i < 64; ++i) {
        const double f = std::clamp(fogOfW(static_cast<double>(guFogTableIndexToW(i))), 0.0, 1.0);
        table[i] = static_cast<uint8_t>(std::lround(f * 255.0));
    }
}

// ---- The exports ----

#define GLIDE_EXPORT(name, bytes) {"_" #name "@" #bytes, reinterpret_cast<ProcAddress>(&name)}

}  // namespace

// Turns a resolution code into pixels. For an unknown code it returns false and leaves width and
// height as they were.
bool glideResolutionSize(uint32_t resolution, int32_t& width, int32_t& height) {
    struct Size {
        uint32_t code;
        int32_t width, height;
    };
    static constexpr Size kSizes[] = {
        {0x0, 320, 200},   {0x1, 320, 240},   {0x2, 400, 256},    {0x3, 512, 384},    {0x4, 640, 200},
        {0x5, 640, 350},   {0x6, 640, 400},   {0x7, 640, 480},    {0x8, 800, 600},    {0x9, 960, 720},
        {0xa, 856, 480},   {0xb, 512, 256},   {0xc, 1024, 768},   {0xd, 1280, 1024},  {0xe, 1600, 1200},
        {0xf, 400, 300},   {0x10, 1152, 864}, {0x11, 1280, 960},  {0x12, 1600, 1024}, {0x13, 1792, 1344},
        {0x14, 1856, 1392}, {0x15, 1920, 1440}, {0x16, 2048, 1536}, {0x17, 2048, 2048},
    };
    for (const Size& s : kSizes) {
        if (s.code == resolution) {
            width = s.width;
            height = s.height;
            return true;
        }
    }
    return false;
}

// On the GL frame this draws the same as grDrawTriangle; the edge flags and the antialiasing mark
// are only recorded.
void grAADrawTriangle(const void* a, const void* b, const void* c, bool ab, bool bc, bool ca) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grAADrawTriangle", {double(ab), double(bc), double(ca)});
    recordPrimitive(s, GR_TRIANGLES, true, {a, b, c});
    const uint8_t* const v[3] = {static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b),
                                 static_cast<const uint8_t*>(c)};
    rasterPrimitive(s, GR_TRIANGLES, v, 3);
}

void grAlphaBlendFunction(uint32_t rgbSource, uint32_t rgbDestination, uint32_t alphaSource,
                          uint32_t alphaDestination) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grAlphaBlendFunction", {double(rgbSource), double(rgbDestination), double(alphaSource),
                                     double(alphaDestination)});
    const uint32_t blend[4] = {rgbSource, rgbDestination, alphaSource, alphaDestination};
    std::copy(std::begin(blend), std::end(blend), s.render.blend);
}

void grAlphaCombine(uint32_t function, uint32_t factor, uint32_t local, uint32_t other, bool invert) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grAlphaCombine", {double(function), double(factor), double(local), double(other), double(invert)});
    const uint32_t combine[5] = {function, factor, local, other, invert};
    std::copy(std::begin(combine), std::end(combine), s.render.alphaCombine);
}

void grAlphaControlsITRGBLighting(bool enable) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grAlphaControlsITRGBLighting", {double(enable)});
    s.render.alphaControlsLighting = enable;
}

void grAlphaTestFunction(uint32_t function) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grAlphaTestFunction", {double(function)});
    s.render.alphaTestFunction = function;
}

void grAlphaTestReferenceValue(uint8_t value) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grAlphaTestReferenceValue", {double(value)});
    s.render.alphaTestReference = value;
}

// Clears the clip rectangle of the render buffer, on the GL frame when that is the back buffer and
// in memory otherwise. The colour and depth masks hold here as they do for drawing, and depth also
// needs the depth mode on and an auxiliary buffer.
void grBufferClear(uint32_t colour, uint8_t alpha, uint32_t depth) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grBufferClear", {double(colour), double(alpha), double(depth)});
    Window& w = s.window;
    if (!w.open) return;
    const GlideRenderState& r = s.render;
    // Clip values are unsigned and may exceed the window, so each corner is cut to it: a maxX of
    // 5000 becomes 640 on a 640-pixel window. Right and bottom are exclusive.
    const int32_t left = static_cast<int32_t>(std::min<uint32_t>(r.clip[0], static_cast<uint32_t>(w.width)));
    const int32_t top = static_cast<int32_t>(std::min<uint32_t>(r.clip[1], static_cast<uint32_t>(w.height)));
    const int32_t right = static_cast<int32_t>(std::min<uint32_t>(r.clip[2], static_cast<uint32_t>(w.width)));
    const int32_t bottom = static_cast<int32_t>(std::min<uint32_t>(r.clip[3], static_cast<uint32_t>(w.height)));
    const uint16_t pixel = to565(colour, w.colourFormat);
    const bool writeDepth = r.depthBufferMode != GR_DEPTHBUFFER_DISABLE && r.depthMask && w.auxBuffers > 0;
    if (w.raster && r.renderBuffer == GR_BUFFER_BACKBUFFER) {
        // Only a clear that covers the window and writes colour makes the old pixels needless. A
        // smaller clip or a masked colour must keep what is around it, so memory is uploaded first
        // in those cases.
        const bool whole = left == 0 && top == 0 && right == w.width && bottom == w.height && r.colourMaskRgb;
        memoryToRaster(w, whole);
        const uint16_t p = pixel;
        // The colour passes through 565 and is widened again, so the frame gets the same rounded
        // shade the memory path would store and not a finer one.
        const uint32_t argb = expand5(p >> 11) << 16 | expand6((p >> 5) & 63) << 8 | expand5(p & 31);
        glRasterClear(frame(), r.clip, r.colourMaskRgb, argb, alpha, writeDepth, static_cast<double>(depth & 0xffff) / 65535.0);
        w.rasterNewer = true;
        return;
    }
    for (int32_t y = top; y < bottom; ++y) {
        if (r.colourMaskRgb) {
            if (uint16_t* row = w.rowOf(r.renderBuffer, y, false)) std::fill(row + left, row + right, pixel);
        }
        if (writeDepth) {
            uint16_t* row = w.rowOf(GR_BUFFER_AUXBUFFER, y, false);
            std::fill(row + left, row + right, static_cast<uint16_t>(depth));
        }
    }
}

void grBufferSwap(uint32_t swapInterval) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grBufferSwap", {double(swapInterval)});
    Window& w = s.window;
    if (!w.open) return;
    // This must come before `front` moves: it fills the memory of the buffer just drawn, which the
    // step after makes the front. With two buffers and front 0, buffer 1 is read back, becomes the
    // front and is shown, and buffer 0 is the next to draw into.
    rasterToMemory(w);
    w.front = (w.front + 1) % static_cast<uint32_t>(w.colourBuffers);
    ++w.swaps;
    if (w.raster) {
        // Shows the new front buffer from memory; the frame itself is not presented. The next draw
        // sees that the frame holds another buffer than the new back one and uploads that.
        ddrawShowBoardFrame(w.rowOf(GR_BUFFER_FRONTBUFFER, 0, true), w.width, w.height, w.stride);
    }
}

void grChromakeyMode(uint32_t mode) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grChromakeyMode", {double(mode)});
    s.render.chromakeyMode = mode;
}

void grChromakeyValue(uint32_t value) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grChromakeyValue", {double(value)});
    s.render.chromakeyValue = value;
}

void grClipWindow(uint32_t minX, uint32_t minY, uint32_t maxX, uint32_t maxY) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grClipWindow", {double(minX), double(minY), double(maxX), double(maxY)});
    const uint32_t clip[4] = {minX, minY, maxX, maxY};
    std::copy(std::begin(clip), std::end(clip), s.render.clip);
}

void grColorCombine(uint32_t function, uint32_t factor, uint32_t local, uint32_t other, bool invert) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grColorCombine", {double(function), double(factor), double(local), double(other), double(invert)});
    const uint32_t combine[5] = {function, factor, local, other, invert};
    std::copy(std::begin(combine), std::end(combine), s.render.colourCombine);
}

void grColorMask(bool rgb, bool alpha) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grColorMask", {double(rgb), double(alpha)});
    s.render.colourMaskRgb = rgb;
    s.render.colourMaskAlpha = alpha;
}

void grConstantColorValue(uint32_t value) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grConstantColorValue", {double(value)});
    s.render.constantColour = value;
}

void grCoordinateSpace(uint32_t mode) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grCoordinateSpace", {double(mode)});
    s.render.coordinateSpace = mode;
}

void grCullMode(uint32_t mode) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grCullMode", {double(mode)});
    s.render.cullMode = mode;
}

void grDepthBiasLevel(int32_t level) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDepthBiasLevel", {double(level)});
    s.render.depthBias = level;
}

void grDepthBufferFunction(uint32_t function) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDepthBufferFunction", {double(function)});
    s.render.depthFunction = function;
}

void grDepthBufferMode(uint32_t mode) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDepthBufferMode", {double(mode)});
    s.render.depthBufferMode = mode;
}

void grDepthMask(bool mask) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDepthMask", {double(mask)});
    s.render.depthMask = mask;
}

void grDepthRange(float nearDepth, float farDepth) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDepthRange", {nearDepth, farDepth});
    s.render.depthNear = nearDepth;
    s.render.depthFar = farDepth;
}

void grDisable(uint32_t mode) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDisable", {double(mode)});
    // Modes are kept as bits of one 32-bit word. A shift by 32 or more is undefined in C++, so
    // larger codes are ignored, as they are in grEnable.
    if (mode < 32) s.render.enabled &= ~(1u << mode);
}

// Sets each effect to the value that lets pixels through unchanged: the alpha test passes always
// and blending takes the source times one plus the destination times zero.
void grDisableAllEffects() {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDisableAllEffects");
    GlideRenderState& r = s.render;
    r.alphaTestFunction = GR_CMP_ALWAYS;
    r.blend[0] = r.blend[2] = GR_BLEND_ONE;
    r.blend[1] = r.blend[3] = GR_BLEND_ZERO;
    r.chromakeyMode = 0;
    r.depthBufferMode = GR_DEPTHBUFFER_DISABLE;
    r.fogMode = 0;
}

void grDitherMode(uint32_t mode) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDitherMode", {double(mode)});
    s.render.ditherMode = mode;
}

void grDrawLine(const void* v1, const void* v2) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDrawLine");
    recordPrimitive(s, GR_LINES, false, {v1, v2});
}

void grDrawPoint(const void* point) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDrawPoint");
    recordPrimitive(s, GR_POINTS, false, {point});
}

void grDrawTriangle(const void* a, const void* b, const void* c) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDrawTriangle");
    recordPrimitive(s, GR_TRIANGLES, false, {a, b, c});
    const uint8_t* const v[3] = {static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b),
                                 static_cast<const uint8_t*>(c)};
    rasterPrimitive(s, GR_TRIANGLES, v, 3);
}

// Takes an array of vertex pointers. They are copied to a typed list for rasterPrimitive, which
// drops the draw if one is null; the recording below makes the same choice, so neither keeps part
// of a primitive.
void grDrawVertexArray(uint32_t mode, uint32_t count, void* pointers) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDrawVertexArray", {double(mode), double(count)});
    if (pointers == nullptr) return;
    const auto* list = static_cast<const void* const*>(pointers);
    std::vector<const uint8_t*> v(count);
    for (uint32_t i = 0; i < count; ++i) v[i] = static_cast<const uint8_t*>(list[i]);
    rasterPrimitive(s, mode, v.data(), count);
    if (!recording()) return;
    GlidePrimitive primitive{mode, false, {}};
    const size_t extent = vertexExtent(s.render);
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i] == nullptr) return;
        const auto* bytes = static_cast<const uint8_t*>(list[i]);
        primitive.vertices.emplace_back(bytes, bytes + extent);
    }
    s.primitives.push_back(std::move(primitive));
}

// Vertices lie one after another, `stride` bytes apart. The offset is worked out in size_t so that
// a large count times the stride is not cut to 32 bits before the addition.
void grDrawVertexArrayContiguous(uint32_t mode, uint32_t count, void* vertices, uint32_t stride) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grDrawVertexArrayContiguous", {double(mode), double(count), double(stride)});
    if (vertices == nullptr) return;
    std::vector<const uint8_t*> v(count);
    for (uint32_t i = 0; i < count; ++i) v[i] = static_cast<const uint8_t*>(vertices) + size_t{stride} * i;
    rasterPrimitive(s, mode, v.data(), count);
    if (!recording()) return;
    GlidePrimitive primitive{mode, false, {}};
    const size_t extent = vertexExtent(s.render);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* bytes = static_cast<const uint8_t*>(vertices) + size_t{stride} * i;
        primitive.vertices.emplace_back(bytes, bytes + extent);
    }
    s.primitives.push_back(std::move(primitive));
}

void grEnable(uint32_t mode) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grEnable", {double(mode)});
    if (mode < 32) s.render.enabled |= 1u << mode;
}

void grErrorSetCallback(GrErrorCallback callback) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grErrorSetCallback");
    s.errorCallback = callback;
}

void grFinish() {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grFinish");
    // Sends the gathered triangles to GL. It reads nothing back, so memory stays behind the frame
    // until something asks for the pixels.
    if (s.window.raster) glRasterFlush(frame());
}

void grFlush() {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grFlush");
    if (s.window.raster) glRasterFlush(frame());
}

void grFogColorValue(uint32_t colour) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grFogColorValue", {double(colour)});
    s.render.fogColour = colour;
}

void grFogMode(uint32_t mode) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grFogMode", {double(mode)});
    s.render.fogMode = mode;
}

void grFogTable(const uint8_t* table) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grFogTable");
    if (table != nullptr) std::memcpy(s.render.fogTable, table, sizeof s.render.fogTable);
}

// Returns how many bytes were written to `params`: 4 for a single value, 16 for the colour bits,
// and 0 when the name is unknown, the space too small or no board is selected for a question about
// one. Callers can tell failure from an answer of zero by that return value.
uint32_t grGet(uint32_t pname, uint32_t plength, int32_t* params) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grGet", {double(pname), double(plength)});
    if (params == nullptr || plength < 4) return 0;
    const GlideBoardConfig* board = selectedBoard(s);
    auto one = [&](uint32_t value) {
        params[0] = static_cast<int32_t>(value);
        return 4u;
    };
    switch (pname) {
        case GR_NUM_BOARDS:
            return one(fault("glide-no-board") ? 0 : static_cast<uint32_t>(s.boards.size()));
        case GR_NUM_TMU:
            return board != nullptr ? one(std::min(board->textureUnits, kGlideMaxTmus)) : 0;
        case GR_MEMORY_TMU:
            return board != nullptr ? one(board->textureMemory) : 0;
        case GR_NUM_FB:
            return one(2);
        case GR_BITS_DEPTH:
            return one(16);
        case GR_BITS_RGBA:
            if (plength < 16) return 0;
            params[0] = 5, params[1] = 6, params[2] = 5, params[3] = 0;
            return 16;
        case GR_FOG_TABLE_ENTRIES:
            return one(64);
        case GR_GAMMA_TABLE_ENTRIES:
            return one(32);
        case GR_GLIDE_STATE_SIZE:
            return one(sizeof(GlideRenderState));
        case GR_GLIDE_VERTEXLAYOUT_SIZE:
            // The size of what grGlideGetVertexLayout writes: the count in front and then the
            // whole array, unused entries included. The two must change together.
            return one(sizeof(GlideRenderState::vertexLayout) + sizeof(uint32_t));
        case GR_MAX_TEXTURE_SIZE:
            return one(256);
        case GR_MAX_TEXTURE_ASPECT_RATIO:
            return one(3);
        default:
            return 0;
    }
}

// The board offers no extensions (grGetString(GR_EXTENSION) is empty), so
// there is nothing to look up.
GrProc grGetProcAddress(const char* name) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grGetProcAddress");
    (void)name;
    return nullptr;
}

const char* grGetString(uint32_t pname) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grGetString", {double(pname)});
    const GlideBoardConfig* board = selectedBoard(s);
    switch (pname) {
        case GR_EXTENSION:
            return "";
        case GR_HARDWARE:
            return board != nullptr ? board->hardware.c_str() : "";
        case GR_RENDERER:
            return "Glide";
        case GR_VENDOR:
            return "Velmora host";
        case GR_VERSION:
            return "3.0";
        default:
            return nullptr;
    }
}

// Copies the render state as raw bytes. The caller must provide the size grGet reports for
// GR_GLIDE_STATE_SIZE and should hand the block back only to grGlideSetState.
void grGlideGetState(void* out) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grGlideGetState");
    if (out != nullptr) std::memcpy(out, &s.render, sizeof s.render);
}

void grGlideGetVertexLayout(void* out) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grGlideGetVertexLayout");
    if (out == nullptr) return;
    auto* bytes = static_cast<uint8_t*>(out);
    std::memcpy(bytes, &s.render.vertexParams, sizeof(uint32_t));
    std::memcpy(bytes + sizeof(uint32_t), s.render.vertexLayout, sizeof s.render.vertexLayout);
}

void grGlideInit() {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grGlideInit");
    // Initialising again starts over: an open window is closed and the state reset. The board list
    // turns to the GL board when GL is available, unless a test has set its own.
    if (s.window.open) closeWindow(s);
    if (!s.boardsSet && glAvailable()) s.boards = {glideGlBoard()};
    s.initialised = true;
    s.selected = 0;
    s.render = kFreshRenderState;
}

void grGlideSetState(const void* in) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grGlideSetState");
    if (in == nullptr) return;
    std::memcpy(&s.render, in, sizeof s.render);
    // The block comes from outside, and loops over the layout trust this count as their bound, so
    // it is cut to the size of the array.
    s.render.vertexParams = std::min(s.render.vertexParams, kGlideMaxVertexParams);
}

void grGlideSetVertexLayout(const void* in) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grGlideSetVertexLayout");
    if (in == nullptr) return;
    const auto* bytes = static_cast<const uint8_t*>(in);
    uint32_t count = 0;
    // The layout block starts with a 32-bit count followed by the full array. The count is cut as
    // in grGlideSetState, while the array is copied whole whatever the count says.
    std::memcpy(&count, bytes, sizeof count);
    s.render.vertexParams = std::min(count, kGlideMaxVertexParams);
    std::memcpy(s.render.vertexLayout, bytes + sizeof(uint32_t), sizeof s.render.vertexLayout);
}

void grGlideShutdown() {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grGlideShutdown");
    if (s.window.open) closeWindow(s);
    s.initialised = false;
}

void grLfbConstantAlpha(uint8_t alpha) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grLfbConstantAlpha", {double(alpha)});
    s.render.lfbConstantAlpha = alpha;
}

void grLfbConstantDepth(uint32_t depth) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grLfbConstantDepth", {double(depth)});
    s.render.lfbConstantDepth = depth;
}

// Rows run top first (the upper-left origin); writes go straight into the
// buffer, never through the pixel pipeline.
bool grLfbLock(uint32_t type, uint32_t buffer, uint32_t writeMode, uint32_t origin, bool pixelPipeline,
               GrLfbInfo* info) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grLfbLock", {double(type), double(buffer), double(writeMode), double(origin), double(pixelPipeline)});
    Window& w = s.window;
    // The checks before `held` is set can fail without side effects, so a refused lock needs no
    // unlock. The bound on `buffer` also keeps the index into the lock table in range.
    if (info == nullptr || info->size != kGrLfbInfoSize || !w.open || buffer > GR_BUFFER_AUXBUFFER) return false;
    if (buffer == GR_BUFFER_AUXBUFFER && w.auxBuffers == 0) return false;
    if (origin != GR_ORIGIN_UPPER_LEFT || pixelPipeline) return false;
    const bool write = (type & GR_LFB_WRITE_ONLY) != 0;
    if (write && writeMode != GR_LFBWRITEMODE_565 && writeMode != GR_LFBWRITEMODE_ANY) return false;
    if (fault(write ? "glide-lfb-write-lock" : "glide-lfb-read-lock")) return false;
    // Read and write locks are separate, so a buffer can be held once for each at the same time,
    // but a second lock of the same kind is refused until the first is released.
    bool& held = w.locked[write ? 1 : 0][buffer];
    if (held) return false;
    held = true;
    // The caller is about to get a plain pointer, so the frame's pixels must be in memory first.
    // This holds for a write lock too, as the caller may change only some of them.
    if (buffer == GR_BUFFER_BACKBUFFER) rasterToMemory(w);
    info->lfbPtr = w.rowOf(buffer, 0, !write);
    info->strideInBytes = !write && fault("glide-lfb-read-stride") ? w.stride * 2 : w.stride;
    info->writeMode = GR_LFBWRITEMODE_565;
    info->origin = GR_ORIGIN_UPPER_LEFT;
    return true;
}

// Copies a rectangle of 16-bit pixels out of a buffer through the read aperture. A rectangle
// reaching outside the window is refused, not cut, and an empty one succeeds before the
// destination is looked at.
bool grLfbReadRegion(uint32_t sourceBuffer, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                     uint32_t destinationStride, void* destination) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grLfbReadRegion",
         {double(sourceBuffer), double(x), double(y), double(width), double(height), double(destinationStride)});
    Window& w = s.window;
    if (!w.open || fault("glide-read-region") || sourceBuffer > GR_BUFFER_AUXBUFFER) return false;
    if (sourceBuffer == GR_BUFFER_BACKBUFFER) rasterToMemory(w);
    if (sourceBuffer == GR_BUFFER_AUXBUFFER && w.auxBuffers == 0) return false;
    // Summed in 64 bits: x = 0xffffffff with width 2 would wrap to 1 in 32 bits and pass the test.
    if (uint64_t{x} + width > static_cast<uint64_t>(w.width) || uint64_t{y} + height > static_cast<uint64_t>(w.height))
        return false;
    if (width == 0 || height == 0) return true;
    if (destination == nullptr || destinationStride < width * 2) return false;
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t row = 0; row < height; ++row) {
        const uint16_t* from = w.rowOf(sourceBuffer, static_cast<int32_t>(y + row), true) + x;
        std::memcpy(out + size_t{destinationStride} * row, from, size_t{width} * 2);
    }
    return true;
}

bool grLfbUnlock(uint32_t type, uint32_t buffer) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grLfbUnlock", {double(type), double(buffer)});
    Window& w = s.window;
    if (!w.open || buffer > GR_BUFFER_AUXBUFFER) return false;
    bool& held = w.locked[(type & GR_LFB_WRITE_ONLY) != 0 ? 1 : 0][buffer];
    if (!held) return false;
    held = false;
    // What the caller wrote through the pointer is known only to memory, so the next draw has to
    // upload it. A read lock leaves the frame valid.
    if ((type & GR_LFB_WRITE_ONLY) != 0 && buffer == GR_BUFFER_BACKBUFFER) w.memoryNewer = true;
    return true;
}

bool grLfbWriteRegion(uint32_t destinationBuffer, uint32_t x, uint32_t y, uint32_t sourceFormat, uint32_t width,
                      uint32_t height, bool pixelPipeline, int32_t sourceStride, const void* source) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grLfbWriteRegion", {double(destinationBuffer), double(x), double(y), double(sourceFormat),
                                 double(width), double(height), double(pixelPipeline), double(sourceStride)});
    Window& w = s.window;
    if (!w.open || pixelPipeline || destinationBuffer > GR_BUFFER_AUXBUFFER) return false;
    const bool depth = destinationBuffer == GR_BUFFER_AUXBUFFER;
    // No conversion is done here: the colour buffers take only 565 pixels and the depth buffer
    // only 16-bit depth, and the latter only when the window has one.
    if (depth ? (sourceFormat != GR_LFB_SRC_FMT_ZA16 || w.auxBuffers == 0) : sourceFormat != GR_LFB_SRC_FMT_565)
        return false;
    if (uint64_t{x} + width > static_cast<uint64_t>(w.width) || uint64_t{y} + height > static_cast<uint64_t>(w.height))
        return false;
    if (width == 0 || height == 0) return true;
    // The stride is signed, and the comparison in 64 bits refuses a negative one along with one
    // too short for a row.
    if (source == nullptr || sourceStride < static_cast<int64_t>(width) * 2) return false;
    const auto* in = static_cast<const uint8_t*>(source);
    if (destinationBuffer == GR_BUFFER_BACKBUFFER) {
        // The frame's pixels are fetched first because the region may cover only part of the
        // buffer. Once memory is marked newer the whole buffer is uploaded, and what was drawn
        // around the region would be lost without this step.
        rasterToMemory(w);
        w.memoryNewer = true;
    }
    for (uint32_t row = 0; row < height; ++row) {
        uint16_t* to = w.rowOf(destinationBuffer, static_cast<int32_t>(y + row), false) + x;
        std::memcpy(to, in + static_cast<size_t>(sourceStride) * row, size_t{width} * 2);
    }
    return true;
}

void grLoadGammaTable(uint32_t entries, const uint32_t* red, const uint32_t* green, const uint32_t* blue) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grLoadGammaTable", {double(entries)});
    if (red == nullptr || green == nullptr || blue == nullptr) return;
    GlideRenderState& r = s.render;
    // The tables hold 32 entries a colour; a longer list is cut and the count kept says how many
    // are valid.
    r.gammaEntries = std::min<uint32_t>(entries, 32);
    std::copy_n(red, r.gammaEntries, r.gammaTable[0]);
    std::copy_n(green, r.gammaEntries, r.gammaTable[1]);
    std::copy_n(blue, r.gammaEntries, r.gammaTable[2]);
}

// Meant to be called twice: with a null output it gives the bytes needed, and with an array of
// that size it fills it. GR_QUERY_ANY matches all modes; for the buffer counts it is answered with
// 2 colour buffers and 1 auxiliary one.
int32_t grQueryResolutions(const GrResolution* resolutionTemplate, GrResolution* output) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grQueryResolutions");
    const GlideBoardConfig* board = selectedBoard(s);
    if (resolutionTemplate == nullptr || board == nullptr) return 0;
    const GrResolution& t = *resolutionTemplate;
    const bool colourOk = t.numColorBuffers == static_cast<int32_t>(GR_QUERY_ANY) || t.numColorBuffers == 2 ||
                          t.numColorBuffers == 3;
    const bool auxOk = t.numAuxBuffers == static_cast<int32_t>(GR_QUERY_ANY) || t.numAuxBuffers == 0 ||
                       t.numAuxBuffers == 1;
    if (!colourOk || !auxOk) return 0;
    int32_t count = 0;
    for (const GrResolution& mode : board->modes) {
        if (t.resolution != GR_QUERY_ANY && t.resolution != mode.resolution) continue;
        if (t.refresh != GR_QUERY_ANY && t.refresh != mode.refresh) continue;
        if (output != nullptr) {
            output[count] = {mode.resolution, mode.refresh,
                             t.numColorBuffers == static_cast<int32_t>(GR_QUERY_ANY) ? 2 : t.numColorBuffers,
                             t.numAuxBuffers == static_cast<int32_t>(GR_QUERY_ANY) ? 1 : t.numAuxBuffers};
        }
        ++count;
    }
    return count * static_cast<int32_t>(sizeof(GrResolution));
}

void grRenderBuffer(uint32_t buffer) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grRenderBuffer", {double(buffer)});
    // Only the front and back buffers can be drawn into; another code leaves the earlier choice in
    // place.
    if (buffer == GR_BUFFER_FRONTBUFFER || buffer == GR_BUFFER_BACKBUFFER) s.render.renderBuffer = buffer;
}

bool grReset(uint32_t what) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grReset", {double(what)});
    // Only the vertex layout can be reset. Setting the count to 0 is enough, since the entries
    // beyond it are not read.
    if (what != GR_VERTEX_PARAMETER) return false;
    s.render.vertexParams = 0;
    return true;
}

bool grSelectContext(GrContext context) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grSelectContext", {double(context)});
    return s.window.open && context == s.window.context;
}

void grSstOrigin(uint32_t origin) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grSstOrigin", {double(origin)});
    s.render.origin = origin;
}

void grSstSelect(int32_t board) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grSstSelect", {double(board)});
    // Kept unchecked; selectedBoard tests it at each use, so a bad number makes later calls answer
    // as if there were no board.
    s.selected = board;
}

bool grSstWinClose(GrContext context) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grSstWinClose", {double(context)});
    if (!s.window.open || context != s.window.context) return false;
    closeWindow(s);
    return true;
}

// Opens the one window and returns its context, or 0. Checks come first and the mapping after
// them, so a failure leaves the earlier state untouched. An open window is not replaced; it must
// be closed before.
GrContext grSstWinOpen(WindowHandle window, uint32_t resolution, uint32_t refresh, uint32_t colourFormat,
                       uint32_t origin, int32_t colourBuffers, int32_t auxBuffers) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grSstWinOpen", {double(window), double(resolution), double(refresh), double(colourFormat),
                             double(origin), double(colourBuffers), double(auxBuffers)});
    const GlideBoardConfig* board = selectedBoard(s);
    if (!s.initialised || board == nullptr || s.window.open || fault("glide-win-open")) return 0;
    // Two or three colour buffers are needed, as the ring in colourIndex divides by this number
    // and the back buffer must differ from the front.
    if (colourFormat > 3 || origin > GR_ORIGIN_LOWER_LEFT || colourBuffers < 2 || colourBuffers > 3 ||
        auxBuffers < 0 || auxBuffers > 1) {
        return 0;
    }
    // The resolution and the refresh rate must be offered together as one mode; each occurring in
    // some other mode is not enough.
    const bool offered = std::any_of(board->modes.begin(), board->modes.end(), [&](const GrResolution& m) {
        return m.resolution == resolution && m.refresh == refresh;
    });
    int32_t width = 0, height = 0;
    if (!offered || !glideResolutionSize(resolution, width, height)) return 0;
    Window w;
    w.board = s.selected;
    w.resolution = resolution;
    w.refresh = refresh;
    w.colourFormat = colourFormat;
    w.origin = origin;
    w.colourBuffers = colourBuffers;
    w.auxBuffers = auxBuffers;
    w.width = width;
    w.height = height;
    w.stride = width <= 1024 ? kGlideStride : 2 * kGlideStride;
    if (!w.colour.map(w.bufferBytes() * static_cast<size_t>(colourBuffers))) return 0;
    // Allocated with the colour stride even when no auxiliary buffer was asked for; `auxBuffers`
    // is what decides whether depth may be used.
    w.depth.assign(size_t{w.stride / 2} * static_cast<size_t>(height), 0);
    // 0 means failure to the caller, so the counter steps over it when it wraps.
    w.context = ++s.lastContext == 0 ? ++s.lastContext : s.lastContext;
    w.open = true;
    // From here the State owns the mappings. The local Window still holds the same pointers, which
    // does no harm because nothing unmaps them when it goes out of scope.
    s.window = std::move(w);
    s.textureMemory.assign(std::min(board->textureUnits, kGlideMaxTmus), std::vector<uint8_t>(board->textureMemory));
    // Settings made before the window was opened are dropped. The clip rectangle must be set to
    // the window here, as it is used by clears and draws without a default of its own.
    s.render = kFreshRenderState;
    s.render.clip[2] = static_cast<uint32_t>(width);
    s.render.clip[3] = static_cast<uint32_t>(height);
    s.render.viewport[2] = width;
    s.render.viewport[3] = height;
    s.render.origin = origin;
    // Whether this window draws with GL is settled once, here. Without a frame the window is still
    // open and usable through clears, locks and region copies.
    s.window.raster = glAvailable() && glRasterOpen(frame(), width, height);
    trace("glide-open:" + std::to_string(width) + "x" + std::to_string(height) + (s.window.raster ? ":gl" : ""));
    return s.window.context;
}

uint32_t grTexCalcMemRequired(int32_t smallLod, int32_t largeLod, int32_t aspect, uint32_t format) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexCalcMemRequired", {double(smallLod), double(largeLod), double(aspect), double(format)});
    const GrTexInfo info{smallLod, largeLod, aspect, format, nullptr};
    return validTexture(&info) ? textureBytes(GR_MIPMAPLEVELMASK_BOTH, info) : 0;
}

void grTexClampMode(uint32_t tmu, uint32_t sMode, uint32_t tMode) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexClampMode", {double(tmu), double(sMode), double(tMode)});
    // The bound is the size of the array in the render state, not the number of units on the
    // board, so settings for a unit the board lacks are stored and have no effect.
    if (tmu >= kGlideMaxTmus) return;
    s.render.tmu[tmu].clampS = sMode;
    s.render.tmu[tmu].clampT = tMode;
}

void grTexCombine(uint32_t tmu, uint32_t rgbFunction, uint32_t rgbFactor, uint32_t alphaFunction,
                  uint32_t alphaFactor, bool rgbInvert, bool alphaInvert) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexCombine", {double(tmu), double(rgbFunction), double(rgbFactor), double(alphaFunction),
                             double(alphaFactor), double(rgbInvert), double(alphaInvert)});
    if (tmu >= kGlideMaxTmus) return;
    GlideTmuState& t = s.render.tmu[tmu];
    t.rgbFunction = rgbFunction;
    t.rgbFactor = rgbFactor;
    t.alphaFunction = alphaFunction;
    t.alphaFactor = alphaFactor;
    t.rgbInvert = rgbInvert;
    t.alphaInvert = alphaInvert;
}

void grTexDetailControl(uint32_t tmu, int32_t lodBias, uint8_t detailScale, float detailMax) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexDetailControl", {double(tmu), double(lodBias), double(detailScale), detailMax});
    if (tmu >= kGlideMaxTmus) return;
    s.render.tmu[tmu].detailLodBias = lodBias;
    s.render.tmu[tmu].detailScale = detailScale;
    s.render.tmu[tmu].detailMax = detailMax;
}

void grTexDownloadMipMap(uint32_t tmu, uint32_t startAddress, uint32_t evenOdd, const GrTexInfo* info) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexDownloadMipMap", {double(tmu), double(startAddress), double(evenOdd)});
    if (!validTexture(info) || info->data == nullptr) {
        reportError(lock, s, "grTexDownloadMipMap: bad texture");
        return;
    }
    // The levels lie largest first in the data; the ones of the other
    // parity are skipped on the way, and the chosen ones lie back to back
    // in texture memory.
    const auto* data = static_cast<const uint8_t*>(info->data);
    uint64_t address = startAddress;
    const uint32_t total = textureBytes(evenOdd, *info);
    // Tested for the whole chain before the first level is written, so a texture that does not fit
    // leaves memory unchanged. The total is rounded up to 8 bytes, so the rounded end must fit
    // too.
    if (tmu >= s.textureMemory.size() || address + total > s.textureMemory[tmu].size()) {
        reportError(lock, s, "grTexDownloadMipMap: outside texture memory");
        return;
    }
    for (int32_t lod = info->largeLodLog2; lod >= info->smallLodLog2; --lod) {
        const uint32_t bytes = levelBytes(lod, info->aspectRatioLog2, info->format);
        if (levelSelected(lod, evenOdd)) {
            textureWrite(s, tmu, address, data, bytes);
            address += bytes;
        }
        // The data pointer moves on for each level and the address only for those written. With
        // the odd mask and an 8-bit square chain of lods 2 to 0, only lod 1 is copied: from byte
        // 16 of the data to the start address itself.
        data += bytes;
    }
}

namespace {

// The offset of one level inside a texture stored from its largest level.
uint64_t levelOffset(int32_t thisLod, int32_t largeLod, int32_t aspect, uint32_t format, uint32_t evenOdd) {
    uint64_t offset = 0;
    for (int32_t lod = largeLod; lod > thisLod; --lod) {
        if (levelSelected(lod, evenOdd)) offset += levelBytes(lod, aspect, format);
    }
    return offset;
}

// Writes rows firstRow to lastRow, both included, of one level. `data` points at the first row
// sent and not at row 0 of the level. Failures go to the error callback, which runs without the
// lock, and the function returns right after.
bool downloadLevel(Lock& lock, State& s, uint32_t tmu, uint32_t startAddress, int32_t thisLod, int32_t largeLod,
                   int32_t aspect, uint32_t format, uint32_t evenOdd, const void* data, int32_t firstRow,
                   int32_t lastRow) {
    if (!validLod(thisLod) || !validLod(largeLod) || thisLod > largeLod || !validAspect(aspect) || data == nullptr ||
        !levelSelected(thisLod, evenOdd)) {
        reportError(lock, s, "grTexDownloadMipMapLevel: bad level");
        return false;
    }
    const uint32_t bytes = levelBytes(thisLod, aspect, format);
    const uint32_t side = 1u << thisLod;
    const uint32_t width = aspect >= 0 ? side : std::max(1u, side >> -aspect);
    // Lod 5 with aspect 1 in a 16-bit format is 32 wide and 1024 bytes, so it has 16 rows of 64
    // bytes. Rows 4 to 7 then start 4 * 64 = 256 bytes into the level and take 256 bytes.
    const uint32_t rows = bytes / (width * texelBytes(format));
    if (firstRow < 0 || lastRow < firstRow || static_cast<uint32_t>(lastRow) >= rows) {
        reportError(lock, s, "grTexDownloadMipMapLevel: bad rows");
        return false;
    }
    const uint32_t rowBytes = width * texelBytes(format);
    const uint64_t address = uint64_t{startAddress} + levelOffset(thisLod, largeLod, aspect, format, evenOdd) +
                             uint64_t{rowBytes} * static_cast<uint32_t>(firstRow);
    const uint64_t length = uint64_t{rowBytes} * static_cast<uint32_t>(lastRow - firstRow + 1);
    if (!textureWrite(s, tmu, address, static_cast<const uint8_t*>(data), length)) {
        reportError(lock, s, "grTexDownloadMipMapLevel: outside texture memory");
        return false;
    }
    return true;
}

}  // namespace

void grTexDownloadMipMapLevel(uint32_t tmu, uint32_t startAddress, int32_t thisLod, int32_t largeLod,
                              int32_t aspect, uint32_t format, uint32_t evenOdd, const void* data) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexDownloadMipMapLevel", {double(tmu), double(startAddress), double(thisLod), double(largeLod),
                                         double(aspect), double(format), double(evenOdd)});
    // downloadLevel checks these as well, but the row count is worked out by shifts before it is
    // called, and those need a valid lod and aspect.
    if (!validLod(thisLod) || !validAspect(aspect)) {
        reportError(lock, s, "grTexDownloadMipMapLevel: bad level");
        return;
    }
    const uint32_t side = 1u << thisLod;
    const uint32_t shift = static_cast<uint32_t>(aspect < 0 ? -aspect : aspect);
    const uint32_t rows = aspect >= 0 ? std::max(1u, side >> shift) : side;
    downloadLevel(lock, s, tmu, startAddress, thisLod, largeLod, aspect, format, evenOdd, data, 0,
                  static_cast<int32_t>(rows) - 1);
}

bool grTexDownloadMipMapLevelPartial(uint32_t tmu, uint32_t startAddress, int32_t thisLod, int32_t largeLod,
                                     int32_t aspect, uint32_t format, uint32_t evenOdd, const void* data,
                                     int32_t firstRow, int32_t lastRow) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexDownloadMipMapLevelPartial",
         {double(tmu), double(startAddress), double(thisLod), double(largeLod), double(aspect), double(format),
          double(evenOdd), double(firstRow), double(lastRow)});
    return downloadLevel(lock, s, tmu, startAddress, thisLod, largeLod, aspect, format, evenOdd, data, firstRow,
                         lastRow);
}

void grTexDownloadTable(uint32_t type, const void* data) {
    // No lock is taken here: the mutex is not recursive and the partial call takes it. Tests
    // therefore see this call recorded under the partial one's name.
    grTexDownloadTablePartial(type, data, 0, kPaletteEntries - 1);
}

void grTexDownloadTablePartial(uint32_t type, const void* data, int32_t first, int32_t last) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexDownloadTablePartial", {double(type), double(first), double(last)});
    if (data == nullptr) return;
    if (type < 2) {  // the two NCC tables, always whole
        std::memcpy(s.ncc[type], data, kNccTableBytes);
        return;
    }
    if (first < 0 || last < first || last >= static_cast<int32_t>(kPaletteEntries)) return;
    // `data` is a whole table, indexed like the palette, so source and target both start at
    // `first`. A range outside the 256 entries is ignored and not cut.
    std::memcpy(s.palette + first, static_cast<const uint32_t*>(data) + first,
                sizeof(uint32_t) * static_cast<size_t>(last - first + 1));
}

void grTexFilterMode(uint32_t tmu, uint32_t minFilter, uint32_t magFilter) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexFilterMode", {double(tmu), double(minFilter), double(magFilter)});
    if (tmu >= kGlideMaxTmus) return;
    s.render.tmu[tmu].minFilter = minFilter;
    s.render.tmu[tmu].magFilter = magFilter;
}

void grTexLodBiasValue(uint32_t tmu, float bias) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexLodBiasValue", {double(tmu), bias});
    if (tmu < kGlideMaxTmus) s.render.tmu[tmu].lodBias = bias;
}

// One past the last byte of the unit's texture memory.
uint32_t grTexMaxAddress(uint32_t tmu) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexMaxAddress", {double(tmu)});
    const GlideBoardConfig* board = selectedBoard(s);
    return board != nullptr && tmu < std::min(board->textureUnits, kGlideMaxTmus) ? board->textureMemory : 0;
}

uint32_t grTexMinAddress(uint32_t tmu) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexMinAddress", {double(tmu)});
    return 0;
}

void grTexMipMapMode(uint32_t tmu, uint32_t mode, bool lodBlend) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexMipMapMode", {double(tmu), double(mode), double(lodBlend)});
    if (tmu >= kGlideMaxTmus) return;
    s.render.tmu[tmu].mipMapMode = mode;
    s.render.tmu[tmu].lodBlend = lodBlend;
}

void grTexMultibase(uint32_t tmu, bool enable) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexMultibase", {double(tmu), double(enable)});
    if (tmu < kGlideMaxTmus) s.render.tmu[tmu].multibase = enable;
}

void grTexMultibaseAddress(uint32_t tmu, uint32_t range, uint32_t startAddress, uint32_t evenOdd,
                           const GrTexInfo* info) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexMultibaseAddress", {double(tmu), double(range), double(startAddress), double(evenOdd)});
    if (tmu >= kGlideMaxTmus || range > 3 || !validTexture(info)) return;
    s.render.tmu[tmu].multibaseAddress[range] = startAddress;
}

void grTexNCCTable(uint32_t table) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexNCCTable", {double(table)});
    s.render.nccTable = table;
}

// Only notes where the texture lies; the bytes are looked up again at each draw. A program can
// therefore set the source first and download the texels afterwards, as long as both come before
// the draw.
void grTexSource(uint32_t tmu, uint32_t startAddress, uint32_t evenOdd, const GrTexInfo* info) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexSource", {double(tmu), double(startAddress), double(evenOdd)});
    if (tmu >= kGlideMaxTmus || info == nullptr) return;
    GlideTmuState& t = s.render.tmu[tmu];
    t.sourceAddress = startAddress;
    t.sourceEvenOdd = evenOdd;
    t.sourceSmallLod = info->smallLodLog2;
    t.sourceLargeLod = info->largeLodLog2;
    t.sourceAspect = info->aspectRatioLog2;
    t.sourceFormat = info->format;
    t.sourceSet = true;
}

uint32_t grTexTextureMemRequired(uint32_t evenOdd, const GrTexInfo* info) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grTexTextureMemRequired", {double(evenOdd)});
    return validTexture(info) ? textureBytes(evenOdd, *info) : 0;
}

// Keeps the list of enabled parameters without gaps or duplicates. Enabling one that is present
// only changes its offset, disabling closes the gap by moving the later entries down, and a new
// one is dropped when the list is full.
void grVertexLayout(uint32_t param, int32_t offset, uint32_t mode) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grVertexLayout", {double(param), double(offset), double(mode)});
    GlideRenderState& r = s.render;
    GlideVertexParam* end = r.vertexLayout + r.vertexParams;
    GlideVertexParam* found =
        std::find_if(r.vertexLayout, end, [&](const GlideVertexParam& p) { return p.param == param; });
    if (mode == GR_PARAM_DISABLE) {
        if (found != end) {
            std::copy(found + 1, end, found);
            --r.vertexParams;
        }
        return;
    }
    if (found != end) {
        found->offset = offset;
    } else if (r.vertexParams < kGlideMaxVertexParams) {
        r.vertexLayout[r.vertexParams++] = {param, offset};
    }
}

void grViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "grViewport", {double(x), double(y), double(width), double(height)});
    const int32_t viewport[4] = {x, y, width, height};
    std::copy(std::begin(viewport), std::end(viewport), s.render.viewport);
}

// Reads the file's header and palette without giving the texels away. The lock is held only for
// the note, in its own block, so other threads are not held up while the file is read.
bool gu3dfGetInfo(const char* fileName, Gu3dfInfo* info) {
    {
        State& s = state();
        Lock lock(s.mutex);
        note(s, "gu3dfGetInfo");
    }
    if (info == nullptr) return false;
    const std::optional<TextureFile> file = readTextureFile(fileName);
    if (!file) return false;
    // The caller's data pointer is saved over the assignment, which would replace it with the null
    // one from the file's info. A program can then allocate memRequired bytes, set `data` and pass
    // the same struct to gu3dfLoad.
    void* data = info->data;
    *info = file->info;
    info->data = data;
    return true;
}

bool gu3dfLoad(const char* fileName, Gu3dfInfo* info) {
    {
        State& s = state();
        Lock lock(s.mutex);
        note(s, "gu3dfLoad");
    }
    // `data` must already point at memory for the texels; the copy below writes at most
    // memRequired bytes to it.
    if (info == nullptr || info->data == nullptr) return false;
    const std::optional<TextureFile> file = readTextureFile(fileName);
    if (!file) return false;
    void* data = info->data;
    *info = file->info;
    info->data = data;
    // 16-bit texels are stored big-endian.
    auto* out = static_cast<uint8_t*>(data);
    const uint8_t* in = file->bytes.data() + file->dataStart;
    const size_t texels = file->bytes.size() - file->dataStart;
    const bool wide = texelBytes(info->format) == 2;
    // Whole texels only, so the byte swap never reaches past the file.
    const size_t bytes = std::min<size_t>(texels, info->memRequired) & ~size_t{wide ? 1u : 0u};
    // i ^ 1 swaps the two bytes of each pair: out[0] takes in[1] and out[1] takes in[0]. For an
    // odd count the last index would reach one byte too far, which is why the count is made even
    // for wide texels.
    for (size_t i = 0; i < bytes; ++i) out[i] = wide ? in[i ^ 1] : in[i];
    return true;
}

// Each group of four entries doubles the distance, with uneven steps between. Index 0 gives 8 / 8
// = 1, index 1 gives 8 / 7, index 4 gives 16 / 8 = 2 and index 63 gives 262144 / 5 = 52428.8.
// Other indices are clamped to the ends.
float guFogTableIndexToW(int32_t index) {
    const int32_t i = std::clamp(index, 0, 63);
    return static_cast<float>(std::ldexp(1.0, 3 + (i >> 2)) / (8 - (i & 3)));
}

// Fog grows with distance as 1 - e^(-density * w). With density 0.5 the first entry, where w is 1,
// is 0.393 and is stored as 100.
void guFogGenerateExp(uint8_t* table, float density) {
    fogFill(table, [&](double w) { return 1.0 - std::exp(-density * w); });
}

// The exponent is squared, so fog stays thin close by and thickens faster further off. With
// density 0.5, entry 4 has w = 2 and gives 1 - e^-1 = 0.632, stored as 161.
void guFogGenerateExp2(uint8_t* table, float density) {
    fogFill(table, [&](double w) { return 1.0 - std::exp(-(density * w) * (density * w)); });
}

void guFogGenerateLinear(uint8_t* table, float nearW, float farW) {
    // From near 1 to far 5, entry 4 with w = 2 gives 0.25 and is stored as 64. When far is not
    // beyond near the ramp would divide by zero or run backwards, so it becomes a step at farW.
    fogFill(table, [&](double w) { return farW > nearW ? (w - nearW) / (farW - nearW) : (w >= farW ? 1.0 : 0.0); });
}

void guGammaCorrectionRGB(float red, float green, float blue) {
    State& s = state();
    Lock lock(s.mutex);
    note(s, "guGammaCorrectionRGB", {red, green, blue});
    s.render.gamma[0] = red;
    s.render.gamma[1] = green;
    s.render.gamma[2] = blue;
}

void registerGlideExports() {
    static const LibraryExport exports[] = {
        GLIDE_EXPORT(grAADrawTriangle, 24),
        GLIDE_EXPORT(grAlphaBlendFunction, 16),
        GLIDE_EXPORT(grAlphaCombine, 20),
        GLIDE_EXPORT(grAlphaControlsITRGBLighting, 4),
        GLIDE_EXPORT(grAlphaTestFunction, 4),
        GLIDE_EXPORT(grAlphaTestReferenceValue, 4),
        GLIDE_EXPORT(grBufferClear, 12),
        GLIDE_EXPORT(grBufferSwap, 4),
        GLIDE_EXPORT(grChromakeyMode, 4),
        GLIDE_EXPORT(grChromakeyValue, 4),
        GLIDE_EXPORT(grClipWindow, 16),
        GLIDE_EXPORT(grColorCombine, 20),
        GLIDE_EXPORT(grColorMask, 8),
        GLIDE_EXPORT(grConstantColorValue, 4),
        GLIDE_EXPORT(grCoordinateSpace, 4),
        GLIDE_EXPORT(grCullMode, 4),
        GLIDE_EXPORT(grDepthBiasLevel, 4),
        GLIDE_EXPORT(grDepthBufferFunction, 4),
        GLIDE_EXPORT(grDepthBufferMode, 4),
        GLIDE_EXPORT(grDepthMask, 4),
        GLIDE_EXPORT(grDepthRange, 8),
        GLIDE_EXPORT(grDisable, 4),
        GLIDE_EXPORT(grDisableAllEffects, 0),
        GLIDE_EXPORT(grDitherMode, 4),
        GLIDE_EXPORT(grDrawLine, 8),
        GLIDE_EXPORT(grDrawPoint, 4),
        GLIDE_EXPORT(grDrawTriangle, 12),
        GLIDE_EXPORT(grDrawVertexArray, 12),
        GLIDE_EXPORT(grDrawVertexArrayContiguous, 16),
        GLIDE_EXPORT(grEnable, 4),
        GLIDE_EXPORT(grErrorSetCallback, 4),
        GLIDE_EXPORT(grFinish, 0),
        GLIDE_EXPORT(grFlush, 0),
        GLIDE_EXPORT(grFogColorValue, 4),
        GLIDE_EXPORT(grFogMode, 4),
        GLIDE_EXPORT(grFogTable, 4),
        GLIDE_EXPORT(grGet, 12),
        GLIDE_EXPORT(grGetProcAddress, 4),
        GLIDE_EXPORT(grGetString, 4),
        GLIDE_EXPORT(grGlideGetState, 4),
        GLIDE_EXPORT(grGlideGetVertexLayout, 4),
        GLIDE_EXPORT(grGlideInit, 0),
        GLIDE_EXPORT(grGlideSetState, 4),
        GLIDE_EXPORT(grGlideSetVertexLayout, 4),
        GLIDE_EXPORT(grGlideShutdown, 0),
        GLIDE_EXPORT(grLfbConstantAlpha, 4),
        GLIDE_EXPORT(grLfbConstantDepth, 4),
        GLIDE_EXPORT(grLfbLock, 24),
        GLIDE_EXPORT(grLfbReadRegion, 28),
        GLIDE_EXPORT(grLfbUnlock, 8),
        GLIDE_EXPORT(grLfbWriteRegion, 36),
        GLIDE_EXPORT(grLoadGammaTable, 16),
        GLIDE_EXPORT(grQueryResolutions, 8),
        GLIDE_EXPORT(grRenderBuffer, 4),
        GLIDE_EXPORT(grReset, 4),
        GLIDE_EXPORT(grSelectContext, 4),
        GLIDE_EXPORT(grSstOrigin, 4),
        GLIDE_EXPORT(grSstSelect, 4),
        GLIDE_EXPORT(grSstWinClose, 4),
        GLIDE_EXPORT(grSstWinOpen, 28),
        GLIDE_EXPORT(grTexCalcMemRequired, 16),
        GLIDE_EXPORT(grTexClampMode, 12),
        GLIDE_EXPORT(grTexCombine, 28),
        GLIDE_EXPORT(grTexDetailControl, 16),
        GLIDE_EXPORT(grTexDownloadMipMap, 16),
        GLIDE_EXPORT(grTexDownloadMipMapLevel, 32),
        GLIDE_EXPORT(grTexDownloadMipMapLevelPartial, 40),
        GLIDE_EXPORT(grTexDownloadTable, 8),
        GLIDE_EXPORT(grTexDownloadTablePartial, 16),
        GLIDE_EXPORT(grTexFilterMode, 12),
        GLIDE_EXPORT(grTexLodBiasValue, 8),
        GLIDE_EXPORT(grTexMaxAddress, 4),
        GLIDE_EXPORT(grTexMinAddress, 4),
        GLIDE_EXPORT(grTexMipMapMode, 12),
        GLIDE_EXPORT(grTexMultibase, 8),
        GLIDE_EXPORT(grTexMultibaseAddress, 20),
        GLIDE_EXPORT(grTexNCCTable, 4),
        GLIDE_EXPORT(grTexSource, 16),
        GLIDE_EXPORT(grTexTextureMemRequired, 8),
        GLIDE_EXPORT(grVertexLayout, 12),
        GLIDE_EXPORT(grViewport, 16),
        GLIDE_EXPORT(gu3dfGetInfo, 8),
        GLIDE_EXPORT(gu3dfLoad, 8),
        GLIDE_EXPORT(guFogGenerateExp, 8),
        GLIDE_EXPORT(guFogGenerateExp2, 8),
        GLIDE_EXPORT(guFogGenerateLinear, 12),
        GLIDE_EXPORT(guFogTableIndexToW, 4),
        GLIDE_EXPORT(guGammaCorrectionRGB, 12),
    };
    // Catches an export lost or added by mistake when the list is edited; the number must be
    // changed together with it.
    static_assert(std::size(exports) == 88);
    registerLibraryExports("GLIDE3X", exports);
}

// ---- Tests' view of the boards ----

GlideBoardConfig glideDefaultBoard() {
    GlideBoardConfig board;
    for (uint32_t resolution : {GR_RESOLUTION_640x480, GR_RESOLUTION_800x600, GR_RESOLUTION_1024x768}) {
        for (uint32_t refresh : {GR_REFRESH_60Hz, GR_REFRESH_72Hz, GR_REFRESH_85Hz}) {
            board.modes.push_back({resolution, refresh, 2, 1});
        }
    }
    return board;
}

GlideBoardConfig glideGlBoard() {
    GlideBoardConfig board;
    board.hardware = "OpenGL board";
    board.textureMemory = 4u << 20;
    const ScreenSize desktop = screenSize();
    for (uint32_t resolution : {GR_RESOLUTION_640x480, GR_RESOLUTION_800x600, GR_RESOLUTION_960x720,
                                GR_RESOLUTION_1024x768, GR_RESOLUTION_1280x1024, GR_RESOLUTION_1600x1200}) {
        int32_t width = 0, height = 0;
        glideResolutionSize(resolution, width, height);
        // A mode larger than the desktop in either direction is not offered. On a 1280 by 1024
        // screen the list ends with 1280x1024, and 1600x1200 is left out.
        if (width > desktop.width || height > desktop.height) continue;
        for (uint32_t refresh : {GR_REFRESH_60Hz, GR_REFRESH_72Hz, GR_REFRESH_85Hz}) {
            board.modes.push_back({resolution, refresh, 2, 1});
        }
    }
    return board;
}

// Closes the window first, as its texture memory was sized for the old board. The flag keeps
// grGlideInit from putting the GL board in place of the test's list.
void glideSetBoards(const std::vector<GlideBoardConfig>& boards) {
    State& s = state();
    Lock lock(s.mutex);
    if (s.window.open) closeWindow(s);
    s.boards = boards;
    s.boardsSet = true;
}

void glideResetBoards() {
    State& s = state();
    Lock lock(s.mutex);
    if (s.window.open) closeWindow(s);
    s.boards = {glideDefaultBoard()};
    s.boardsSet = false;
    s.initialised = false;
    s.selected = 0;
    s.render = kFreshRenderState;
    s.errorCallback = nullptr;
    s.calls.clear();
    s.primitives.clear();
}

std::vector<GlideCall> glideCalls() {
    State& s = state();
    Lock lock(s.mutex);
    return s.calls;
}

void glideClearCalls() {
    State& s = state();
    Lock lock(s.mutex);
    s.calls.clear();
    s.primitives.clear();
}

GlideWindowInfo glideWindow() {
    State& s = state();
    Lock lock(s.mutex);
    const Window& w = s.window;
    GlideWindowInfo info;
    if (!w.open) return info;
    info.open = true;
    info.board = w.board;
    info.resolution = w.resolution;
    info.refresh = w.refresh;
    info.colourFormat = w.colourFormat;
    info.origin = w.origin;
    info.colourBuffers = w.colourBuffers;
    info.auxBuffers = w.auxBuffers;
    info.width = w.width;
    info.height = w.height;
    info.stride = w.stride;
    info.swaps = w.swaps;
    // Counts the set flags over both kinds of lock and the three buffers, so a test can see a lock
    // that was not released.
    for (const auto& kind : w.locked) info.locks += static_cast<uint32_t>(std::count(kind, kind + 3, true));
    return info;
}

// Returns the visible pixels packed, width by height, without the padding at the end of each row.
// For the back buffer the frame is read back first, so drawn triangles are included.
std::vector<uint16_t> glideBufferPixels(uint32_t buffer) {
    State& s = state();
    Lock lock(s.mutex);
    Window& w = s.window;
    if (!w.open || buffer > GR_BUFFER_AUXBUFFER || (buffer == GR_BUFFER_AUXBUFFER && w.auxBuffers == 0)) return {};
    if (buffer == GR_BUFFER_BACKBUFFER) rasterToMemory(w);
    std::vector<uint16_t> pixels;
    pixels.reserve(static_cast<size_t>(w.width) * static_cast<size_t>(w.height));
    for (int32_t y = 0; y < w.height; ++y) {
        const uint16_t* row = w.rowOf(buffer, y, true);
        pixels.insert(pixels.end(), row, row + w.width);
    }
    return pixels;
}

void glideSetBufferPixels(uint32_t buffer, const std::vector<uint16_t>& pixels) {
    State& s = state();
    Lock lock(s.mutex);
    Window& w = s.window;
    if (!w.open || buffer > GR_BUFFER_AUXBUFFER || (buffer == GR_BUFFER_AUXBUFFER && w.auxBuffers == 0)) return;
    if (buffer == GR_BUFFER_BACKBUFFER) {
        rasterToMemory(w);
        // Marked before the rows are copied, which is harmless because the lock is held until the
        // end; the next draw then uploads the new pixels.
        w.memoryNewer = true;
    }
    const size_t width = static_cast<size_t>(w.width);
    // Only complete rows are taken. On a 640-pixel window a list of 1000 pixels fills row 0 and
    // leaves the others as they were.
    for (int32_t y = 0; y < w.height && (static_cast<size_t>(y) + 1) * width <= pixels.size(); ++y) {
        std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * width), width,
                    w.rowOf(buffer, y, false));
    }
}

GlideRenderState glideRenderState() {
    State& s = state();
    Lock lock(s.mutex);
    return s.render;
}

std::vector<GlidePrimitive> glidePrimitives() {
    State& s = state();
    Lock lock(s.mutex);
    return s.primitives;
}

// Returns a copy of a range of a unit's memory, cut short at its end. An unknown unit or an
// address past the end gives an empty list.
std::vector<uint8_t> glideTextureMemory(uint32_t tmu, uint32_t address, uint32_t bytes) {
    State& s = state();
    Lock lock(s.mutex);
    if (tmu >= s.textureMemory.size()) return {};
    const std::vector<uint8_t>& memory = s.textureMemory[tmu];
    if (address > memory.size()) return {};
    const size_t length = std::min<size_t>(bytes, memory.size() - address);
    return {memory.begin() + address, memory.begin() + static_cast<ptrdiff_t>(address + length)};
}

}  // namespace host
