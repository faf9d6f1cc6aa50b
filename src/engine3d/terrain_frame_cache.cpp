#include "engine3d/terrain_frame_cache.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "display/colour_table.h"
#include "display/display_state.h"
#include "display/sprite_set.h"
#include "engine3d/camera.h"
#include "engine3d/d3d_path.h"
#include "engine3d/device3d_services.h"
#include "engine3d/filler_walk.h"
#include "engine3d/rasteriser.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_queue.h"
#include "platform/memory.h"

bool terrainFrameKeeping = true;
bool terrainFrameWideRows = true;
TerrainFrameCounts terrainFrameCounts{};

namespace {

// The greatest depth, less the stamp, that a kept pass may draw anywhere.
// Every depth an earlier frame left lies at least 0x1000000 above the stamp
// (or is the far value of a cleared buffer), so a pass whose depths all stay
// at or below this limit meets only such depths where it draws first, and
// compares its own among themselves in the same order under every stamp.
constexpr uint32_t kDepthLimit = 0xF00000;
// A pixel whose depth the pass left as it was.
constexpr uint32_t kNotDrawn = 0xFFFFFFFF;

// A record as the terrain made it, before the sort: every field but the
// four bytes of padding after the material colour, which no emitter writes.
static_assert(sizeof(TriangleRecord) == 128 && offsetof(TriangleRecord, texture) == 104);
bool sameRecord(const TriangleRecord& a, const TriangleRecord& b) {
    const auto* x = reinterpret_cast<const __m128i*>(&a);
    const auto* y = reinterpret_cast<const __m128i*>(&b);
    __m128i same = _mm_set1_epi32(-1);
    for (int i = 0; i < 8; ++i) {
        __m128i lanes = _mm_cmpeq_epi32(_mm_loadu_si128(x + i), _mm_loadu_si128(y + i));
        // Bytes 100 to 103: the padding.
        if (i == 6) lanes = _mm_or_si128(lanes, _mm_set_epi32(0, 0, -1, 0));
        same = _mm_and_si128(same, lanes);
    }
    return _mm_movemask_epi8(same) == 0xFFFF;
}

// What the fillers read of a texture besides its texels: its descriptor,
// its directory entry and its picture's header.
struct KeptTexture {
    const TextureDescriptor* descriptor;
    TextureDescriptor fields;
    std::array<uint8_t, sizeof(SpriteImage)> entry;
    uint32_t magic;
    uint32_t totalSize;
    uint32_t paletteCount;
};

KeptTexture textureNow(const TextureDescriptor* d) {
    KeptTexture t{};
    t.descriptor = d;
    t.fields = *d;
    if (d->image != nullptr) std::memcpy(t.entry.data(), d->image, t.entry.size());
    if (d->picture != nullptr) {
        std::memcpy(&t.magic, d->picture->magic, sizeof t.magic);
        t.totalSize = d->picture->totalSize;
        t.paletteCount = d->picture->paletteCount;
    }
    return t;
}

bool sameTexture(const KeptTexture& a, const KeptTexture& b) {
    return a.descriptor == b.descriptor && std::memcmp(&a.fields, &b.fields, sizeof a.fields) == 0 &&
           a.entry == b.entry && a.magic == b.magic && a.totalSize == b.totalSize && a.paletteCount == b.paletteCount;
}

// Everything else the driver and the fillers read, and the part of the
// screen and depth buffer the pass can reach.
struct Setting {
    ClipRect clip;
    ClipRect region;
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
    uint32_t depthPitch;
    uint32_t depthRows;
    BlendConstants blend;
    RasterQueueDriver driver;
    FillerTable table;
    decltype(DisplayServices::blitFillRect)::Routine clear;
};

bool sameRect(const ClipRect& a, const ClipRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool sameSetting(const Setting& a, const Setting& b) {
    return sameRect(a.clip, b.clip) && sameRect(a.region, b.region) && a.width == b.width && a.height == b.height &&
           a.bytesPerPixel == b.bytesPerPixel && a.depthPitch == b.depthPitch && a.depthRows == b.depthRows &&
           std::memcmp(&a.blend, &b.blend, sizeof a.blend) == 0 && a.driver == b.driver && a.table == b.table &&
           a.clear == b.clear;
}

struct Kept {
    bool valid = false;
    Setting setting{};
    uint32_t dim = 0;
    // The queue as it was appended, before the sort: the sort's order and
    // dimming follow from it (and from the textures' serials).
    std::vector<TriangleRecord> records;
    std::vector<KeptTexture> textures;
    // The region's rows: its pixels, and its depths less the stamp
    // (kNotDrawn where the pass drew none).
    std::vector<uint8_t> colour;
    std::vector<uint32_t> depth;
};
Kept kept;

// The descriptors name textures in the heap: a new heap forgets them.
MemShutdownReset keptReset{[] { kept.valid = false; }};

// The software device draws the view: directly, or picked by the display
// driver at every call.
bool softwareDevice() {
    const Device3DServices& d = device3DServices;
    const auto draw = d.dev3dDrawTriangles.get();
    const auto begin = d.dev3dBeginFrame.get();
    if (d.dev3dSortTriangles.get() != triQueueSort) return false;
    if (draw == dev3dSoftDrawTriangles && begin == dev3dSoftBeginFrame) return true;
    return draw == d3dDrawTriangles && begin == d3dBeginFrame && currentDeviceKind() == DeviceKind::software;
}

bool settingNow(ClipRect clip, Setting& s) {
    const Surface* screen = displayState.screen;
    if (screen == nullptr || screen->width <= 0 || screen->height <= 0 || rasterState.depthBuffer == nullptr) {
        return false;
    }
    if (displayServices.blitFillRect.empty()) return false;
    s = Setting{};
    s.clip = clip;
    s.width = screen->width;
    s.height = screen->height;
    s.bytesPerPixel = screen->bytesPerPixel;
    s.depthPitch = rasterState.depthPitch;
    s.depthRows = rasterState.depthRows;
    s.blend = blendConstants;
    s.driver = rasterState.currentDriver;
    s.clear = displayServices.blitFillRect.get();
    if (s.driver == rasterDrawQueue16 && s.bytesPerPixel == 2) {
        s.table = triFillers16;
    } else if (s.driver == rasterDrawQueue32 && s.bytesPerPixel == 4) {
        s.table = triFillers32;
    } else {
        return false;
    }
    // As the driver and the fillers cut it: to the depth buffer and the screen.
    const auto depthWidth = static_cast<int32_t>(std::min<uint32_t>(s.depthPitch / 4, INT32_MAX));
    const auto depthRows = static_cast<int32_t>(std::min<uint32_t>(s.depthRows, INT32_MAX));
    s.region = {std::max(clip.left, 0), std::max(clip.top, 0), std::min({clip.right, depthWidth, s.width}),
                std::min({clip.bottom, depthRows, s.height})};
    return s.region.left < s.region.right && s.region.top < s.region.bottom;
}

size_t regionPixels(const ClipRect& r) {
    return size_t{static_cast<uint32_t>(r.right - r.left)} * static_cast<uint32_t>(r.bottom - r.top);
}

// ---- Rows of depths -----------------------------------------------------------------
//
// Two forms of each: SSE2, and AVX2 where the processor has it, the same
// values either way.

// Unsigned a > b in the four lanes.
__m128i above(__m128i a, __m128i b) {
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    return _mm_cmpgt_epi32(_mm_xor_si128(a, sign), _mm_xor_si128(b, sign));
}

// Whether every value of the row lies above the bound.
bool rowAbove(const uint32_t* row, size_t count, uint32_t bound) {
    const __m128i boundLanes = _mm_set1_epi32(static_cast<int32_t>(bound));
    __m128i all = _mm_set1_epi32(-1);
    size_t x = 0;
    for (; x + 4 <= count; x += 4) {
        all = _mm_and_si128(all, above(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), boundLanes));
    }
    if (_mm_movemask_epi8(all) != 0xFFFF) return false;
    for (; x < count; ++x) {
        if (row[x] <= bound) return false;
    }
    return true;
}
__attribute__((target("avx2"))) bool rowAboveAvx2(const uint32_t* row, size_t count, uint32_t bound) {
    // v > bound exactly where max(v, bound + 1) is v (bound + 1 does not wrap:
    // the bound is at most 0xFFFFFFFF - 0x1000000 + kDepthLimit).
    const __m256i least = _mm256_set1_epi32(static_cast<int32_t>(bound + 1));
    __m256i all = _mm256_set1_epi32(-1);
    size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        all = _mm256_and_si256(all, _mm256_cmpeq_epi32(_mm256_max_epu32(v, least), v));
    }
    if (_mm256_movemask_epi8(all) != -1) return false;
    for (; x < count; ++x) {
        if (row[x] <= bound) return false;
    }
    return true;
}

// The kept values back into the row with the stamp; kNotDrawn leaves a value.
void rowPutBack(uint32_t* to, const uint32_t* from, size_t count, uint32_t stamp) {
    const __m128i stampLanes = _mm_set1_epi32(static_cast<int32_t>(stamp));
    const __m128i none = _mm_set1_epi32(-1);
    size_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i rel = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        const __m128i notDrawn = _mm_cmpeq_epi32(rel, none);
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + x));
        const __m128i drawn = _mm_add_epi32(rel, stampLanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x),
                         _mm_or_si128(_mm_and_si128(notDrawn, old), _mm_andnot_si128(notDrawn, drawn)));
    }
    for (; x < count; ++x) {
        if (from[x] != kNotDrawn) to[x] = from[x] + stamp;
    }
}
__attribute__((target("avx2"))) void rowPutBackAvx2(uint32_t* to, const uint32_t* from, size_t count,
                                                    uint32_t stamp) {
    const __m256i stampLanes = _mm256_set1_epi32(static_cast<int32_t>(stamp));
    const __m256i none = _mm256_set1_epi32(-1);
    size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i rel = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x));
        const __m256i notDrawn = _mm256_cmpeq_epi32(rel, none);
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x),
                            _mm256_blendv_epi8(_mm256_add_epi32(rel, stampLanes), old, notDrawn));
    }
    for (; x < count; ++x) {
        if (from[x] != kNotDrawn) to[x] = from[x] + stamp;
    }
}

struct RowRoutines {
    bool (*above)(const uint32_t* row, size_t count, uint32_t bound);
    void (*putBack)(uint32_t* to, const uint32_t* from, size_t count, uint32_t stamp);
};
RowRoutines rowRoutines() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide && terrainFrameWideRows ? RowRoutines{rowAboveAvx2, rowPutBackAvx2} : RowRoutines{rowAbove, rowPutBack};
}

// Every depth of the region lies above stamp + kDepthLimit: left from an
// earlier frame.
bool depthsFromEarlierFrames(const Setting& s, uint32_t stamp) {
    const auto width = static_cast<size_t>(s.region.right - s.region.left);
    const auto above = rowRoutines().above;
    for (int32_t y = s.region.top; y < s.region.bottom; ++y) {
        const uint32_t* row = rasterState.depthBuffer + size_t{static_cast<uint32_t>(y)} * (s.depthPitch / 4) +
                              static_cast<uint32_t>(s.region.left);
        if (!above(row, width, stamp + kDepthLimit)) return false;
    }
    return true;
}

// The depths a triangle can give any pixel, less the stamp, as the fillers
// walk it: every span's first and last value (the values between lie on
// the line through them).
struct DepthReach {
    int64_t low = INT64_MAX;
    int64_t high = INT64_MIN;
};

class DepthReachSpans {
public:
    static constexpr bool kFromTheLeft = false;
    DepthReachSpans(const FillContext& context, DepthReach* const& reach)
        : step_(static_cast<int32_t>(context.gradient.depth)), reach_(reach) {}
    void draw(const FillSpan& span) const {
        const int64_t first = span.start.depth;
        const int64_t last = first + int64_t{span.count - 1} * (span.leftToRight ? step_ : -step_);
        reach_->low = std::min({reach_->low, first, last});
        reach_->high = std::max({reach_->high, first, last});
    }

private:
    int64_t step_;
    DepthReach* reach_;
};

// Whether every depth the triangle can draw lies in 0 .. kDepthLimit under
// any stamp: walked as its filler walks it, from a copy set up without a
// stamp. (Its texture is not looked at: a triangle its filler leaves out is
// walked all the same.)
bool depthsWithinLimit(const TriangleRecord& record, const Setting& s) {
    TriangleRecord copy = record;
    rasterSetupTriangle(copy);
    for (TriVertex& v : copy.vertex) v.depth -= rasterState.depthStamp;
    DepthReach reach;
    DepthReach* const at = &reach;
    if (s.bytesPerPixel == 2) {
        fillTriangle<FillKind{FillTarget::screen16, false, false, FillBlend::opaque}, DepthReachSpans>(copy, s.region,
                                                                                                     at);
    } else {
        fillTriangle<FillKind{FillTarget::screen32, false, false, FillBlend::opaque}, DepthReachSpans>(copy, s.region,
                                                                                                     at);
    }
    return reach.low > reach.high || (reach.low >= 0 && reach.high <= kDepthLimit);
}

bool sameQueue(const TriangleQueue* queue) {
    if (queue->count != kept.records.size()) return false;
    for (uint32_t i = 0; i < queue->count; ++i) {
        if (!sameRecord(queue->records[i], kept.records[i])) return false;
    }
    return true;
}

bool sameTextures() {
    return std::all_of(kept.textures.begin(), kept.textures.end(), [](const KeptTexture& t) {
        return sameTexture(t, textureNow(t.descriptor));
    });
}

// The queue's textures into the kept record; false when a triangle could
// draw depths beyond the limit. The screen is locked.
bool takeTextures(const TriangleQueue* queue, const Setting& s) {
    kept.textures.clear();
    for (uint32_t i = 0; i < queue->count; ++i) {
        const TriangleRecord& r = queue->records[i];
        if (r.texture != nullptr && std::none_of(kept.textures.begin(), kept.textures.end(), [&](const KeptTexture& t) {
                return t.descriptor == r.texture;
            })) {
            kept.textures.push_back(textureNow(r.texture));
        }
        if (!depthsWithinLimit(r, s)) return false;
    }
    return true;
}

uint8_t* screenRow(const Setting& s, int32_t y) {
    auto* pixels = static_cast<uint8_t*>(displayState.screen->pixels);
    const size_t pitch = size_t{static_cast<uint32_t>(s.width)} * static_cast<uint32_t>(s.bytesPerPixel);
    return pixels + size_t{static_cast<uint32_t>(y)} * pitch +
           size_t{static_cast<uint32_t>(s.region.left)} * static_cast<uint32_t>(s.bytesPerPixel);
}
uint32_t* depthRow(const Setting& s, int32_t y) {
    return rasterState.depthBuffer + size_t{static_cast<uint32_t>(y)} * (s.depthPitch / 4) +
           static_cast<uint32_t>(s.region.left);
}

// The region as the pass left it, its depths less the stamp.
bool keepPicture(const Setting& s, uint32_t stamp) {
    if (!displayServices.dispLockFrame()) return false;
    const bool screen = displayState.screen != nullptr && displayState.screen->pixels != nullptr;
    if (screen) {
        const auto width = static_cast<size_t>(s.region.right - s.region.left);
        const size_t rowBytes = width * static_cast<uint32_t>(s.bytesPerPixel);
        kept.colour.resize(rowBytes * static_cast<uint32_t>(s.region.bottom - s.region.top));
        kept.depth.resize(regionPixels(s.region));
        const __m128i stampLanes = _mm_set1_epi32(static_cast<int32_t>(stamp));
        const __m128i limit = _mm_set1_epi32(static_cast<int32_t>(kDepthLimit));
        for (int32_t y = s.region.top; y < s.region.bottom; ++y) {
            const auto r = static_cast<size_t>(y - s.region.top);
            std::memcpy(kept.colour.data() + r * rowBytes, screenRow(s, y), rowBytes);
            const uint32_t* from = depthRow(s, y);
            uint32_t* to = kept.depth.data() + r * width;
            size_t x = 0;
            for (; x + 4 <= width; x += 4) {
                const __m128i rel =
                    _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)), stampLanes);
                const __m128i notDrawn = above(rel, limit);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_or_si128(rel, notDrawn));
            }
            for (; x < width; ++x) {
                const uint32_t rel = from[x] - stamp;
                to[x] = rel > kDepthLimit ? kNotDrawn : rel;
            }
        }
    }
    displayServices.dispUnlockFrame();
    return screen;
}

// The kept region back, its depths with the stamp of this frame, a row at a
// time while the row's depths are all left from earlier frames (a pixel's
// outcome depends on its own depth only): each row checked and put back
// while it is still near. The first row not put back; the region's top when
// the screen cannot be had.
int32_t putBack(const Setting& s, uint32_t stamp) {
    if (!displayServices.dispLockFrame()) return s.region.top;
    int32_t y = s.region.top;
    if (displayState.screen != nullptr && displayState.screen->pixels != nullptr) {
        const auto width = static_cast<size_t>(s.region.right - s.region.left);
        const size_t rowBytes = width * static_cast<uint32_t>(s.bytesPerPixel);
        const RowRoutines routines = rowRoutines();
        for (; y < s.region.bottom; ++y) {
            uint32_t* depths = depthRow(s, y);
            if (!routines.above(depths, width, stamp + kDepthLimit)) break;
            const auto r = static_cast<size_t>(y - s.region.top);
            std::memcpy(screenRow(s, y), kept.colour.data() + r * rowBytes, rowBytes);
            routines.putBack(depths, kept.depth.data() + r * width, width, stamp);
        }
    }
    displayServices.dispUnlockFrame();
    return y;
}

}  // namespace

void terrainFrameDraw(TriangleQueue* queue, ClipRect clip, uint32_t dim, TerrainFramePass pass) {
    Device3DServices& device = device3DServices;
    const auto sortAndDraw = [&](ClipRect rect) {
        device.dev3dSortTriangles(queue, dim);
        device.dev3dDrawTriangles(queue, rect);
    };
    Setting now;
    const uint32_t stamp = rasterState.depthStamp;
    if (!terrainFrameKeeping || queue == nullptr || queue->count == 0 || !pass.fromFrameStart || !softwareDevice() ||
        stamp == 0 || stamp > UINT32_MAX - kDepthLimit || !settingNow(clip, now)) {
        sortAndDraw(clip);
        return;
    }
    if (kept.valid && kept.dim == dim && sameSetting(kept.setting, now) && sameQueue(queue) && sameTextures()) {
        const int32_t drawFrom = putBack(now, stamp);
        if (drawFrom == now.region.bottom) {
            // As the driver leaves them: every triangle walked and counted.
            cameraState.triangleCounter += queue->count;
            queue->cursor = kTriNodeEnd;
            ++terrainFrameCounts.restored;
            return;
        }
        if (drawFrom > now.region.top) {
            // The rows below a band that met a depth of this frame are drawn.
            ClipRect rest = clip;
            rest.top = drawFrom;
            sortAndDraw(rest);
            return;
        }
    }
    if (!pass.cameraStill) {
        sortAndDraw(clip);
        return;
    }
    kept.valid = false;
    memOnShutdown(keptReset);
    kept.records.assign(queue->records, queue->records + queue->count);
    kept.dim = dim;
    device.dev3dSortTriangles(queue, dim);
    // The walk of the fillers reaches only a locked screen.
    bool keep = depthsFromEarlierFrames(now, stamp) && displayServices.dispLockFrame();
    if (keep) {
        keep = displayState.screen != nullptr && displayState.screen->pixels != nullptr && takeTextures(queue, now);
        displayServices.dispUnlockFrame();
    }
    device.dev3dDrawTriangles(queue, clip);
    if (keep && keepPicture(now, stamp)) {
        kept.setting = now;
        kept.valid = true;
        ++terrainFrameCounts.kept;
    }
}

void terrainFrameForget() { kept.valid = false; }

void terrainFrameTextureChanged(const TextureSet* set) {
    if (set == nullptr) return;
    const std::span<const TextureDescriptor> descriptors = textureSetDescriptors(set);
    for (const KeptTexture& t : kept.textures) {
        if (t.descriptor >= descriptors.data() && t.descriptor < descriptors.data() + descriptors.size()) {
            kept.valid = false;
        }
    }
}
