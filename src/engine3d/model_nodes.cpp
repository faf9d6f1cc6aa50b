/*
 * Turns a scene tree's local angles, offsets and map heights into world matrices, colours, radii
 * and block masks kept in the nodes themselves. A placement writes a node's position, and for the
 * map-based ones its angles as well; modelUpdate or modelUpdateNode must follow before the
 * matrices below it agree. Bounds, named points in world space and aiming read those results, so
 * they come after the update. The public calls are mostly thin entries to recursive helpers that
 * count their depth from 0. Heights and articulated poses come through modelWorldRoutines, and
 * fading shares ModelFadeTable once it is built.
 */
#include "engine3d/model_nodes.h"

#include <algorithm>
#include <cstddef>

#include "engine3d/fixed_math.h"
#include "engine3d/model_file.h"
#include "engine3d/ray_trace.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

// ---- Defaults of the installed routines -----------------------------------

const MapRecord* noMap(const ViewRecord*) { return nullptr; }
void noJoints(SceneNode*, ViewRecord*) {}

// Goes through unsigned because signed overflow is undefined in C++, while this wraps: 0x7fffffff
// + 1 gives -0x80000000. The same holds for sub32 and mul32.
int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Takes 64 bits so that callers can negate and add angles without overflow before the cut to one
// turn of 0x10000: -0x4000 becomes 0xc000, 0x11000 becomes 0x1000.
Angle16 mask16(int64_t a) { return static_cast<Angle16>(static_cast<uint64_t>(a) & 0xffffu); }

// The children of a node that the walks visit.
template <class Node, class Visit>
void forEachChild(Node& node, Visit visit) {
    // The count is clamped because a damaged node could claim more children than the slot array
    // holds.
    const uint32_t count = std::min(node.childCount, kSceneNodeChildSlots);
    for (uint32_t i = 0; i < count; ++i) {
        if (node.children[i] != nullptr) visit(*node.children[i]);
    }
}

// ---- Fading ------------------------------------------------------------------

constexpr uint8_t fadeEntry(uint32_t current, uint32_t target) {
    // The sums are 32-bit, so 250 + 21 is 271 and does not wrap like a byte. With a step of 21,
    // 100 towards 200 gives 121, while 190 towards 200 fails both tests and lands on 200 exactly,
    // so a fade never overshoots or oscillates.
    if (current + kModelFadeStep < target) return static_cast<uint8_t>(current + kModelFadeStep);
    if (target + kModelFadeStep < current) return static_cast<uint8_t>(current - kModelFadeStep);
    return static_cast<uint8_t>(target);
}

// Both arguments must be at most 255: a larger target would read another row and a larger current
// would leave the table.
uint8_t fadeStep(uint32_t current, uint32_t target) {
    // Until the 3D view has started, the same rule worked out in place.
    return ModelFadeTable != nullptr ? ModelFadeTable[current * 256 + target] : fadeEntry(current, target);
}

// A node at depth 63 is still coloured but its children are not visited, which ends the recursion
// on a cyclic tree.
void setColourBelow(SceneNode& node, uint32_t colour, uint32_t depth) {
    node.colour = colour;
    if (depth + 1 >= kSceneTreeMaxDepth) return;
    forEachChild(node, [&](SceneNode& child) { setColourBelow(child, colour, depth + 1); });
}

// ---- World matrices ------------------------------------------------------------

void matFromNodeAngles(const NodeAngles& a, Mat3x4& out) { matFromAngles(a.roll, a.elevation, a.heading, out); }

// Expects node.world to be final. Each child's matrix is finished before the recursion, since the
// grandchildren multiply by it.
void updateChildren(SceneNode& node, uint32_t depth) {
    if (depth + 1 >= kSceneTreeMaxDepth) return;
    forEachChild(node, [&](SceneNode& child) {
        Mat3x4 local{};
        matFromNodeAngles(child.parentAngles, local);
        // The offset goes in as the translation of the local matrix, so the parent's rotation
        // turns it along with the child.
        local.t[0] = child.parentOffset.x;
        local.t[1] = child.parentOffset.y;
        local.t[2] = child.parentOffset.z;
        matMultiply(node.world, local, child.world);
        const Angles3 angles = matToAngles(child.world);
        // For a child, parentAngles is the input and angles the result: a value written to a
        // child's angles is overwritten here.
        child.angles = {angles.a, angles.b, angles.c};
        child.flags |= kNodeChanged;
        child.colour = node.colour;
        updateChildren(child, depth + 1);
    });
}

// ---- Measures --------------------------------------------------------------------

// A value below the minimum lowers it; only a value that is not raises the
// maximum, so a box of one point widens as it should.
void grow(int32_t value, int32_t& min, int32_t& max) {
    // The box must start as one real point. From 5..5 the values 8 and 3 give 3..8, but from an
    // inverted empty box the falling values 5 and 3 would both only lower the minimum and leave
    // the maximum unset.
    if (value < min) {
        min = value;
    } else if (value > max) {
        max = value;
    }
}

// Uses each node's world matrix as it stands, so the tree must be updated first. A node without a
// model adds nothing itself, yet its children are still measured.
void growBounds(const SceneNode& node, uint32_t depth) {
    const ModelFile* model = node.model;
    if (model != nullptr && !model->lods.empty()) {
        for (const ModelMesh& mesh : model->lods[0].meshes) {
            for (const ModelVertex& vertex : mesh.vertices) {
                Vec3 p{};
                matTransformPoint(node.world, vertex.position, p);
                BoundsBox& box = ModelBoundsBox;
                grow(p.x, box.minX, box.maxX);
                grow(p.y, box.minY, box.maxY);
                grow(p.z, box.minZ, box.maxZ);
            }
        }
    }
    if (depth + 1 >= kSceneTreeMaxDepth) return;
    forEachChild(node, [&](const SceneNode& child) { growBounds(child, depth + 1); });
}

// Children are measured first because their radius enters the parent's. With an own radius of 100
// and a child of radius 50 at an offset of length 80, the result is 130. Only the offset's length
// counts, so turning a child does not change the radius.
void updateRadius(SceneNode& node, uint32_t depth) {
    uint32_t r = node.model != nullptr ? static_cast<uint32_t>(node.model->radius) : 0;
    if (depth + 1 < kSceneTreeMaxDepth) {
        forEachChild(node, [&](SceneNode& child) {
            updateRadius(child, depth + 1);
            r = std::max(r, vecLengthOf(child.parentOffset) + static_cast<uint32_t>(child.radius));
        });
    }
    node.radius = static_cast<int32_t>(r);
}

// ---- Placements ------------------------------------------------------------------

const MapRecord* mapOf(const ViewRecord* view) { return view != nullptr ? modelWorldRoutines.viewMap(view) : nullptr; }

// Changes only the translation: the rotation part of the matrix and the children's matrices stay
// old until the tree is updated.
void placeAt(SceneNode& node, int32_t x, int32_t y, int32_t z) {
    node.world.t[0] = x;
    node.world.t[1] = y;
    node.world.t[2] = z;
    node.flags |= kNodeChanged;
}

int32_t groundHeightOf(const SceneNode& node) { return node.model != nullptr ? node.model->groundHeight : 0; }

constexpr Angle16 kUpright = 0x4000;

// The placements that stand a node upright at a queried height.
template <auto Query, bool AddGroundHeight>
bool placeUpright(ViewRecord* view, SceneNode& node, int32_t x, int32_t y, int32_t heightOffset) {
    const MapRecord* map = mapOf(view);
    if (map == nullptr) return true;
    // Query names a slot, not a function, so the routine installed at the time of the call is
    // used.
    const std::optional<int32_t> height = (modelWorldRoutines.*Query)(map, x, y);
    if (!height) return false;
    // A height of 1000, an offset of 50 and a model ground height of 20 give 1070 on the ground,
    // and 1050 for the placements that leave the ground height out.
    int32_t z = add32(*height, heightOffset);
    if (AddGroundHeight) z = add32(z, groundHeightOf(node));
    placeAt(node, x, y, z);
    // Heading and roll are kept, so the node still faces the same way.
    node.angles.elevation = kUpright;
    return true;
}

}  // namespace

// The values go by position and must follow the order of the struct's fields. Several slots share
// one signature, so swapping two height queries or the two ray casts would still compile.
constinit ModelWorldRoutines modelWorldRoutines{noMap,          mapGroundHeightAt, mapSurfaceHeightAt, mapTopHeightAt,
                                                mapGroundHeightNormalAt, mapBlockMask, noJoints,           noJoints,
                                                mapTraceRayShadowDistance, mapTraceRayGroundDistance};

// May point into the middle of its memory block, so it must not be passed to a free routine.
uint8_t* ModelFadeTable = nullptr;
BoundsBox ModelBoundsBox{};

namespace {

// The table is in the heap: when the heap goes, the rule is worked out in
// place again until the next start builds it anew.
MemShutdownReset fadeTableReset{[] { ModelFadeTable = nullptr; }};

}  // namespace

// ---- Visibility colours ------------------------------------------------------

Result<> modelInitFadeTable() {
    if (ModelFadeTable != nullptr) return {};
    // Twice the table's size, so that a 65536-byte boundary lies inside with
    // the whole table after it: an entry's address is then the base with the
    // current value and the target as its two low bytes.
    const Result<void*> block = memoryServices.memAlloc(0x20000);
    // The pointer stays null on failure, and fading goes on with the rule worked out in place.
    if (!block) return failWith(block.error());
    const auto address = reinterpret_cast<uintptr_t>(*block);
    // Rounds up to the next boundary: a block at 0x12345678 gives a table at 0x12350000, which
    // ends at 0x12360000, before the block's end at 0x12365678.
    auto* table = reinterpret_cast<uint8_t*>((address + 0xffff) & ~uintptr_t{0xffff});
    for (uint32_t current = 0; current < 256; ++current) {
        for (uint32_t target = 0; target < 256; ++target) table[current * 256 + target] = fadeEntry(current, target);
    }
    // Set only after the fill, since a non-null pointer makes fadeStep read the table and a later
    // call return early.
    ModelFadeTable = table;
    memOnShutdown(fadeTableReset);
    return {};
}

// Sight is tested first, so the hidden flag matters only for a known node out of sight. Unlike
// modelFadeColour, this ignores kNodeFading.
uint32_t modelFogColour(const SceneNode& node) {
    if ((node.flags & kNodeInSight) != 0) return 0xffffffffu;
    if ((node.flags & kNodeKnown) == 0) return 0;
    return (node.flags & kNodeHiddenUnseen) != 0 ? 0x00ffffffu : 0xff878787u;
}

void modelSetColour(SceneNode& node, uint32_t colour) { setColourBelow(node, colour, 0); }

void modelFadeColour(SceneNode& node) {
    uint32_t grey = 0;
    uint32_t alpha = 0;
    if ((node.flags & kNodeInSight) != 0) {
        grey = 0xff;
        alpha = 0xff;
    } else if ((node.flags & kNodeKnown) != 0) {
        const bool hidden = (node.flags & kNodeHiddenUnseen) != 0;
        grey = hidden ? 0xff : 0x87;
        alpha = hidden ? 0 : 0xff;
    }
    // Fading overrides the alpha alone; the grey level still follows the visibility flags. From
    // 0xff the alpha needs 13 calls to reach 0.
    if ((node.flags & kNodeFading) != 0) alpha = 0;
    // The red byte stands for the grey level, and the result is written to all three channels. A
    // white node that becomes known but unseen goes from 0xffffffff to 0xffeaeaea in one call and
    // reaches 0xff878787 in the sixth.
    const uint32_t newGrey = fadeStep((node.colour >> 16) & 0xff, grey);
    const uint32_t newAlpha = fadeStep(node.colour >> 24, alpha);
    const uint32_t colour = newAlpha << 24 | newGrey * 0x010101u;
    // Only this node's colour is compared, so a settled tree costs no walk, but a descendant with
    // a different colour is then left as it is.
    if (colour != node.colour) modelSetColour(node, colour);
}

void modelApplyFogColour(SceneNode& node) {
    const uint32_t colour = modelFogColour(node);
    if (colour != node.colour) modelSetColour(node, colour);
}

// ---- World matrices ------------------------------------------------------------

void modelUpdateNode(SceneNode& node) {
    // A node with a parent keeps its matrix here, because its angles were derived from that
    // matrix.
    if (node.parent == nullptr) matFromNodeAngles(node.angles, node.world);
    updateChildren(node, 0);
}

void modelUpdate(SceneNode& node) {
    // Below a parent, the parent's matrix is taken as it stands: only a root
    // is rebuilt from its angles.
    if (node.parent != nullptr) {
        // This recomputes the node's siblings too and gives them the parent's colour.
        updateChildren(*node.parent, 0);
    } else {
        modelUpdateNode(node);
    }
}

// ---- Measures --------------------------------------------------------------------

void modelWorldBounds(const SceneNode& node) { growBounds(node, 0); }

void modelUpdateRadius(SceneNode& node) { updateRadius(node, 0); }

void modelUpdateBlockMasks(SceneNode& node, int32_t radius) {
    // Needs a current position and node radius. At x = 0x10000 with r = 0x4000 the span 0xc000 to
    // 0x14000 covers blocks 3 to 5, which gives the mask 0x38.
    const int32_t r = std::max(radius, node.radius);
    node.blockMaskX = modelWorldRoutines.mapBlockMask(node.world.t[0], r);
    node.blockMaskY = modelWorldRoutines.mapBlockMask(node.world.t[1], r);
}

// ---- Named points ----------------------------------------------------------------

const ModelNamedPoint* modelPointFind(const SceneNode& node, uint32_t group, uint32_t index) {
    if (node.namedPoints == nullptr) return nullptr;
    // Group 2, index 3 is key 35. An index must stay below 16, or it runs into the next group:
    // group 1, index 16 is the key of group 2, index 0.
    const uint32_t key = group * 16 + index;
    for (uint32_t i = 0; i < node.namedPointCount; ++i) {
        if (node.namedPoints[i].key == key) return &node.namedPoints[i];
    }
    return nullptr;
}

bool modelPointGet(const SceneNode& node, uint32_t group, uint32_t index, Vec3& point) {
    const ModelNamedPoint* entry = modelPointFind(node, group, index);
    point = entry != nullptr ? Vec3{entry->x, entry->y, entry->z} : Vec3{0, 0, 0};
    return entry != nullptr;
}

// Only as current as node.world: after a move or turn, update the tree first.
Vec3 modelPointToWorld(const SceneNode& node, const ModelNamedPoint& entry) {
    Vec3 world{};
    matTransformPoint(node.world, {entry.x, entry.y, entry.z}, world);
    return world;
}

// ---- Placements ------------------------------------------------------------------

std::optional<int32_t> viewTopHeightAt(const ViewRecord* view, int32_t x, int32_t y) {
    const MapRecord* map = mapOf(view);
    // A missing map yields a value, not an empty result, so a caller that tests only for empty
    // takes this for a real height.
    if (map == nullptr) return kNoMapHeight;
    return modelWorldRoutines.mapTopHeightAt(map, x, y);
}

bool modelPlaceOnGround(ViewRecord* view, SceneNode& node, int32_t x, int32_t y, int32_t heightOffset) {
    return placeUpright<&ModelWorldRoutines::mapGroundHeightAt, true>(view, node, x, y, heightOffset);
}

bool modelPlaceOnSurface(ViewRecord* view, SceneNode& node, int32_t x, int32_t y, int32_t heightOffset) {
    return placeUpright<&ModelWorldRoutines::mapSurfaceHeightAt, false>(view, node, x, y, heightOffset);
}

bool modelPlaceOnTop(ViewRecord* view, SceneNode& node, int32_t x, int32_t y, int32_t heightOffset) {
    return placeUpright<&ModelWorldRoutines::mapTopHeightAt, false>(view, node, x, y, heightOffset);
}

bool modelPlaceTilted(ViewRecord* view, SceneNode& node, int32_t x, int32_t y, int32_t heightOffset) {
    const MapRecord* map = mapOf(view);
    if (map == nullptr) return true;
    const std::optional<HeightNormal> ground = modelWorldRoutines.mapGroundHeightNormalAt(map, x, y);
    if (!ground) return false;
    placeAt(node, x, y, add32(add32(ground->height, groundHeightOf(node)), heightOffset));
    // The normal packs two angles: 0x40001234 means heading 0x1234 and elevation 0x4000. The
    // elevation is read as signed, so an upper half of 0xc000 becomes -0x4000. Roll is left alone.
    node.angles.heading = static_cast<Angle16>(ground->normal & 0xffffu);
    node.angles.elevation = static_cast<int16_t>(ground->normal >> 16);
    return true;
}

// Ignores the height offset and keeps the present z. The position must be set before the reset,
// which places the ground contacts that the solve then works between. With the default routines
// only the position changes.
bool modelPlaceCustom(ViewRecord* view, SceneNode& node, int32_t x, int32_t y, int32_t) {
    placeAt(node, x, y, node.world.t[2]);
    modelWorldRoutines.clsArticulatedReset(&node, view);
    modelWorldRoutines.clsArticulatedSolve(&node, view);
    return true;
}

// The placement kind is the index, so reordering changes what a kind does, and an index above 4
// reads past the array.
constinit const std::array<ModelPlacement, 5> ModelPlacementTable = {
    modelPlaceOnGround, modelPlaceOnSurface, modelPlaceTilted, modelPlaceCustom, modelPlaceOnTop};

// ---- Angles ------------------------------------------------------------------------

Vec3 vecRotateByAngles(int32_t x, int32_t y, int32_t z, Angle16 roll, Angle16 elevation, Angle16 heading) {
    Mat3x4 m{};
    matFromAngles(roll, elevation, heading, m);
    Vec3 out{};
    matRotateVector(m, {x, y, z}, out);
    return out;
}

Vec3 vecFromAnglesRotated(int32_t length, Angle16 elevation, Angle16 heading, Angle16 roll2, Angle16 elevation2,
                          Angle16 heading2) {
    Mat3x4 m{};
    matFromAngles(roll2, elevation2, heading2, m);
    Vec3 v{};
    // The vector is built in its own frame first and then turned by the second set of angles; the
    // matrix has no part in the first step.
    vecFromAnglesTo(elevation, heading, length, v);
    Vec3 out{};
    matRotateVector(m, v, out);
    return out;
}

Angle16 modelLocalHeading(const SceneNode& node, Angle16 elevation, Angle16 heading) {
    const NodeAngles& a = node.angles;
    // Only the heading of v is read, so the length 0x1000 does not scale the result; it just keeps
    // enough digits in the integer vector. For a child, node.angles holds world angles from the
    // last update, which must be current.
    const Vec3 v = vecFromAnglesRotated(0x1000, mask16(elevation), mask16(heading), mask16(-int64_t{a.roll}),
                                        mask16(a.elevation), mask16(int64_t{0x8000} + a.heading - a.roll));
    return mask16(int64_t{vecAngles(v.x, v.y, v.z).heading} + node.parentAngles.roll);
}

NodeAngles angCompose(const NodeAngles& first, const NodeAngles& second) {
    Mat3x4 a{};
    Mat3x4 b{};
    matFromNodeAngles(first, a);
    matFromNodeAngles(second, b);
    Mat3x4 product{};
    // The second rotation stands on the left so that it acts last, just as a parent's matrix
    // stands left of the local one in updateChildren. Rotations do not commute, so swapping the
    // operands gives other angles.
    matMultiply(b, a, product);
    const Angles3 angles = matToAngles(product);
    return {angles.a, angles.b, angles.c};
}

// Changes only parentOffset, so the part moves on screen after the next update. Calls add up, and
// a negative factor pushes outwards.
void modelPullOffset(SceneNode& node, int32_t length, int32_t factor) {
    Vec3& offset = node.parentOffset;
    const HeadingElevation direction = vecAnglesOf(offset);
    const Vec3 d = vecFromAngles(direction.elevation, direction.heading, length);
    // With an offset of (300, 0, 0), length 10 and factor 3, d is about (10, 0, 0) and x becomes
    // about 270. The factor multiplies the already rounded d, so 3 times 10 need not match a
    // single length of 30 exactly.
    offset = {sub32(offset.x, mul32(factor, d.x)), sub32(offset.y, mul32(factor, d.y)),
              sub32(offset.z, mul32(factor, d.z))};
}
