/*
 * Draws queued triangles through Glide and manages the textures in the memory of its texture
 * units. A device texture keeps converted 16-bit texels in main memory and, while resident, is
 * linked into a list that runs by unit and address. Drawing makes textures resident on demand,
 * which can push others out; their texels stay in main memory for another download. glideState
 * also remembers the last combine, blend, depth mask and texture source, so that unchanged state
 * is not sent again. A texture must be prepared before it can become resident, and evicted before
 * its record is freed, because the list and the remembered source point at it.
 */
#include "engine3d/glide_path.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "display/display_state.h"
#include "display/glide_backend.h"
#include "display/glide_functions.h"
#include "display/sprite_set.h"
#include "engine3d/camera.h"
#include "engine3d/d3d_path.h"
#include "engine3d/device3d_services.h"
#include "engine3d/texel_convert.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_queue.h"
#include "platform/services.h"

namespace {

// 2032 pixels in 20.12 fixed point; drawTriangle holds screen positions to this distance either
// side of 0.
constexpr int32_t kClampLimit = 0x7F0000;

// Rounded down, so 100 gives 6. Sides of 1, 0 or less give 0, which keeps countl_zero away from a
// zero argument.
uint32_t log2Of(int32_t side) {
    return side <= 1 ? 0 : 31u - static_cast<uint32_t>(std::countl_zero(static_cast<uint32_t>(side)));
}

// The converter is chosen by detailShift, the same shift that sized the buffer in
// glideTextureBytes, so the shift must not change while the buffer is kept.
void convert(DeviceTexture* t) {
    if (t->glideInfo.data == nullptr) return;
    GlideConverterTable[t->detailShift](t->picture, t->imageIndex, t->glideInfo.format,
                                        static_cast<uint16_t*>(t->glideInfo.data));
}

void freeTexels(DeviceTexture* t) {
    if (t->glideInfo.data != nullptr) (void)memoryServices.memFree(t->glideInfo.data);
    t->glideInfo.data = nullptr;
}

// The texture must have a unit and an address already; a tmu of -1 would become a huge unit number
// in the cast.
void download(const DeviceTexture* t) {
    glideFunctions.grTexDownloadMipMap(static_cast<uint32_t>(t->tmu), t->address, host::GR_MIPMAPLEVELMASK_BOTH,
                                       &t->glideInfo);
}

// Textured triangles multiply the texel by the interpolated vertex colour; the others show the
// vertex colour alone.
void combine(bool textured) {
    GlideState& s = glideState;
    const uint32_t kind = textured ? 1 : 0;
    if (s.combineKind == kind) return;
    s.combineKind = kind;
    ++cameraState.stateChangeCounter;
    const GlideFunctions& g = glideFunctions;
    if (textured) {
        g.grColorCombine(host::GR_COMBINE_FUNCTION_SCALE_OTHER, host::GR_COMBINE_FACTOR_LOCAL,
                         host::GR_COMBINE_LOCAL_ITERATED, host::GR_COMBINE_OTHER_TEXTURE, false);
        g.grAlphaCombine(host::GR_COMBINE_FUNCTION_SCALE_OTHER, host::GR_COMBINE_FACTOR_LOCAL,
                         host::GR_COMBINE_LOCAL_ITERATED, host::GR_COMBINE_OTHER_TEXTURE, false);
    } else {
        g.grColorCombine(host::GR_COMBINE_FUNCTION_LOCAL, host::GR_COMBINE_FACTOR_ZERO,
                         host::GR_COMBINE_LOCAL_ITERATED, host::GR_COMBINE_OTHER_CONSTANT, false);
        g.grAlphaCombine(host::GR_COMBINE_FUNCTION_LOCAL, host::GR_COMBINE_FACTOR_ZERO,
                         host::GR_COMBINE_LOCAL_ITERATED, host::GR_COMBINE_OTHER_CONSTANT, false);
    }
}

void blendAndDepth(uint32_t flags) {
    GlideState& s = glideState;
    const GlideFunctions& g = glideFunctions;
    // Remapped triangles are treated as mode 1 whatever their blend bits say: blend kind 0 (by
    // source alpha) with depth writes off. Mode 2 adds to the picture, also without depth writes,
    // and mode 0 replaces it and writes depth.
    const uint32_t mode = (flags & kTriFlagRemap) != 0 ? 1 : (flags & kTriBlendMask) >> kTriBlendShift;
    const uint32_t blend = mode == 2 ? 1 : mode == 0 ? 2 : 0;
    if (blend != s.blendKind) {
        s.blendKind = blend;
        ++cameraState.stateChangeCounter;
        if (blend == 1) {
            g.grAlphaBlendFunction(host::GR_BLEND_ONE, host::GR_BLEND_ONE, host::GR_BLEND_ONE, host::GR_BLEND_ZERO);
        } else if (blend == 2) {
            g.grAlphaBlendFunction(host::GR_BLEND_ONE, host::GR_BLEND_ZERO, host::GR_BLEND_ONE, host::GR_BLEND_ZERO);
        } else {
            g.grAlphaBlendFunction(host::GR_BLEND_SRC_ALPHA, host::GR_BLEND_ONE_MINUS_SRC_ALPHA, host::GR_BLEND_ONE,
                                   host::GR_BLEND_ZERO);
        }
    }
    const uint32_t depth = mode == 1 || mode == 2 ? 0 : 1;
    if (depth != s.depthMask) {
        s.depthMask = depth;
        ++cameraState.stateChangeCounter;
        g.grDepthMask(depth != 0);
    }
}

// The clamped positions and the shifted u and v are written back into the record, so a queued
// record must be drawn only once.
void drawTriangle(TriangleRecord& t) {
    GlideState& s = glideState;
    bool textured = (t.flags & kTriFlagTextured) != 0 && t.texture != nullptr;
    DeviceTexture* texture = textured ? t.texture->deviceTexture : nullptr;
    if (texture == nullptr) textured = false;
    if (textured && texture->tmu < 0) glideMakeResident(texture);
    // If no place was found, the triangle is still drawn, in its vertex colours alone.
    if (textured && texture->tmu < 0) textured = false;

    GlideVertex v[3];
    uint32_t widthShift = 0;
    uint32_t heightShift = 0;
    if (textured) {
        // Glide spreads its full coordinate range over the longer side of a texture and
        // proportionally less over the shorter one. For a 64 by 16 texture the logarithms are 6
        // and 4, so u is kept and v is shifted right by 2.
        const uint32_t side = std::max(t.texture->widthLog2, t.texture->heightLog2);
        widthShift = side - t.texture->widthLog2;
        heightShift = side - t.texture->heightLog2;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        TriVertex& tv = t.vertex[i];
        tv.screenX = std::clamp<Fix12>(tv.screenX, -kClampLimit, kClampLimit);
        tv.screenY = std::clamp<Fix12>(tv.screenY, -kClampLimit, kClampLimit);
        // A depth of 0 counts as 1, since ooz divides by it.
        const float z = static_cast<float>(std::max<uint32_t>(tv.depth, 1));
        GlideVertex& out = v[i];
        out.x = static_cast<float>(tv.screenX) / 4096.0f;
        out.y = static_cast<float>(tv.screenY) / 4096.0f;
        // Both values shrink with distance: depth 4096 gives an ooz of 262144 and a q of 0.5.
        // Glide interpolates s and t already multiplied by q, so a u of 0x80000 (128.0) becomes an
        // s of 64 at that depth.
        out.ooz = 1073741824.0f / z;
        out.q = 4096.0f / (z + 4096.0f);
        out.unused = 0;
        out.s = out.t = 0;
        if (textured) {
            tv.u >>= widthShift;
            tv.v >>= heightShift;
            out.s = static_cast<float>(tv.u) * out.q / 4096.0f;
            out.t = static_cast<float>(tv.v) * out.q / 4096.0f;
        }
        out.colour = tv.colour;
    }
    if (textured && s.textureSource != texture) {
        glideFunctions.grTexSource(static_cast<uint32_t>(texture->tmu), texture->address,
                                   host::GR_MIPMAPLEVELMASK_BOTH, &texture->glideInfo);
        s.textureSource = texture;
        ++cameraState.stateChangeCounter;
    }
    combine(textured);
    blendAndDepth(t.flags);
    glideFunctions.grDrawTriangle(&v[2], &v[1], &v[0]);
    ++cameraState.triangleCounter;
}

// Where the next resident texture after `n` in its unit begins, or the
// unit's end.
uint32_t roomEnd(const DeviceTexture* n) {
    // The room includes any gap behind n's own texels: with n at 0x1000 and the next texture at
    // 0x3000 it is 0x2000 bytes, however small n is.
    if (n->next != nullptr && n->next->tmu == n->tmu) return n->next->address;
    return glideState.textureMax[n->tmu];
}

void placeAfter(DeviceTexture* p, DeviceTexture* texture, int32_t tmu, uint32_t address, DeviceTexture* next) {
    texture->tmu = tmu;
    texture->address = address;
    texture->next = next;
    p->next = texture;
    // residentLast is the latest placement, not necessarily the end of the list. The next search
    // starts from it, so placements move round the memory in turn.
    glideState.residentLast = texture;
}

void forEachLive(void (*step)(DeviceTexture*)) {
    DeviceTexture** list = ddrawState.LiveTextureList;
    if (list == nullptr) return;
    // Free slots can lie between used ones, so a null entry is skipped and does not end the walk.
    for (uint32_t i = 0; i < kLiveTextureSlots; ++i) {
        if (list[i] != nullptr) step(list[i]);
    }
}

void update(TextureSet* set, uint32_t image) {
    if (set == nullptr || image >= set->imageCount) return;
    DeviceTexture* texture = textureSetDescriptors(set)[image].deviceTexture;
    if (texture == nullptr || texture->glideInfo.data == nullptr) return;
    convert(texture);
    // A texture without a place needs no download now; glideMakeResident sends the fresh texels
    // when it is next placed.
    if (texture->tmu >= 0) {
        download(texture);
        ++cameraState.uploadCounter;
    }
}

}  // namespace

// Two bytes per texel after the reduction: a stored 64 by 32 image with a shift of 1 takes 32 * 16
// * 2 = 1024 bytes.
uint32_t glideTextureBytes(const DeviceTexture* t) {
    const SpriteImage image = spriteImage(t->picture, t->imageIndex);
    return (static_cast<uint32_t>(image.storedWidth) >> t->detailShift) *
           (static_cast<uint32_t>(image.storedRows) >> t->detailShift) * 2;
}

void glideBeginFrame(ClipRect r) {
    GlideState& s = glideState;
    if (s.open == 0) return;
    const GlideFunctions& g = glideFunctions;
    // Glide clears the depth buffer only while depth writes are on, and the last triangle of the
    // previous frame may have turned them off.
    if (s.depthMask == 0) {
        g.grDepthMask(true);
        s.depthMask = 1;
    }
    g.grViewport(r.left, r.top, r.right - r.left, r.bottom - r.top);
    g.grClipWindow(static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top), static_cast<uint32_t>(r.right),
                   static_cast<uint32_t>(r.bottom));
    // Depth is cleared to 0, the far end, because ooz grows towards the viewer. The clip window
    // set just before bounds the area cleared.
    g.grBufferClear(0, 0, 0);
}

void glideDrawTriangles(TriangleQueue* queue, ClipRect) {
    if (glideState.open == 0 || queue == nullptr) return;
    // Without the display the whole queue is left undrawn. Once it is taken, every way out has to
    // reach the release below.
    if (!displayBusyTake()) return;
    for (TriangleRecord* t = triQueueFirst(queue); t != nullptr; t = triQueueNext(queue)) drawTriangle(*t);
    displayBusyRelease();
}

void glidePrepareTexture(DeviceTexture* t) {
    const SpriteImage image = spriteImage(t->picture, t->imageIndex);
    const uint32_t widthLog2 = log2Of(image.storedWidth);
    const uint32_t heightLog2 = log2Of(image.storedRows);
    // A side that would reach 0 limits the reduction.
    t->detailShift = std::min({TextureDetailShift, uint32_t{2}, widthLog2, heightLog2});
    // The reduction halves both sides alike, so the aspect ratio comes from the full size: 64 by
    // 16 gives 2. The largest and smallest level are the same, as there is one level and no mipmap
    // chain; with a shift of 1 it is level 5, 32 texels on the long side.
    t->glideInfo.aspectRatioLog2 = static_cast<int32_t>(widthLog2) - static_cast<int32_t>(heightLog2);
    t->glideInfo.largeLodLog2 = t->glideInfo.smallLodLog2 =
        static_cast<int32_t>(std::max(widthLog2, heightLog2) - t->detailShift);
    t->glideInfo.format = t->format == TextureFormat::directOpaque || t->format == TextureFormat::paletteOpaque
                              ? host::GR_TEXFMT_RGB_565
                              : host::GR_TEXFMT_ARGB_4444;
    // Clearing next would cut the resident list behind a texture still linked in it, so a resident
    // texture has to be evicted first.
    t->tmu = -1;
    t->address = 0;
    t->next = nullptr;
    // Frees the texels of an earlier preparation, so glideInfo.data must be null or a live block
    // on entry.
    freeTexels(t);
    const Result<void*> block = memoryServices.memAlloc(glideTextureBytes(t));
    // With data left null, conversion, updates and glideMakeResident all pass the texture over,
    // and its triangles are drawn untextured.
    if (!block) return;
    t->glideInfo.data = *block;
    convert(t);
}

void glideReprepareTexture(DeviceTexture* t) {
    t->tmu = -1;
    t->address = 0;
    t->next = nullptr;
    glidePrepareTexture(t);
}

void glideEvictTexture(DeviceTexture* t) {
    GlideState& s = glideState;
    if (t->tmu >= 0) {
        DeviceTexture* before = nullptr;
        // The list is singly linked, so the texture before t has to be searched for from the
        // front.
        for (DeviceTexture* p = s.residentFirst; p != nullptr && p != t; p = p->next) before = p;
        if (before != nullptr) before->next = t->next;
        if (s.residentFirst == t) s.residentFirst = t->next;
        // The search position steps back to the texture before, or on to the next if t was first.
        // If t was the sole entry, both ends become null, the empty state glideMakeResident tests
        // for.
        if (s.residentLast == t) s.residentLast = before != nullptr ? before : t->next;
        // A new record could reuse this address, match the remembered source and so be drawn
        // without its grTexSource call.
        if (s.textureSource == t) s.textureSource = nullptr;
    }
    t->tmu = -1;
    t->address = 0;
    t->next = nullptr;
    freeTexels(t);
}

// Searches onward from the latest placement: into free room at the end of the list, then the next
// unit, then round to the front, replacing a texture whose room is large enough. If a full round
// finds nothing, the texture stays without a place.
void glideMakeResident(DeviceTexture* texture) {
    GlideState& s = glideState;
    if (texture->tmu >= 0 || texture->glideInfo.data == nullptr || s.textureUnits == 0) return;
    const uint32_t size = glideTextureBytes(texture);
    const auto fitsUnit = [&s, size](uint32_t unit) { return size <= s.textureMax[unit] - s.textureMin[unit]; };
    if (s.residentFirst == nullptr) {
        if (!fitsUnit(0)) return;
        texture->tmu = 0;
        texture->address = s.textureMin[0];
        texture->next = nullptr;
        s.residentFirst = s.residentLast = texture;
    } else {
        DeviceTexture* p = s.residentLast;
        bool placed = false;
        // Every step moves on round the list and stops at the insertion
        // point, so the walk ends; the bound is a guard against a damaged
        // list only.
        for (uint32_t guard = 0; !placed && guard < 2 * kLiveTextureSlots + 4; ++guard) {
            DeviceTexture* n = p->next;
            if (n == nullptr) {
                const uint32_t end = p->address + glideTextureBytes(p);
                const auto unit = static_cast<uint32_t>(p->tmu);
                // The first test keeps the unsigned difference from wrapping. The second is
                // strict: with a limit of 0x1000 and an end of 0xC00, 0x200 bytes fit but 0x400 do
                // not, although an empty unit may be filled exactly.
                if (end <= s.textureMax[unit] && size < s.textureMax[unit] - end) {
                    placeAfter(p, texture, p->tmu, end, nullptr);
                    placed = true;
                } else if (unit + 1 < s.textureUnits && fitsUnit(unit + 1)) {
                    placeAfter(p, texture, p->tmu + 1, s.textureMin[unit + 1], nullptr);
                    placed = true;
                } else {
                    // With a single resident texture there is no second one to replace, so going
                    // round would lead straight back here.
                    if (s.residentFirst == s.residentLast) return;
                    p = s.residentFirst;
                }
                continue;
            }
            // The candidate is the texture after p, never the first of the list, so residentFirst
            // stays valid through a replacement. Both must share a unit, because the newcomer
            // takes over p's unit number along with n's address.
            if (n->tmu == p->tmu && size <= roomEnd(n) - n->address) {
                // The texture takes the place of the one after P, whose
                // texels stay for a later placement.
                DeviceTexture* after = n->next;
                const uint32_t address = n->address;
                if (s.textureSource == n) s.textureSource = nullptr;
                n->tmu = -1;
                n->address = 0;
                n->next = nullptr;
                placeAfter(p, texture, p->tmu, address, after);
                placed = true;
                continue;
            }
            // The walk has come back to where it began, and the latest placement itself has just
            // been tried.
            if (n == s.residentLast) return;
            p = n;
        }
        if (!placed) return;
    }
    // The download overwrites texture memory, so the next textured triangle must set its source
    // anew.
    s.textureSource = nullptr;
    download(texture);
    ++cameraState.uploadCounter;
}

void glideCreateTextureSet(TextureSet* set) {
    for (TextureDescriptor& descriptor : textureSetDescriptors(set)) {
        const uint32_t n = descriptor.imageIndex;
        DeviceTexture* texture =
            deviceTextureAllocate(set->picture, n, d3dChooseTextureFormat(set->picture, n), TextureDetailShift);
        if (texture == nullptr) continue;
        glidePrepareTexture(texture);
        // If the live list does not take the texture, eviction frees its texels before the record
        // goes, and the descriptor never gets to point at it.
        if (!liveTextureAdd(texture)) {
            glideEvictTexture(texture);
            deviceTextureFree(texture);
            continue;
        }
        descriptor.deviceTexture = texture;
    }
}

SpriteSet* glideFreeTextureSet(TextureSet* set) {
    if (set == nullptr) return nullptr;
    for (TextureDescriptor& descriptor : textureSetDescriptors(set)) {
        DeviceTexture* texture = descriptor.deviceTexture;
        if (texture == nullptr) continue;
        // The record is freed last because each step before it still reads it. It first leaves the
        // live list, which glideRebuildTextures walks, and then the resident list.
        liveTextureRemove(texture);
        glideEvictTexture(texture);
        d3dReleaseTexture(texture);  // a set made on a Direct3D device
        deviceTextureFree(texture);
        descriptor.deviceTexture = nullptr;
    }
    return dev3dSoftFreeTextureSet(set);
}

void glideUpdateTexture(TextureSet* set, uint32_t image) { update(set, image); }
void glideUpdateAlphaTexture(TextureSet* set, uint32_t image) { update(set, image); }

// Applies the current TextureDetailShift to all live textures. Eviction comes first because it
// needs the old links to take a texture out of the resident list, and preparation clears them.
// Each texture returns to unit memory when a triangle next uses it.
void glideRebuildTextures() {
    forEachLive([](DeviceTexture* t) {
        glideEvictTexture(t);
        glidePrepareTexture(t);
    });
}
