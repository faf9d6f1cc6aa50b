#include "engine3d/device3d_services.h"

#include "display/display_state.h"
#include "display/sprite_set.h"
#include "engine3d/rasteriser.h"
#include "engine3d/terrain_frame_cache.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_queue.h"
#include "platform/file_loaders.h"

// The software device from the start; a back end with a hardware path
// replaces slots 1 to 5 and 8 to 11 at its start.
constinit Device3DServices device3DServices{
    dev3dSoftBeginFrame,        // 1
    dev3dSoftDrawTriangles,     // 2
    dev3dSoftBeginScene,        // 3
    dev3dSoftEndScene,          // 4
    dev3dSoftRebuildTextures,   // 5
    dev3dLoadTextureFile,       // 6
    dev3dFreeTextureFile,       // 7
    dev3dSoftCreateTextureSet,  // 8
    dev3dSoftFreeTextureSet,    // 9
    dev3dSoftUpdateTexture,     // 10
    dev3dSoftUpdateTexture,     // 11: the same, for the alpha textures
    triQueueSort,               // 12
    dev3dRenderToPicture,       // 13
};

constinit uint32_t TextureDetailShift = 0;

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000;

}  // namespace

void dev3dSoftBeginFrame(ClipRect rect) {
    if (displayServices.dispLockFrame()) {
        // Before the first mode set there is no screen and no fill routine:
        // nothing to clear.
        if (Surface* screen = displayState.screen; screen != nullptr && !displayServices.blitFillRect.empty()) {
            displayServices.blitFillRect(screen, kOpaqueBlack, rect.left, rect.top, rect.right, rect.bottom, rect);
        }
        displayServices.dispUnlockFrame();
    }
    rasterNextDepthFrame();
}

void dev3dSoftDrawTriangles(TriangleQueue* queue, ClipRect clip) {
    if (!displayServices.dispLockFrame()) return;
    if (rasterState.currentDriver != nullptr) rasterState.currentDriver(queue, clip);
    displayServices.dispUnlockFrame();
}

Result<> dev3dSoftBeginScene() { return {}; }

void dev3dSoftEndScene() {}

void dev3dSoftRebuildTextures() {}

// The fillers read the picture itself; only a kept picture drawn from the
// old texels is out of date.
void dev3dSoftUpdateTexture(TextureSet* set, uint32_t /*image*/) { terrainFrameTextureChanged(set); }

Result<TextureSet*> dev3dLoadTextureFile(char16_t* name) {
    const Result<LoadedFile> file = fileLoadSized(name);
    if (!file) return failWith(file.error());
    // The set is checked against the bytes that were read before anything
    // takes its sizes as true; building checks it again against its own.
    Result<TextureSet*> set = failWith(kErrNotSpriteSet);
    if (spriteValidate(file->data, file->size)) {
        set = device3DServices.dev3dCreateTextureSet(static_cast<SpriteSet*>(file->data));
    }
    if (!set) {
        fileUnload(file->data);
        return failWith(set.error());
    }
    return set;
}

void dev3dFreeTextureFile(TextureSet* set) {
    SpriteSet* picture = device3DServices.dev3dFreeTextureSet(set);
    if (picture != nullptr) fileUnload(picture);
}
