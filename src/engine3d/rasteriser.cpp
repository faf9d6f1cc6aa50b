#include "engine3d/rasteriser.h"

#include <xmmintrin.h>

#include <algorithm>
#include <utility>

#include "display/colour_table.h"
#include "display/display_state.h"
#include "engine3d/camera.h"
#include "platform/memory.h"
#include "platform/services.h"

constinit RasterState rasterState = {.currentDriver = rasterDrawQueue32};

namespace {

constexpr uint32_t kStampStep = 0x1000000;
constexpr uint32_t kStampAfterClear = 0xFF000000;
constexpr uint32_t kDepthFar = 0xFFFFFFFF;

// Texture images that a render into a picture never shows.
constexpr uint32_t kImageSkippedA = 99;
constexpr uint32_t kImageSkippedB = 113;

// The rectangle cut to the depth buffer, so that no filler reaches past it
// whatever the caller passes (none at all before the buffer exists).
ClipRect clipToDepthBuffer(const ClipRect& clip) {
    const auto width = static_cast<int32_t>(std::min<uint32_t>(rasterState.depthPitch / 4, INT32_MAX));
    const auto rows = static_cast<int32_t>(std::min<uint32_t>(rasterState.depthRows, INT32_MAX));
    if (rasterState.depthBuffer == nullptr) return {0, 0, 0, 0};
    return {std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, width), std::min(clip.bottom, rows)};
}

// Asks for the cache line at the address, which is never read. The
// compiler's own prefetch counts as a step without effect, and a loop of
// nothing else is dropped whole: given as an instruction it must keep, the
// hint is made.
inline void prefetchLine(uintptr_t address) { asm volatile("prefetcht0 (%0)" : : "r"(address)); }

// The lines at the address and the rows - 1 rows below it (rows 1 to 6),
// top down, with no loop to run for the few rows a triangle has.
template <int32_t... Row>
inline void linesDownBy(uintptr_t address, size_t pitch, std::integer_sequence<int32_t, Row...>) {
    (prefetchLine(address + static_cast<size_t>(Row) * pitch), ...);
}
inline void linesDown(uintptr_t address, size_t pitch, int32_t rows) {
    switch (rows) {
        case 1: return linesDownBy(address, pitch, std::make_integer_sequence<int32_t, 1>{});
        case 2: return linesDownBy(address, pitch, std::make_integer_sequence<int32_t, 2>{});
        case 3: return linesDownBy(address, pitch, std::make_integer_sequence<int32_t, 3>{});
        case 4: return linesDownBy(address, pitch, std::make_integer_sequence<int32_t, 4>{});
        case 5: return linesDownBy(address, pitch, std::make_integer_sequence<int32_t, 5>{});
        default: return linesDownBy(address, pitch, std::make_integer_sequence<int32_t, 6>{});
    }
}

bool isEmpty(const ClipRect& clip) { return clip.left >= clip.right || clip.top >= clip.bottom; }

void drawTriangle(TriangleRecord& triangle, const ClipRect& clip, const FillerTable& table) {
    rasterSetupTriangle(triangle);
    const TriFiller filler = table[fillerIndex(triangle.flags)];
    if (filler != nullptr && !isEmpty(clip)) filler(triangle, clip);
    ++cameraState.triangleCounter;
}

// Kept inside the screen as well: after a mode change whose depth buffer
// could not be had, the old buffer may be larger than the new screen.
void drawScreenQueue(TriangleQueue* queue, const ClipRect& clip, const FillerTable& table) {
    ClipRect inside = clipToDepthBuffer(clip);
    if (const Surface* screen = displayState.screen) {
        inside.right = std::min(inside.right, screen->width);
        inside.bottom = std::min(inside.bottom, screen->height);
    }
    // The records come in sort order, scattered over the whole array: a
    // second cursor some nodes ahead of the drawing one asks for each
    // record's two cache lines early. It only reads the links the drawing
    // cursor follows after it. Halfway there, the depth and screen lines
    // under a record's topmost corner are asked for too: the triangles are
    // small and scattered over the screen, and their first rows would
    // otherwise wait on memory.
    constexpr uint32_t kAhead = 8;
    constexpr uint32_t kNear = 4;
    constexpr int32_t kRowsAhead = 6;  // as many as linesDown takes
    uint32_t ahead = queue != nullptr ? queue->cursor : kTriNodeEnd;
    uint32_t fetched = 0;
    uint32_t recent[kAhead];  // records of the last kAhead nodes fetched, or none
    const auto fetch = [&] {
        uint32_t record = UINT32_MAX;
        if (ahead < queue->count) {
            const TriSortNode& node = queue->nodes[ahead];
            if (node.triangle < queue->capacity) {
                const char* bytes = reinterpret_cast<const char*>(&queue->records[node.triangle]);
                _mm_prefetch(bytes, _MM_HINT_T0);
                _mm_prefetch(bytes + sizeof(TriangleRecord) - 1, _MM_HINT_T0);
                record = node.triangle;
            }
            ahead = node.next;
        }
        recent[fetched++ % kAhead] = record;
    };
    const Surface* screen = displayState.screen;
    const auto depthBase = reinterpret_cast<uintptr_t>(rasterState.depthBuffer);
    const size_t depthPitch = rasterState.depthPitch;
    const auto screenBase = screen != nullptr ? reinterpret_cast<uintptr_t>(screen->pixels) : 0;
    const size_t screenPitch =
        screen != nullptr ? size_t{static_cast<uint32_t>(std::max(screen->width, 0))} *
                                static_cast<uint32_t>(std::max(screen->bytesPerPixel, 0))
                          : 0;
    const auto under = [&](uint32_t record) {
        if (record == UINT32_MAX) return;
        const TriangleRecord& t = queue->records[record];
        const TriVertex* top = &t.vertex[0];
        if (t.vertex[1].screenY < top->screenY) top = &t.vertex[1];
        if (t.vertex[2].screenY < top->screenY) top = &t.vertex[2];
        const int32_t x = top->screenX >> 12;
        const int32_t y = top->screenY >> 12;
        if (x < inside.left || x >= inside.right || y < inside.top || y >= inside.bottom) return;
        // The rows down to the lowest corner (a few at most: the terrain's
        // triangles are small), each at the top corner's column.
        const int32_t lowest = std::max({t.vertex[0].screenY, t.vertex[1].screenY, t.vertex[2].screenY}) >> 12;
        const int32_t rows = std::clamp(std::min(lowest, inside.bottom - 1) - y + 1, 1, kRowsAhead);
        // (Hints only: addresses, never read by this routine.)
        const uintptr_t depth =
            depthBase + size_t{static_cast<uint32_t>(y)} * depthPitch + size_t{static_cast<uint32_t>(x)} * 4;
        linesDown(depth, depthPitch, rows);
        if (screenBase != 0) {
            linesDown(screenBase + size_t{static_cast<uint32_t>(y)} * screenPitch +
                          size_t{static_cast<uint32_t>(x)} * static_cast<uint32_t>(screen->bytesPerPixel),
                      screenPitch, rows);
        }
    };
    if (queue != nullptr) {
        for (uint32_t i = 0; i < kAhead; ++i) fetch();
    }
    static uint32_t queuesDrawn = 0;
    queuesDrawn = queuesDrawn == UINT32_MAX ? 1 : queuesDrawn + 1;
    rasterState.queueDraw = queuesDrawn;
    uint32_t drawn = 0;
    for (TriangleRecord* t = triQueueFirst(queue); t != nullptr; t = triQueueNext(queue)) {
        fetch();
        under(recent[(drawn + kNear) % kAhead]);
        ++drawn;
        drawTriangle(*t, inside, table);
    }
    rasterState.queueDraw = 0;
}

// The screen's pixel size decides; before any screen exists, the mode's.
RasterQueueDriver driverForScreen(uint32_t bitsPerPixel) {
    const Surface* screen = displayState.screen;
    const int32_t bytes = screen != nullptr ? screen->bytesPerPixel : static_cast<int32_t>(bitsPerPixel / 8);
    return bytes == 2 ? rasterDrawQueue16 : rasterDrawQueue32;
}

struct DepthBuffer {
    uint32_t* values;
    uint32_t pitch;
    uint32_t rows;
};

// width * height values. A negative side or a size beyond 32 bits is a
// request the memory manager refuses with its own error.
Result<DepthBuffer> allocateDepthBuffer(int32_t width, int32_t height) {
    uint64_t bytes = 0xFFFFFFFF;
    if (width >= 0 && height >= 0) bytes = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 4;
    // A mode without pixels still gets a block, so that a buffer is in place.
    const auto asked = static_cast<uint32_t>(std::clamp<uint64_t>(bytes, 4, 0xFFFFFFFF));
    const Result<void*> block = memoryServices.memAlloc(asked);
    if (!block) return failWith(block.error());
    return DepthBuffer{static_cast<uint32_t*>(*block), static_cast<uint32_t>(width) * 4, static_cast<uint32_t>(height)};
}

// The depth buffer is in the heap: when the heap goes there is none, and
// the next start must not free the old one in a new heap.
MemShutdownReset depthReset{[] {
    rasterState.depthBuffer = nullptr;
    rasterState.depthPitch = 0;
    rasterState.depthRows = 0;
    rasterState.depthStamp = 0;
}};

void replaceDepthBuffer(const DepthBuffer& buffer) {
    memOnShutdown(depthReset);
    if (rasterState.depthBuffer != nullptr) (void)memoryServices.memFree(rasterState.depthBuffer);
    rasterState.depthBuffer = buffer.values;
    rasterState.depthPitch = buffer.pitch;
    rasterState.depthRows = buffer.rows;
}

}  // namespace

Result<> rasterInit() {
    // A second start must not hook again: the chain would lead back into
    // itself.
    if (rasterState.previousSetMode == nullptr) {
        rasterState.previousSetMode = displayServices.dispSetMode.hook(rasterOnSetMode);
    }
    const Result<DepthBuffer> buffer = allocateDepthBuffer(displayState.width, displayState.height);
    if (!buffer) return failWith(buffer.error());
    replaceDepthBuffer(*buffer);
    rasterState.currentDriver = driverForScreen(0);
    rasterState.depthStamp = 0;
    return {};
}

Result<> rasterOnSetMode(int32_t width, int32_t height, uint32_t bitsPerPixel, int32_t driver) {
    if (rasterState.previousSetMode != nullptr) {
        const Result<> below = rasterState.previousSetMode(width, height, bitsPerPixel, driver);
        if (!below) return below;
    }
    rasterState.currentDriver = driverForScreen(bitsPerPixel);
    const Result<DepthBuffer> buffer = allocateDepthBuffer(width, height);
    if (!buffer) return failWith(buffer.error());
    replaceDepthBuffer(*buffer);
    rasterState.depthStamp = 0;
    blendConstants = blendConstantsFor(displayState);
    return {};
}

void rasterDrawQueue16(TriangleQueue* queue, const ClipRect& clip) { drawScreenQueue(queue, clip, triFillers16); }

void rasterDrawQueue32(TriangleQueue* queue, const ClipRect& clip) { drawScreenQueue(queue, clip, triFillers32); }

void rasterDrawQueueImage(TriangleQueue* queue, uint32_t* pixels, int32_t width, int32_t height) {
    rasterState.imagePixels = pixels;
    const ClipRect inside = clipToDepthBuffer({0, 0, width, height});
    for (TriangleRecord* t = triQueueFirst(queue); t != nullptr; t = triQueueNext(queue)) {
        if ((t->flags & kTriFlagTextured) != 0 && t->texture != nullptr &&
            (t->texture->imageIndex == kImageSkippedA || t->texture->imageIndex == kImageSkippedB)) {
            continue;
        }
        drawTriangle(*t, pixels != nullptr ? inside : ClipRect{0, 0, 0, 0}, triFillersImage);
    }
}

void rasterNextDepthFrame() {
    const uint32_t old = rasterState.depthStamp;
    if (old > kStampStep) {
        rasterState.depthStamp = old - kStampStep;
        return;
    }
    if (rasterState.depthBuffer != nullptr) {
        const uint64_t values = uint64_t{rasterState.depthPitch / 4} * rasterState.depthRows;
        std::fill_n(rasterState.depthBuffer, values, kDepthFar);
    }
    rasterState.depthStamp = kStampAfterClear;
}

void rasterSetupTriangle(TriangleRecord& triangle) {
    auto& v = triangle.vertex;
    // Three compare-and-swaps on strictly smaller y: equal ones keep their order.
    if (v[1].screenY < v[0].screenY) std::swap(v[0], v[1]);
    if (v[2].screenY < v[1].screenY) std::swap(v[1], v[2]);
    if (v[1].screenY < v[0].screenY) std::swap(v[0], v[1]);

    for (TriVertex& p : v) {
        p.screenX &= ~0xFFF;
        p.screenY &= ~0xFFF;
        p.depth += rasterState.depthStamp;
    }

    triangle.flags &= ~kTriFlagFlat;
    if (v[0].colour == v[1].colour && v[1].colour == v[2].colour) triangle.flags |= kTriFlagFlat;

    if ((triangle.flags & kTriFlagTextured) == 0) return;
    // A textured triangle without a texture is drawn untextured rather than
    // handing the textured filler nothing to read.
    if (triangle.texture == nullptr) {
        triangle.flags &= ~kTriFlagTextured;
        return;
    }
    // u * 2^(log2 - 8), Fix12 texels of a side of 2^log2 texels: an
    // arithmetic right shift for sides up to 256 texels, a left shift
    // (wrapping, as the texture repeats) for larger ones; the shift chosen
    // once for the three vertices.
    const auto scale = [&v](int32_t TriVertex::*coordinate, uint32_t log2) {
        if (log2 <= 8) {
            const uint32_t right = 8 - log2;
            for (TriVertex& p : v) p.*coordinate >>= right;
        } else {
            const uint32_t left = std::min<uint32_t>(log2 - 8, 31);
            for (TriVertex& p : v) p.*coordinate = static_cast<int32_t>(static_cast<uint32_t>(p.*coordinate) << left);
        }
    };
    scale(&TriVertex::u, triangle.texture->widthLog2);
    scale(&TriVertex::v, triangle.texture->heightLog2);
}
