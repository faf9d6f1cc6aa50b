// The 3D device table: every drawing of the three-dimensional scene goes
// through these thirteen routines, whatever device shows it.
//
// The table holds the software device's routines from the start. Once the
// display back ends have started, dev3dInstallHardwarePaths (d3d_path.h)
// replaces slots 1 to 5 and 8 to 11 with routines that pick software,
// Direct3D or Glide work by the current display driver at every call; slots
// 6, 7, 12 and 13 keep their routines for good. Until then the table stays
// as it starts. The member order is the slot order.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/display_services.h"
#include "engine3d/fixed_types.h"
#include "platform/result.h"
#include "platform/slot.h"

struct SceneNode;
struct SpriteSet;
struct TextureSet;
struct TriangleQueue;

// The camera of a render into a picture, in the order camSetView takes it.
struct PictureCamera {
    int32_t eyeX;
    int32_t eyeY;
    int32_t eyeZ;
    int32_t focalFactor;
    Angle16 yaw;
    Angle16 pitch;
    int32_t zoomShift;
};

struct PictureSun {
    Angle16 heading;
    Angle16 elevation;
};

// 0xAARRGGBB each.
struct PictureLight {
    uint32_t sunColour;
    uint32_t ambientColour;
};

struct Device3DServices {
    // 1. Starts a frame of the 3D view inside the rectangle.
    Slot<void(ClipRect rect)> dev3dBeginFrame;
    // 2. Draws a sorted queue on the screen, clipped to the rectangle.
    Slot<void(TriangleQueue* queue, ClipRect clip)> dev3dDrawTriangles;
    // 3. After the camera is set up, before the first pass; fails only when
    // a hardware device is lost.
    Slot<Result<>()> dev3dBeginScene;
    // 4. After the last pass.
    Slot<void()> dev3dEndScene;
    // 5. Every device texture again at the current TextureDetailShift.
    Slot<void()> dev3dRebuildTextures;
    // 6. The whole file, and a set of it through slot 8. The name is
    // lower-cased in place by the archive search, as the file loaders do.
    Slot<Result<TextureSet*>(char16_t* name)> dev3dLoadTextureFile;
    // 7. The set through slot 9, then its file.
    Slot<void(TextureSet* set)> dev3dFreeTextureFile;
    // 8. A set of a "gfx" picture in memory.
    Slot<Result<TextureSet*>(SpriteSet* picture)> dev3dCreateTextureSet;
    // 9. Frees the set; returns its picture (none for no set).
    Slot<SpriteSet*(TextureSet* set)> dev3dFreeTextureSet;
    // 10, 11. The texels of one image changed; the alpha variant is for an
    // 8-bit image whose palette index is an alpha value.
    Slot<void(TextureSet* set, uint32_t image)> dev3dUpdateTexture;
    Slot<void(TextureSet* set, uint32_t image)> dev3dUpdateAlphaTexture;
    // 12. The triangle sort.
    Slot<void(TriangleQueue* queue, uint32_t dim)> dev3dSortTriangles;
    // 13. Model trees into a new one-image 32-bit picture.
    Slot<Result<SpriteSet*>(SceneNode* const* nodes, uint32_t count, int32_t width, int32_t height,
                            PictureCamera camera, PictureSun sun, PictureLight light)>
        dev3dRenderToPicture;
};

extern Device3DServices device3DServices;

// Installers write slots by position: the table is exactly its 13 slots.
static_assert(sizeof(Device3DServices) == 13 * sizeof(void*));

// The size reduction of device textures on the hardware paths: 0 full size,
// 1 half, 2 quarter. The software device ignores it.
extern uint32_t TextureDetailShift;

// The software device's routines.

// Locks the frame and, when that succeeds, fills the rectangle with opaque
// black on the screen, clipped to itself, and unlocks; steps the depth stamp
// whether the lock succeeded or not.
void dev3dSoftBeginFrame(ClipRect rect);
// Locks the frame and, when that succeeds, runs the rasteriser's current
// screen driver with the queue and the rectangle, and unlocks. Nothing is
// drawn when the lock fails.
void dev3dSoftDrawTriangles(TriangleQueue* queue, ClipRect clip);
Result<> dev3dSoftBeginScene();
void dev3dSoftEndScene();
void dev3dSoftRebuildTextures();
// The fillers read the picture directly: nothing to tell them.
void dev3dSoftUpdateTexture(TextureSet* set, uint32_t image);

// The routines of every device.

// Loads the whole file and builds its set through slot 8. A loading failure
// is returned as it is; a file that does not hold a sound "gfx" picture
// (0x2c) or a set that cannot be built gives the file back and returns that
// failure.
Result<TextureSet*> dev3dLoadTextureFile(char16_t* name);
// Frees the set through slot 9 and gives back the file that slot 9 returns.
// No set, nothing.
void dev3dFreeTextureFile(TextureSet* set);

// Renders the non-null trees of the node array into a new zero-filled
// one-image picture of width × height 32-bit pixels (0xAARRGGBB, rows from
// the top, transparent black where nothing was drawn), in one block from the
// memory manager laid out as a "gfx" set stamped now with this computer's
// name; free it as a copy (spriteFreeCopy). The picture gets a depth buffer
// of its own in place of the screen's for the duration, and the screen's
// buffer, its shape and stamp are back in place on return. The camera is
// set up for the picture, no point light reaches it, and the shared queue is
// filled, sorted and drawn; the 3D view sets both up again at its next
// paint, so this must not run inside a paint pass. Before the 3D view's
// start there is no queue, and the picture stays empty. Failure: the memory
// manager's error (sides that no block can hold among them), with nothing
// left allocated.
Result<SpriteSet*> dev3dRenderToPicture(SceneNode* const* nodes, uint32_t count, int32_t width, int32_t height,
                                        PictureCamera camera, PictureSun sun, PictureLight light);
