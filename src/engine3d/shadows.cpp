/*
 * Turns a lit object into a shadow picture and a patch of triangles lying on the ground.
 * shadowProject measures the object's tree in light space, recentres and scales it to the current
 * slot, settles twelve points on the terrain, queues the triangles and fills the slot last. The
 * global shadowAtlas carries the state between these steps: its origin, combined matrix, bounds
 * and slot cursor change as a node is worked on, so two nodes cannot be projected at once. A frame
 * runs shadowBeginFrame, the projections, then shadowEndFrame, which hands the touched textures to
 * the device.
 */
#include "engine3d/shadows.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "display/sprite_set.h"
#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/fixed_math.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/scene_node.h"
#include "engine3d/sine_table.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_queue.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "platform/services.h"

// Starts zeroed, and a null picture is what makes the frame functions return at once before an
// atlas exists and after it is freed.
constinit ShadowAtlas shadowAtlas{};

namespace {

// Widens 8 bits to 12 so that both ends are exact: 0 stays 0, and 255 gives 4080 + 15 = 4095.
constexpr std::array<ShadowFadeEntry, 256> makeFadeTable() {
    std::array<ShadowFadeEntry, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) table[i].alpha = static_cast<uint16_t>(i * 16 + i / 16);
    return table;
}

// A slot in multiples of 32 makes the blur's step s / 16 a whole number of at least 2 and its
// halves and quarters exact.
constexpr uint32_t kBlurBlock = 32;
constexpr int32_t kWholeTravel = 0x5000;  // travel at which a shadow has faded out

// Adds through unsigned values so that an overflow wraps instead of being undefined: 0x7fffffff +
// 1 becomes the lowest negative number.
int32_t add32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t sub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

Vec3 plus(const Vec3& a, const Vec3& b) { return {add32(a.x, b.x), add32(a.y, b.y), add32(a.z, b.z)}; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {sub32(a.x, b.x), sub32(a.y, b.y), sub32(a.z, b.z)}; }
Vec3 half(const Vec3& a) { return {a.x >> 1, a.y >> 1, a.z >> 1}; }
Vec3 negated(const Vec3& a) { return {sub32(0, a.x), sub32(0, a.y), sub32(0, a.z)}; }

Vec3 positionOf(const SceneNode& node) { return {node.world.t[0], node.world.t[1], node.world.t[2]}; }

// The node's world matrix with its translation taken from the shadow origin.
Mat3x4 relativeWorld(const SceneNode& node) {
    Mat3x4 m = node.world;
    m.t[0] = sub32(m.t[0], shadowAtlas.origin.x);
    m.t[1] = sub32(m.t[1], shadowAtlas.origin.y);
    m.t[2] = sub32(m.t[2], shadowAtlas.origin.z);
    return m;
}

const ModelLod* shadowBlockOf(const SceneNode& node) {
    return node.model != nullptr ? node.model->shadowBlock : nullptr;
}

// True as soon as one node of the tree has a shadow block. The depth limit matches walkTree's, so
// a block that the walk would not reach does not count here either.
bool shadowTreeHasBlock(const SceneNode& node, uint32_t depth) {
    if (shadowBlockOf(node) != nullptr) return true;
    if (depth >= kSceneTreeMaxDepth) return false;
    const uint32_t count = std::min(node.childCount, kSceneNodeChildSlots);
    for (uint32_t i = count; i-- > 0;) {
        if (node.children[i] != nullptr && shadowTreeHasBlock(*node.children[i], depth + 1)) return true;
    }
    return false;
}

// Walks the tree from node, giving each node to visit.
template <class Visit>
void walkTree(SceneNode& node, uint32_t depth, Visit& visit) {
    visit(node);
    if (depth >= kSceneTreeMaxDepth) return;
    // The stored count is capped at the array's size before it is used as an index, and slots
    // below it may be null.
    const uint32_t count = std::min(node.childCount, kSceneNodeChildSlots);
    for (uint32_t i = 0; i < count; ++i) {
        if (node.children[i] != nullptr) walkTree(*node.children[i], depth + 1, visit);
    }
}

// Widens the atlas bounds by each vertex. The vertex's viewPosition is used as scratch space and
// is overwritten here and again by drawMeshes, so no value in it survives a shadow.
void shadowMeshBounds(ModelMesh& mesh) {
    ShadowAtlas& a = shadowAtlas;
    for (ModelVertex& vertex : mesh.vertices) {
        matTransformPointXY(a.combined, vertex.position, vertex.viewPosition);
        a.minX = std::min(a.minX, vertex.viewPosition.x);
        a.maxX = std::max(a.maxX, vertex.viewPosition.x);
        a.minY = std::min(a.minY, vertex.viewPosition.y);
        a.maxY = std::max(a.maxY, vertex.viewPosition.y);
    }
}

// Needs the bounds preset to their inverted extremes and the origin set to the root's position.
// Bounds that no vertex has touched stay inverted, which the caller takes as nothing to draw.
void shadowTreeBounds(SceneNode& root) {
    auto visit = [](SceneNode& node) {
        const ModelLod* block = shadowBlockOf(node);
        if (block == nullptr) return;
        const Mat3x4 world = relativeWorld(node);
        matMultiply(cameraState.lightMatrix, world, shadowAtlas.combined);
        for (ModelMesh& mesh : block->meshes) shadowMeshBounds(mesh);
    };
    walkTree(root, 0, visit);
}

void drawMeshes(ModelMesh& mesh) {
    // The projection must already be in shadowAtlas.combined: it turns model coordinates straight
    // into Fix12 texels about the slot centre, the form shadowFillTriangle takes.
    for (ModelVertex& vertex : mesh.vertices) matTransformXYWhole(shadowAtlas.combined, vertex.position, vertex.viewPosition);
    for (const ModelFace& face : mesh.faces) {
        shadowFillTriangle(&mesh.vertices[face.corner[0].vertex].viewPosition,
                           &mesh.vertices[face.corner[1].vertex].viewPosition,
                           &mesh.vertices[face.corner[2].vertex].viewPosition);
    }
}

// The soft meshes are blurred afterwards, the hard ones drawn over them as
// they are; both fill the same silhouette.
void shadowDrawSoftMeshes(ModelMesh& mesh) { drawMeshes(mesh); }
void shadowDrawHardMeshes(ModelMesh& mesh) { drawMeshes(mesh); }

// Draws the meshes of the tree whose soft bit equals soft; gives how many.
uint32_t drawTree(SceneNode& root, bool soft) {
    uint32_t drawn = 0;
    auto visit = [&](SceneNode& node) {
        const ModelLod* block = shadowBlockOf(node);
        if (block == nullptr) return;
        const Mat3x4 world = relativeWorld(node);
        matMultiplyShift12(shadowAtlas.projection, world, shadowAtlas.combined);
        for (ModelMesh& mesh : block->meshes) {
            if (((mesh.flags & 1) != 0) != soft) continue;
            if (soft) {
                shadowDrawSoftMeshes(mesh);
            } else {
                shadowDrawHardMeshes(mesh);
            }
            ++drawn;
        }
    };
    walkTree(root, 0, visit);
    return drawn;
}

uint32_t shadowDrawSoftTree(SceneNode& node) { return drawTree(node, true); }
void shadowDrawHardTree(SceneNode& node) { (void)drawTree(node, false); }

std::optional<int32_t> topHeight(const MapRecord* map, const Vec3& p) {
    return modelWorldRoutines.mapTopHeightAt(map, p.x, p.y);
}

// This cast continues the border cells past the map's edge, so a corner whose ray leaves the map
// can still land.
std::optional<int32_t> traceShadow(const MapRecord* map, const Vec3& p, int32_t length, Angle16 heading,
                                   Angle16 elevation) {
    return modelWorldRoutines.mapTraceRayShadow(map, p.x, p.y, p.z, length, heading, elevation);
}

// Brings one corner onto the terrain along the sun's rays; false drops the
// whole shadow.
bool settleCorner(ShadowCorner& corner, const MapRecord* map, int32_t radius, int32_t extent) {
    const Angle16 heading = cameraState.sunHeading;
    const Angle16 elevation = cameraState.sunElevation;
    const int32_t reach = add32(radius, radius);
    const std::optional<int32_t> ground = topHeight(map, corner.position);
    if (!ground) return false;

    if (*ground < corner.position.z) {
        if (const std::optional<int32_t> hit = traceShadow(map, corner.position, reach, heading, elevation)) {
            corner.position = plus(corner.position, vecFromAngles(elevation, heading, *hit));
            corner.travelled = *hit;
            return true;
        }
        if (corner.v == extent) return false;
        corner.travelled = reach;
        corner.position = plus(corner.position, vecFromAngles(elevation, heading, reach));
        // Straight down across the sun's rays, as far as the slot still has
        // room for the shadow to stretch.
        const Angle16 downElevation = -0x4000 - elevation;
        const Angle16 downHeading = heading ^ 0x8000;
        // The room left in v limits the length. With radius 100 and v at half the extent, the cast
        // is 200 / 2 = 100 units long; a drop of 100 then adds 100 / 100 / 2 = half the extent,
        // which brings v exactly to its end.
        const auto length = static_cast<int32_t>(int64_t{reach} * (int64_t{extent} - corner.v) / extent);
        const std::optional<int32_t> drop = modelWorldRoutines.mapTraceRayGround(
            map, corner.position.x, corner.position.y, corner.position.z, length, downHeading, downElevation);
        if (!drop) return false;
        corner.position = plus(corner.position, vecFromAngles(downElevation, downHeading, *drop));
        corner.v = add32(corner.v, static_cast<int32_t>(int64_t{*drop} * extent / radius / 2));
        return corner.v <= extent;
    }

    // At or under the terrain (in water or a hollow): rise to it, at most by
    // the radius, shifting v by how far the rays would have come.
    corner.travelled = 0;
    // The ground is not below the corner here, so the unsigned difference is the true distance
    // even where a signed one would overflow.
    const uint32_t under = static_cast<uint32_t>(*ground) - static_cast<uint32_t>(corner.position.z);
    const auto rise = static_cast<int32_t>(std::min(under, static_cast<uint32_t>(radius)));
    const int64_t along = (int64_t{rise} * angCos(elevation)) >> 29;
    corner.v = sub32(corner.v, static_cast<int32_t>(int64_t{extent} * along / radius));
    if (corner.v >= 0) {
        corner.position.z = add32(corner.position.z, rise);
        return true;
    }
    // The shift went past the slot's start. The corner takes v = 0 and is placed where the ray
    // coming in from the sun side meets the terrain: it steps back two radii and casts forward
    // over the same length. Its travel stays 0, so it is drawn at full strength.
    corner.v = 0;
    corner.position = minus(corner.position, vecFromAngles(elevation, heading, reach));
    const std::optional<int32_t> hit = traceShadow(map, corner.position, reach, heading, elevation);
    if (!hit) return false;
    corner.position = plus(corner.position, vecFromAngles(elevation, heading, *hit));
    return true;
}

// The grid: the inner square of the four half-way corners and the ring of
// twelve triangles around it.
constexpr std::array<std::array<uint8_t, 3>, kShadowTriangles> kTriangles = {{
    {8, 10, 9},
    {11, 10, 9},
    {8, 10, 6},
    {11, 10, 5},
    {11, 7, 9},
    {8, 4, 9},
    {8, 0, 6},
    {2, 10, 6},
    {2, 10, 5},
    {11, 3, 5},
    {11, 7, 3},
    {1, 7, 9},
    {1, 4, 9},
    {8, 4, 0},
}};

// settleCorner changes no corner but the one it is given, so this order decides which failing
// corner ends the work first, not where the others land.
constexpr std::array<uint8_t, kShadowCorners> kSettleOrder = {0, 2, 1, 3, 4, 5, 6, 7, 8, 10, 9, 11};

// Gives the vertex alpha from the distance travelled and the node's own alpha. Full strength lasts
// up to a travel of 4160, where (20480 - 4160) >> 6 = 255; beyond that it falls to 0. With node
// alpha 255, q is 127 * 257 >> 4 = 2039, and 4095 * 2039 >> 16 = 127, so a shadow is at most about
// half opaque.
uint32_t shadowAlpha(int32_t travelled, uint32_t nodeColour) {
    int32_t t = (kWholeTravel - travelled) >> 6;
    t = std::clamp(t, 0, 255);
    const uint32_t a = nodeColour >> 24;
    const uint32_t q = ((a >> 1) * 257) >> 4;
    return (uint32_t{ShadowFadeTable[static_cast<uint32_t>(t)].alpha} * q) >> 16;
}

}  // namespace

constinit const std::array<ShadowFadeEntry, 256> ShadowFadeTable = makeFadeTable();

Result<> shadowCreateAtlas(uint32_t textureCount, uint32_t slotSize, uint32_t textureSide) {
    // The old atlas goes before the sizes are checked, so a refused request also leaves no atlas
    // behind.
    shadowFreeAtlas();
    if (textureCount == 0 || slotSize == 0 || slotSize % kBlurBlock != 0 || textureSide < slotSize ||
        textureSide % slotSize != 0) {
        return failWith(kErrShadowAtlasSize);
    }
    ShadowAtlas& a = shadowAtlas;

    // The buffer is twice the slot in both directions, which leaves a border of half a slot on
    // each side. It is zeroed here once; the blur writes the inner square and relies on the border
    // staying 0.
    const uint64_t workBytes = uint64_t{2 * slotSize} * (2 * slotSize);
    const Result<void*> work = memoryServices.memAlloc(static_cast<uint32_t>(std::min<uint64_t>(workBytes, UINT32_MAX)));
    if (!work) return failWith(work.error());
    std::memset(*work, 0, workBytes);

    const uint64_t texels = uint64_t{textureSide} * textureSide;
    const uint64_t pixelStart = kShadowAtlasDirectory + uint64_t{kSpriteImageBytes} * textureCount;
    const uint64_t total = pixelStart + texels * textureCount;
    // A size beyond 32 bits is a request the memory manager refuses with its
    // own error.
    const Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)));
    if (!block) {
        (void)memoryServices.memFree(*work);
        return failWith(block.error());
    }
    uint8_t* bytes = static_cast<uint8_t*>(*block);
    std::memset(bytes, 0, total);
    auto* picture = reinterpret_cast<SpriteSet*>(bytes);
    std::memcpy(picture->magic, "gfx", 4);
    picture->totalSize = static_cast<uint32_t>(total);
    picture->imageCount = textureCount;
    picture->paletteCount = 1;
    picture->directoryOffset = kShadowAtlasDirectory;
    PaletteEntry* palette = spritePalette(picture, 0);
    // White with alpha i, so a texel's value is its opacity: entry 128 is 0x80ffffff.
    for (uint32_t i = 0; i < 256; ++i) palette[i] = {0x00ffffffu + (i << 24), 0};
    for (uint32_t i = 0; i < textureCount; ++i) {
        const auto side = static_cast<int32_t>(textureSide);
        const SpriteImage image{side, side, 0, static_cast<uint32_t>(pixelStart + texels * i), 0, 0, side, side};
        std::memcpy(bytes + kShadowAtlasDirectory + kSpriteImageBytes * i, &image, sizeof image);
    }

    const Result<TextureSet*> textures = device3DServices.dev3dCreateTextureSet(picture);
    if (!textures) {
        (void)memoryServices.memFree(picture);
        (void)memoryServices.memFree(*work);
        return failWith(textures.error());
    }

    // The global is filled in after the last step that can fail. Until then the new blocks are
    // held by local variables alone, and each failure path above frees them itself.
    a = ShadowAtlas{};
    a.side = textureSide;
    a.slotSize = slotSize;
    a.textureCount = textureCount;
    a.work = static_cast<uint8_t*>(*work);
    // Skips half a slot of rows and half a slot of columns: with s = 32 the rows are 64 wide and
    // the offset is 16 * 64 + 16 = 1040.
    a.workOrigin = a.work + (slotSize / 2) * (2 * slotSize) + slotSize / 2;
    a.picture = picture;
    a.textures = *textures;
    // A whole texture side is 0x100000 in texture coordinates, so a slot of 32 in a side of 64
    // spans 0x80000.
    a.slotExtent = static_cast<int32_t>((uint64_t{0x100000} * slotSize) / textureSide);
    a.slotStep = a.slotExtent;
    // One texel short of the slot's half: for s = 32 the limit is 15 texels, so the filler writes
    // offsets -15 to 14 of the slot's -16 to 15.
    a.clampHigh = static_cast<int32_t>((slotSize >> 1) - 1) << 12;
    a.clampLow = -a.clampHigh;
    // No frame has started: nothing may be drawn into a slot yet.
    a.full = 1;
    return {};
}

Result<> shadowCreateStoredAtlas() {
    const SettingAtlasSizes sizes = settingAtlasSizes();
    const Result<> made = shadowCreateAtlas(sizes.count, sizes.slot, sizes.side);
    if (made) return {};
    // Static because the text is handed on by errReadyText and has to outlive this call. A later
    // failure writes over it.
    static char16_t text[ErrorArgLines::kLineChars * 2];
    char cause[ErrorArgLines::kLineChars];
    errFormatMessage(made.error(), cause, sizeof cause);
    const std::string message = "error: the shadow atlas (" + std::to_string(sizes.count) + " textures of " +
                                std::to_string(sizes.side) + " x " + std::to_string(sizes.side) +
                                " texels, slots of " + std::to_string(sizes.slot) + ") cannot be made. " + cause;
    const size_t length = std::min(message.size(), std::size(text) - 1);
    // The cast to unsigned char keeps bytes above 127 from being sign-extended into the 16-bit
    // character.
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<unsigned char>(message[i]);
    text[length] = 0;
    return failWith(errReadyText(text));
}

void shadowFreeAtlas() {
    ShadowAtlas& a = shadowAtlas;
    // The texture set was made from the picture, so it is released first. Clearing the pointers
    // lets a second call pass without freeing twice.
    if (a.textures != nullptr) (void)device3DServices.dev3dFreeTextureSet(a.textures);
    if (a.picture != nullptr) (void)memoryServices.memFree(a.picture);
    if (a.work != nullptr) (void)memoryServices.memFree(a.work);
    a.textures = nullptr;
    a.picture = nullptr;
    a.work = nullptr;
    a.workOrigin = nullptr;
    a.slotCentre = nullptr;
    a.full = 1;
}

void shadowBeginFrame() {
    ShadowAtlas& a = shadowAtlas;
    if (a.picture == nullptr) return;
    a.detailMargin = static_cast<int32_t>(4 * TextureDetailShift);
    uint8_t* pixels = spriteBytes(a.picture) + kShadowAtlasDirectory + kSpriteImageBytes * a.textureCount;
    std::memset(pixels, 0, size_t{a.side} * a.side * a.textureCount);
    // Half a slot down and half a slot right: with side 64 and s = 32 this is 65 * 32 / 2 = 1040,
    // row 16 and column 16.
    a.slotCentre = pixels + ((a.side + 1) * a.slotSize) / 2;
    a.slotX = 0;
    a.slotY = 0;
    a.textureIndex = 0;
    a.uOrigin = 0;
    a.vOrigin = 0;
    a.full = 0;
}

// Slots are taken left to right, then band by band, then texture by texture. With side 64 and s =
// 32 the centre offset runs 1040, 1072, 3088, 3120, and then 5136, which is 4096 + 1040 in the
// second texture. Once full is set the centre lies past the last texture and must not be written
// through.
void shadowNextSlot() {
    ShadowAtlas& a = shadowAtlas;
    a.slotX += a.slotSize;
    a.slotCentre += a.slotSize;
    a.uOrigin += a.slotStep;
    if (a.slotX < a.side) return;
    // Back to the band's first column, then down one band.
    a.slotCentre -= a.side;
    a.slotCentre += size_t{a.slotSize} * a.side;
    a.slotX = 0;
    a.uOrigin = 0;
    a.slotY += a.slotSize;
    a.vOrigin += a.slotStep;
    if (a.slotY < a.side) return;
    // The centre is now in the next texture's first slot, since the textures
    // lie one after another.
    ++a.textureIndex;
    a.slotY = 0;
    a.vOrigin = 0;
    if (a.textureIndex >= a.textureCount) a.full = 1;
}

void shadowEndFrame() {
    const ShadowAtlas& a = shadowAtlas;
    if (a.picture == nullptr) return;
    // Textures before the cursor have had their slots taken. When the atlas is full the cursor
    // equals textureCount, and this loop covers the whole atlas.
    for (uint32_t i = 0; i < a.textureIndex && i < a.textureCount; ++i) {
        device3DServices.dev3dUpdateAlphaTexture(a.textures, i);
    }
    // The cursor's texture is sent if at least one of its slots is taken; a cursor still on the
    // first slot means nothing was drawn there.
    if (a.full == 0 && (a.slotX != 0 || a.slotY != 0)) device3DServices.dev3dUpdateAlphaTexture(a.textures, a.textureIndex);
}

void shadowFillTriangle(const Vec3* a, const Vec3* b, const Vec3* c) {
    const ShadowAtlas& atlas = shadowAtlas;
    const int32_t limit = atlas.clampHigh;
    std::array<Vec3, 3> p = {*a, *b, *c};
    // Sorting by y makes the order of the corners irrelevant and gives one long edge from the
    // first to the last, with the other two meeting at the middle one.
    std::sort(p.begin(), p.end(), [](const Vec3& l, const Vec3& r) { return l.y < r.y; });
    if (p[0].y < -limit) p[0].y = -limit;
    if (p[1].y < -limit) p[1].y = -limit;
    if (p[2].y < -limit) return;
    if (p[2].y > limit) p[2].y = limit;
    if (p[1].y > limit) p[1].y = limit;
    if (p[0].y > limit) return;
    // The triangle is bent into the slot, not clipped.
    for (Vec3& point : p) point.x = std::clamp(point.x, -limit, limit);

    const int32_t startRow = p[0].y >> 12;
    const int32_t total = (p[2].y - p[0].y) >> 12;
    // A triangle less than one row high fills nothing, and the division below needs a nonzero row
    // count.
    if (total == 0) return;
    const int32_t upper = (p[1].y - p[0].y) >> 12;
    const int32_t lower = total - upper;
    const int64_t longSlope = (int64_t{p[2].x} - p[0].x) / total;
    const int64_t upperSlope = upper != 0 ? (int64_t{p[1].x} - p[0].x) / upper : 0;
    const int64_t lowerSlope = lower != 0 ? (int64_t{p[2].x} - p[1].x) / lower : 0;

    // Each row is filled between the long edge and the short edge beside it. For texel corners (0,
    // 0), (8, 4), (0, 8), row 2 runs from 0 to 2 * 2 = 4 and sets columns 0 to 3; the right end is
    // left out.
    for (int32_t i = 0; i < total; ++i) {
        const int64_t longX = p[0].x + i * longSlope;
        const int64_t edgeX = i < upper ? p[0].x + i * upperSlope : p[1].x + (i - upper) * lowerSlope;
        const auto from = static_cast<int32_t>(std::min(longX, edgeX) >> 12);
        const auto to = static_cast<int32_t>(std::max(longX, edgeX) >> 12);
        if (to <= from) continue;
        uint8_t* row = atlas.slotCentre + static_cast<ptrdiff_t>(startRow + i) * atlas.side;
        std::memset(row + from, 0xff, static_cast<size_t>(to - from));
    }
}

void shadowBlurSlot() {
    const ShadowAtlas& a = shadowAtlas;
    const auto s = static_cast<ptrdiff_t>(a.slotSize);
    const auto side = static_cast<ptrdiff_t>(a.side);
    const ptrdiff_t workRow = 2 * s;
    uint8_t* slot = a.slotCentre - (s / 2) * side - s / 2;
    for (ptrdiff_t y = 0; y < s; ++y) {
        // The slot is copied before it is rewritten, since blurring in place would feed finished
        // texels into later sums. A filled texel becomes 255 >> 5 = 7.
        for (ptrdiff_t x = 0; x < s; ++x) a.workOrigin[y * workRow + x] = static_cast<uint8_t>(slot[y * side + x] >> 5);
    }
    static constexpr uint8_t kWeights[5][5] = {
        {0, 1, 1, 1, 0}, {1, 1, 3, 1, 1}, {1, 3, 4, 3, 1}, {1, 1, 3, 1, 1}, {0, 1, 1, 1, 0},
    };
    // The samples reach 2 * d = s / 8 texels out, well inside the zero border of s / 2.
    // Neighbouring slots therefore never bleed into this one.
    const ptrdiff_t d = s / 16;
    for (ptrdiff_t y = 0; y < s; ++y) {
        for (ptrdiff_t x = 0; x < s; ++x) {
            uint32_t sum = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                const uint8_t* row = a.workOrigin + (y + dy * d) * workRow + x;
                for (int dx = -2; dx <= 2; ++dx) sum += uint32_t{kWeights[dy + 2][dx + 2]} * row[dx * d];
            }
            // The weights add up to 32, so a fully covered neighbourhood gives 7 * 32 = 224, a
            // little lighter than the 255 of the hard meshes.
            slot[y * side + x] = static_cast<uint8_t>(std::min<uint32_t>(sum, 255));
        }
    }
}

// Every reason to skip the node comes before the first texel is written, so a skipped node leaves
// the slot empty for the next one.
void shadowProject(SceneNode& node, ViewRecord* view) {
    ShadowAtlas& a = shadowAtlas;
    const CameraState& cam = cameraState;
    if (a.picture == nullptr || a.full != 0) return;
    a.origin = positionOf(node);
    const Vec3 rel = minus(a.origin, cam.eye);

    if (!shadowTreeHasBlock(node, 0)) return;

    // Two and a quarter radii rather than one, because the shadow may land up to two radii from an
    // object that is itself out of sight: radius 400 gives 900.
    const auto reach = static_cast<int32_t>(int64_t{node.radius} * 9 / 4);
    for (const Vec3& plane : cam.frustumPlanes) {
        if (vecDot28(plane, rel) > reach) return;
    }

    Vec3 inView;
    matTransformPoint(cam.viewMatrix, a.origin, inView);
    const int32_t modelRadius = node.model != nullptr ? node.model->radius : 0;
    const int64_t depth = int64_t{inView.z} - cam.focalFactor;
    if (depth <= 0 || depth <= modelRadius) return;

    // The radius divides the stretch of the corners; a tree without one has
    // nothing to lay down.
    const int32_t radius = node.radius;
    if (radius <= 0) return;
    const MapRecord* map = view != nullptr ? modelWorldRoutines.viewMap(view) : nullptr;
    if (map == nullptr) return;

    a.minX = 0x7fffffff;
    a.minY = 0x7fffffff;
    a.maxX = -0x7fffffff;
    a.maxY = -0x7fffffff;
    shadowTreeBounds(node);
    // Catches a tree without vertices and a silhouette with no width or height, either of which
    // would spoil the divisions by width and height below.
    if (a.maxX <= a.minX || a.maxY <= a.minY) return;

    const Angle16 sunHeading = cam.sunHeading;
    const Angle16 sunElevation = cam.sunElevation;
    const Angle16 across = (sunHeading + 0x4000) & 0xffff;
    const Angle16 up = sunElevation + 0x4000;
    const auto midX = static_cast<int32_t>((int64_t{a.minX} + a.maxX) / 2);
    const auto midY = static_cast<int32_t>((int64_t{a.minY} + a.maxY) / 2);
    // Moves the origin to the middle of the silhouette. Light-space x and y run against these two
    // directions, hence the subtraction, and hence u and v being 0 at the positive ends of the
    // axes below.
    a.origin = minus(a.origin, vecFromAngles(0, across, midX));
    a.origin = minus(a.origin, vecFromAngles(up, sunHeading, midY));

    const auto width = static_cast<uint32_t>(int64_t{a.maxX} - a.minX);
    const auto height = static_cast<uint32_t>(int64_t{a.maxY} - a.minY);
    // Width and height are scaled separately, so the silhouette fills the slot whatever its shape,
    // and the grid, built from the same width and height, undoes the distortion. With s = 32 and a
    // margin of 4, it spans 28 texels each way.
    const uint64_t room = (uint64_t{static_cast<uint32_t>(static_cast<int32_t>(a.slotSize) - a.detailMargin)}) << 24;
    const auto kx = static_cast<uint32_t>(room / width);
    const auto ky = static_cast<uint32_t>(room / height);
    a.projection = Mat3x4{};
    for (int j = 0; j < 3; ++j) {
        a.projection.r[0][j] = static_cast<int32_t>((int64_t{cam.lightMatrix.r[0][j]} * kx) >> 28);
        a.projection.r[1][j] = static_cast<int32_t>((int64_t{cam.lightMatrix.r[1][j]} * ky) >> 28);
    }

    const int32_t extent = a.slotExtent;
    const Vec3 axisA = vecFromAngles(0, across, static_cast<int32_t>(width / 2));
    const Vec3 axisB = vecFromAngles(up, sunHeading, static_cast<int32_t>(height / 2));
    const Vec3 halfA = half(axisA);
    const Vec3 halfB = half(axisB);
    // Stops just short of the slot's end so that the far edge does not sample the neighbouring
    // slot. For an extent of 0x80000, far is 0x7f000, middle 0x40000 and quarter 0x20000.
    const int32_t far = extent - 0x1000;
    const int32_t middle = extent >> 1;
    const int32_t quarter = extent >> 2;
    // Points 0 to 3 are the outer corners, 4 to 7 the middles of the sides and 8 to 11 the
    // half-way corners, the numbering that kTriangles and uOffsets rely on.
    const std::array<std::pair<Vec3, int32_t>, kShadowCorners> starts = {{
        {plus(axisA, axisB), 0},
        {minus(axisA, axisB), far},
        {plus(negated(axisA), axisB), 0},
        {minus(negated(axisA), axisB), far},
        {axisA, middle},
        {negated(axisA), middle},
        {axisB, 0},
        {negated(axisB), far},
        {plus(halfA, halfB), middle - quarter},
        {minus(halfA, halfB), middle + quarter},
        {plus(negated(halfA), halfB), middle - quarter},
        {minus(negated(halfA), halfB), middle + quarter},
    }};
    for (uint32_t i = 0; i < kShadowCorners; ++i) {
        a.corners[i] = {plus(a.origin, starts[i].first), starts[i].second, 0};
    }
    for (const uint8_t i : kSettleOrder) {
        if (!settleCorner(a.corners[i], map, radius, extent)) return;
    }

    TriangleQueue* queue = cam.currentQueue;
    TriangleRecord* first = triReserve14(queue);
    if (first == nullptr) return;

    const std::array<int32_t, kShadowCorners> uOffsets = {
        0, 0, far, far, 0, far, middle, middle, middle - quarter, middle - quarter, middle + quarter, middle + quarter,
    };
    std::array<TriVertex, kShadowCorners> vertices;
    for (uint32_t i = 0; i < kShadowCorners; ++i) {
        Vec3 p;
        matTransformPoint(cam.viewMatrix, a.corners[i].position, p);
        // Triangles are not clipped here, so one point in front of the focal distance drops the
        // shadow, and the fourteen reserved records must be given back.
        if (p.z < cam.focalFactor) {
            triUnreserve(queue);
            return;
        }
        const Vec2 screen = camProject(p);
        vertices[i] = TriVertex{
            .screenX = screen.x,
            .screenY = screen.y,
            .viewX = p.x,
            .viewY = p.y,
            // Nearer than the ground it lies on, so it wins the depth test;
            // right at the eye it stays the nearest rather than wrapping to
            // the farthest.
            .depth = static_cast<uint32_t>(std::max(p.z - 0x1000, 0)),
            .u = add32(a.uOrigin, uOffsets[i]),
            .v = add32(a.corners[i].v, a.vOrigin),
            .colour = shadowAlpha(a.corners[i].travelled, node.colour) << 24,
        };
    }

    const TextureDescriptor* texture = &textureSetDescriptors(a.textures)[a.textureIndex];
    // Read before the loop, which writes the first record too, and then given to all fourteen.
    const uint32_t materialColour = first->materialColour;
    const uint32_t flags = first->flags;
    for (uint32_t t = 0; t < kShadowTriangles; ++t) {
        TriangleRecord& record = first[t];
        for (uint32_t k = 0; k < 3; ++k) record.vertex[k] = vertices[kTriangles[t][k]];
        record.materialColour = materialColour;
        record.texture = texture;
        record.flags = flags;
        record.reserved[0] = record.reserved[1] = record.reserved[2] = 0;
    }

    // The blur rewrites every texel of the slot, so it has to come after the soft meshes and
    // before the hard ones, which would otherwise lose their sharp edges.
    if (shadowDrawSoftTree(node) != 0) shadowBlurSlot();
    shadowDrawHardTree(node);
    shadowNextSlot();
}
