// Projected object shadows: each frame, every node that casts a shadow has
// its silhouette, seen from the sun, drawn into a free square slot of a
// shadow atlas (8-bit alpha textures), softened, and laid on the terrain
// below it as a grid of 14 alpha-blended triangles in the view's queue. The
// 12 grid points are traced from the object along the sun's rays onto the
// terrain through the map routines of modelWorldRoutines.
//
// The 3D view runs the pass as its third: shadowBeginFrame, shadowProject
// for every listed node with kNodeCastsShadow and a non-zero colour alpha,
// shadowEndFrame. The session creates the atlas at a level's start and frees
// it at its end. Without an atlas the pass does nothing. The pass allocates
// nothing per frame. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "engine3d/fixed_types.h"
#include "platform/result.h"

struct ModelMesh;
struct SceneNode;
struct SpriteSet;
struct TextureSet;
struct ViewRecord;

// Sizes that the slot blur cannot work on: a slot that is not a whole number
// of 32-texel blocks or does not divide the texture side, or no texture.
inline constexpr ErrorNumber kErrShadowAtlasSize = 0x14;

// The settings the session passes (offsets and defaults of the settings file).
inline constexpr uint32_t kShadowSettingTextureCount = 0x18;
inline constexpr uint32_t kShadowSettingSlotSize = 0x10;
inline constexpr uint32_t kShadowSettingTextureSide = 0x14;
inline constexpr uint32_t kShadowDefaultTextureCount = 16;
inline constexpr uint32_t kShadowDefaultSlotSize = 32;
inline constexpr uint32_t kShadowDefaultTextureSide = 64;

// Where the atlas picture's parts lie.
inline constexpr uint32_t kShadowAtlasPalette = 0x200;
inline constexpr uint32_t kShadowAtlasDirectory = 0xa00;

inline constexpr uint32_t kShadowCorners = 12;
inline constexpr uint32_t kShadowTriangles = 14;

struct ShadowCorner {
    Vec3 position;      // world units
    int32_t v;          // across the slot, from the slot's v origin
    int32_t travelled;  // along the sun's rays, world units
};

struct ShadowAtlas {
    uint32_t side;      // texels of a texture side
    uint32_t slotSize;  // s

    // The current slot.
    uint8_t* slotCentre;  // its centre texel
    uint32_t slotX;
    uint32_t slotY;
    uint32_t textureIndex;
    uint32_t textureCount;
    int32_t uOrigin;  // texture coordinates of its corner
    int32_t vOrigin;
    int32_t slotStep;    // (s / side) * 2^20, the texture coordinates of one slot
    int32_t slotExtent;  // the same

    SpriteSet* picture;    // the textures, one after another in one picture
    uint8_t* work;         // (2s)^2 texels for the blur
    uint8_t* workOrigin;   // its texel (s / 2, s / 2)
    TextureSet* textures;  // of the picture

    uint32_t full;  // every slot of the frame is taken

    // +- ((s / 2) - 1) texels in Fix12 about the slot centre.
    int32_t clampHigh;
    int32_t clampLow;

    // Light-space bounds of the object being projected.
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;

    int32_t detailMargin;  // 4 * TextureDetailShift, read at each frame start

    Mat3x4 combined;    // of the node being walked
    Mat3x4 projection;  // light space to Fix12 texels about the slot centre

    std::array<ShadowCorner, kShadowCorners> corners;
    Vec3 origin;
};

extern ShadowAtlas shadowAtlas;

// Four 16-bit weights per entry (blue, green, red, alpha); the colour words
// are 0 and alpha of entry i is the 8-bit i widened to 12 bits.
struct ShadowFadeEntry {
    uint16_t blue;
    uint16_t green;
    uint16_t red;
    uint16_t alpha;
};
extern const std::array<ShadowFadeEntry, 256> ShadowFadeTable;

// Makes the work buffer, the atlas picture of textureCount square alpha
// textures of textureSide texels, and its texture set through the 3D device.
// An atlas made earlier is freed first. Failure: kErrShadowAtlasSize, the
// memory manager's or the device's error, with nothing left allocated.
Result<> shadowCreateAtlas(uint32_t textureCount, uint32_t slotSize, uint32_t textureSide);
// The atlas of the sizes stored in the settings (settingAtlasSizes). A
// failure is a ready text naming the atlas, its sizes and the cause, since
// the cause alone ("buffer full", "out of memory") does not say what was.
Result<> shadowCreateStoredAtlas();
// Frees the texture set, the picture and the work buffer; nothing without an
// atlas.
void shadowFreeAtlas();

// Clears every texture and puts the slot cursor on the first slot.
void shadowBeginFrame();
// One node's shadow into the next slot and the view's current queue. A node
// that gets none (full atlas, no shadow block in its tree, outside the view,
// too near, no terrain to lie on, no room in the queue) is skipped and leaves
// the slot free.
void shadowProject(SceneNode& node, ViewRecord* view);
// Hands every texture that received a shadow to the device.
void shadowEndFrame();

// The steps of the pass, for the tests.
void shadowNextSlot();
// Sets to 0xff the texels of the triangle whose corners are Fix12 texels
// about the slot centre (x and y of each), bent into the slot's clamp limits.
void shadowFillTriangle(const Vec3* a, const Vec3* b, const Vec3* c);
// Softens the current slot: each texel becomes the weighted sum of texel / 32
// at the 21 points of a 5 by 5 pattern s / 16 texels apart.
void shadowBlurSlot();
