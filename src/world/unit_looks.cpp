// The players' unit looks and the type portraits made at level load.
#include <algorithm>
#include <cstring>

#include "display/display_services.h"
#include "display/sprite_set.h"
#include "engine3d/device3d_services.h"
#include "engine3d/model_nodes.h"
#include "engine3d/texture_set.h"
#include "engine3d/view_window.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/services.h"
#include "world/object_pool.h"
#include "world/unit_types.h"
#include "world/units.h"

namespace {

// With this default unitTableAlloc loads the look of player 0 alone.
bool noOtherPlayers(uint32_t) { return false; }
uint32_t colourOfPlayer(uint32_t player) { return player; }
const uint8_t* noPortrait(uint32_t) { return nullptr; }
void noProgress() {}
// Sizes of 0 make unitRenderPortrait fail before it creates a unit, so by default no type
// portraits are made.
std::array<int32_t, 3> noPortraitSizes() { return {0, 0, 0}; }

constexpr uint32_t kPortraitSide = 64;
constexpr uint32_t kPictureEntry = kSetHeaderBytes;               // the one directory entry
constexpr uint32_t kPicturePixels = kSetHeaderBytes + kSpriteImageBytes;
constexpr uint32_t kFactoryClass = 13;
constexpr uint32_t kDoorSlot = 3;

// Digits first, then letters: colour 9 gives '9', colour 11 gives 'B'.
char16_t colourLetter(uint32_t colour) {
    return colour < 10 ? static_cast<char16_t>(u'0' + colour) : static_cast<char16_t>(u'A' + (colour - 10));
}

Result<> loadLook(const char16_t* baseName, uint32_t player, char16_t letter) {
    char16_t name[kPathChars]{};
    size_t length = 0;
    // Keeps six characters free for the letter, the dot, a three-letter extension and the closing
    // zero. A longer base name is cut.
    while (length + 6 < kPathChars && baseName[length] != 0) {
        name[length] = baseName[length];
        ++length;
    }
    name[length] = letter;
    fileSetExtension(name, fileExtension("gfx"));
    Result<SpriteSet*> sheet = displayServices.spriteLoad(name);
    if (!sheet) return failWith(sheet.error());
    // Has to come before the texture set is made, since the textures are built from the sheet as
    // it then stands.
    unitLoadPortraits(*sheet, player);
    Result<TextureSet*> textures = device3DServices.dev3dCreateTextureSet(*sheet);
    if (!textures) {
        // The sheet is freed here only because no texture set took it. After success it stays with
        // the set, and unitFreeLooks gets it back when it frees the set.
        displayServices.spriteFree(*sheet);
        return failWith(textures.error());
    }
    // Stored before the palette is loaded, so that after a palette failure unitFreeLooks still
    // finds the textures.
    UnitLookTable[player].textures = *textures;
    fileSetExtension(name, fileExtension("pal"));
    Result<PaletteFile*> palette = displayServices.palLoad(name);
    if (!palette) return failWith(palette.error());
    UnitLookTable[player].palette = *palette;
    unitLookRoutines.loadProgressStep();
    return {};
}

// 4096 / 255 per alpha step.
constexpr uint32_t alphaWeight(uint32_t alpha) { return alpha * 4096 / 255; }

}  // namespace

// Halves a picture in place. Width and height are those of the result; the source is twice as wide
// and twice as high. Pixel (x, y) is written at y * width + x, while its sources begin at 4 * y *
// width + 2 * x, so no source pixel is overwritten before it has been read.
void unitReducePortrait(uint8_t* pixels, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t alphaSum = 0;
            uint32_t weightSum = 0;
            uint32_t channel[3] = {0, 0, 0};
            for (uint32_t dy = 0; dy < 2; ++dy) {
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    const uint32_t p = loadLe32(pixels + 4 * ((2 * y + dy) * 2 * width + 2 * x + dx));
                    const uint32_t alpha = p >> 24;
                    const uint32_t weight = alphaWeight(alpha);
                    alphaSum += alpha;
                    weightSum += weight;
                    // Colours are weighted by alpha so that transparent pixels do not darken an
                    // edge. One opaque pixel of red 200 beside three transparent ones gives 200 *
                    // 4096 / 4096 = 200, with alpha 255 / 4 = 63.
                    for (uint32_t c = 0; c < 3; ++c) channel[c] += (p >> (16 - 8 * c) & 0xff) * weight;
                }
            }
            uint32_t out = 0;
            // The sum is 0 only when all four pixels are fully transparent; the result is then 0
            // and the division is avoided.
            if (weightSum != 0) {
                out = (alphaSum / 4) << 24;
                for (uint32_t c = 0; c < 3; ++c) out |= (channel[c] / weightSum) << (16 - 8 * c);
            }
            storeLe32(pixels + 4 * (y * width + x), out);
        }
    }
}

// constinit has the defaults in place before any dynamic initialisation runs.
constinit UnitLookRoutines unitLookRoutines{
    .playerInPlay = noOtherPlayers,
    .playerColour = colourOfPlayer,
    .participantPortrait = noPortrait,
    .loadProgressStep = noProgress,
    .portraitSizes = noPortraitSizes,
};

void unitLoadPortraits(SpriteSet* sheet, uint32_t player) {
    const uint8_t* block = unitLookRoutines.participantPortrait(player);
    if (block == nullptr || sheet->imageCount <= kUnitSheetPortraitImage) return;
    const SpriteImage image = spriteImage(sheet, kUnitSheetPortraitImage);
    // The block carries exactly 64 x 64 pixel bytes behind its palette, so an image of another
    // size, or one without a valid palette, is left as loaded.
    if (image.palette < 0 || static_cast<uint32_t>(image.palette) >= sheet->paletteCount ||
        image.storedWidth != static_cast<int32_t>(kPortraitSide) ||
        image.storedRows != static_cast<int32_t>(kPortraitSide)) {
        return;
    }
    PaletteEntry* palette = spritePalette(sheet, static_cast<uint32_t>(image.palette));
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
        const uint32_t rgb = uint32_t{block[3 * i]} << 16 | uint32_t{block[3 * i + 1]} << 8 | block[3 * i + 2];
        // Pure black becomes a fully transparent entry and every other colour an opaque one: bytes
        // 10 20 30 (hex) give 0xff102030.
        palette[i].colour = rgb == 0 ? 0 : 0xff000000u | rgb;
    }
    std::memcpy(spriteBytes(sheet) + image.pixelOffset, block + 3 * kPaletteEntries, kPortraitSide * kPortraitSide);
}

void unitFreeLooks() {
    for (UnitLook& look : UnitLookTable) {
        if (look.textures != nullptr) {
            // Freeing the set hands back the sheet it was made from, which then has to be freed
            // here.
            if (SpriteSet* sheet = device3DServices.dev3dFreeTextureSet(look.textures); sheet != nullptr) {
                displayServices.spriteFree(sheet);
            }
        }
        if (look.palette != nullptr) displayServices.palFree(look.palette);
        // Clearing the entry lets the function run again without freeing anything twice.
        look = {};
    }
}

Result<> unitTableAlloc(const char16_t* baseName, ViewRecord* view) {
    if (Result<> table = unitTableAllocBlock(view); !table) return table;
    // Frees the looks of an earlier call before loadLook overwrites their pointers.
    unitFreeLooks();
    for (uint32_t player = 0; player < kPlayerCount; ++player) {
        if (player != 0 && !unitLookRoutines.playerInPlay(player)) continue;
        const char16_t letter = player == 0 ? u'0' : colourLetter(unitLookRoutines.playerColour(player));
        // A failure leaves the looks loaded so far in the table for unitFreeLooks.
        if (Result<> look = loadLook(baseName, player, letter); !look) return look;
    }
    const std::array<int32_t, 3> sizes = unitLookRoutines.portraitSizes();
    const int32_t smallSide = sizes[2] / 3;
    for (UnitType* type : UnitTypeTable) {
        if (type == nullptr || (type->flags & kUnitTypeProducerBits) == 0) continue;
        // A portrait that cannot be made does not fail the load; the type's pointer simply stays
        // as it was.
        if (Result<SpriteSet*> large = unitRenderPortrait(view, type->id, view->localPlayerIndex, sizes[0], sizes[1]);
            large) {
            type->largePortrait = *large;
        }
        if (Result<SpriteSet*> small = unitRenderPortrait(view, type->id, view->localPlayerIndex, smallSide, smallSide);
            small) {
            type->smallPortrait = *small;
        }
    }
    return {};
}

Result<SpriteSet*> unitRenderPortrait(ViewRecord* view, uint32_t typeId, uint32_t player, int32_t width,
                                      int32_t height) {
    // The limit is half the largest extent because the picture is first rendered at twice the
    // size.
    if (width <= 0 || height <= 0 || width > kSpriteMaxExtent / 2 || height > kSpriteMaxExtent / 2) {
        return failWith(kErrUnitTableFull);
    }
    // A real unit is created just to be drawn, so every path from here on has to reach
    // unitDestroy.
    Result<UnitRecord*> created = unitCreate(view, typeId, player, 0x6000000, 0x6000000, 0, 1);
    if (!created) return failWith(created.error());
    UnitRecord* unit = *created;
    SceneNode* node = unit->node;
    // A factory is shown without its door.
    SceneNode* door = nullptr;
    if (unit->lead->type->objectClass == kFactoryClass && node->childCount > kDoorSlot) {
        door = node->children[kDoorSlot];
        node->children[kDoorSlot] = nullptr;
    }
    node->angles = {0, 0x3000, 0x2000};
    node->flags |= kNodeChanged;
    node->colour = 0xffffffffu;
    modelUpdate(*node);

    const int32_t x = node->world.t[0], y = node->world.t[1], z = node->world.t[2];
    // The box starts as the node's own position, which modelUpdate has just computed, for
    // modelWorldBounds to work on.
    ModelBoundsBox = {x, x, y, y, z, z};
    modelWorldBounds(*node);
    const BoundsBox box = ModelBoundsBox;
    const int32_t extent = std::max(box.maxY - box.minY, box.maxZ - box.minZ);
    // The camera stands four extents beyond the largest x, centred on y and z. With y from 0 to
    // 0x400 and z from 0 to 0x200 the extent is 0x400, so it stands 0x1000 out, at y 0x200 and z
    // 0x100.
    const PictureCamera camera{box.maxX + 4 * extent, box.minY + (box.maxY - box.minY) / 2,
                               box.minZ + (box.maxZ - box.minZ) / 2, 0x800, -0x8000, 0, 4};
    SceneNode* const nodes[1] = {node};
    Result<SpriteSet*> picture = device3DServices.dev3dRenderToPicture(
        nodes, 1, 2 * width, 2 * height, camera, PictureSun{0x6000, -0x1999}, PictureLight{0xffc0c0c0u, 0xff606060u});
    // The door goes back before the unit is destroyed, so that the model is whole again when it is
    // taken apart.
    if (door != nullptr) node->children[kDoorSlot] = door;
    // Comes before the picture is checked, so the unit is removed after a failed rendering too.
    unitDestroy(unit, view);
    if (!picture) return failWith(picture.error());

    uint8_t* bytes = spriteBytes(*picture);
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    unitReducePortrait(bytes + kPicturePixels, w, h);
    SpriteImage image = spriteImage(*picture, 0);
    image.width = width;
    image.height = height;
    image.storedWidth = width;
    image.storedRows = height;
    // image is a copy of the directory entry, so the new sizes must be written back to the
    // picture.
    std::memcpy(bytes + kPictureEntry, &image, sizeof image);
    // The reduced pixels fill only a quarter of the rendered area: at 64 x 64 that is 16384 bytes
    // plus header and entry. The rest is given back below.
    const uint32_t size = w * h * 4 + kPicturePixels;
    (*picture)->totalSize = size;
    (void)memoryServices.memShrink(*picture, size);
    return *picture;
}
