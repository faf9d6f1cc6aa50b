// The triangle queue: every triangle that reaches the screen, whatever device
// draws it, is appended here by the model, terrain and shadow emitters during
// a pass of the 3D view, sorted once into draw order and then walked by the
// device in that order.
//
// Draw order: opaque triangles first, by priority (0 first), within a
// priority grouped by texture with the untextured ones last; then every other
// triangle from far to near. Ties keep the order of appending.
//
// The queue is one block from the memory manager, allocated once; appending
// allocates nothing and the records never move: the sort moves 8-byte
// (key, record index) pairs between two node arrays. Main thread only, inside
// the 3D view's paint or a render into a picture.
#pragma once

#include <array>
#include <cstdint>

#include "engine3d/fixed_types.h"
#include "engine3d/texture_descriptor.h"
#include "platform/result.h"

// TriangleFlags, 32 bits.
inline constexpr uint32_t kTriMaterialIndexMask = 0x1FF;  // read by the model emitter only
inline constexpr uint32_t kTriShadingMask = 0xE00;        // model shading bits, carried along
inline constexpr uint32_t kTriBlendMask = 0x7000;
inline constexpr uint32_t kTriBlendShift = 12;
inline constexpr uint32_t kTriFlagFlat = 0x8000;       // the three vertex colours are equal
inline constexpr uint32_t kTriFlagTextured = 0x10000;  // the record's texture is used
inline constexpr uint32_t kTriFlagRemap = 0x20000;     // drawn by its table's Alpha routine (Additive stays)
inline constexpr uint32_t kTriPriorityMask = 0x30000000;  // opaque triangles: 0 drawn first, 3 last
inline constexpr uint32_t kTriPriorityShift = 28;

// Bits 12-14 of the flags. Modes 3, 5 and 7 have no drawing routine.
enum class BlendMode : uint32_t {
    opaque = 0,      // colour and depth written
    alpha = 1,       // blended; depth tested, not written
    additive = 2,    // added with saturation; depth tested, not written
    masked = 4,      // blended; depth written where the pixel's alpha reaches one half
    alphaDepth = 6,  // as masked
};

constexpr BlendMode triBlendMode(uint32_t flags) {
    return static_cast<BlendMode>((flags & kTriBlendMask) >> kTriBlendShift);
}
constexpr uint32_t triWithBlendMode(uint32_t flags, BlendMode mode) {
    return (flags & ~kTriBlendMask) | (static_cast<uint32_t>(mode) << kTriBlendShift);
}

struct TriVertex {
    Fix12 screenX;
    Fix12 screenY;
    int32_t viewX;
    int32_t viewY;
    // View-space z, greater = farther; below 0x1000000 for the software
    // depth stamp to hold.
    uint32_t depth;
    // 0x100000 spans the whole texture; values outside 0..0xFFFFF repeat it.
    int32_t u;
    int32_t v;
    uint32_t colour;  // 0xAARRGGBB, alpha = opacity
};
static_assert(sizeof(TriVertex) == 32);

struct TriangleRecord {
    std::array<TriVertex, 3> vertex;  // A, B, C
    // 0xAARRGGBB, 0xFFFFFFFF for white; only the Direct3D path multiplies the
    // vertex colours by it.
    uint32_t materialColour;
    const TextureDescriptor* texture;  // none for an untextured triangle
    uint32_t flags;                    // TriangleFlags
    uint32_t reserved[3];
};
static_assert(sizeof(TriangleRecord) == 128);

inline constexpr uint32_t kTriNodeEnd = 0xFFFFFFFF;

struct TriSortNode {
    uint32_t key;
    uint32_t triangle;  // index of the record in the queue's record array
    uint32_t next;      // following node in draw order, kTriNodeEnd after the last
};

struct TriangleQueue {
    uint32_t capacity;  // entries of each array
    uint32_t count;     // triangles appended since the last reset; below capacity
    TriangleRecord* records;
    TriSortNode* scratch;  // the sort's second node array
    // The node triQueueFirst / triQueueNext hand out next; kTriNodeEnd after
    // the last.
    uint32_t cursor;
    TriSortNode* nodes;  // node i stands for record i until the queue is sorted
};

// The shared queue of the 3D view.
inline constexpr uint32_t kTriQueueViewCapacity = 40960;

// Allocates the shared queue with capacity entries in each array and makes
// it empty. A queue made earlier is given back once the new one is in place.
// Failure: the memory manager's error; the earlier queue then stays.
Result<TriangleQueue*> triQueueCreate(uint32_t capacity);

// Empties the shared queue and returns it; the cursor is left as it was.
// Null before the shared queue was created.
TriangleQueue* triQueueReset();
// Gives the shared queue back to the memory manager (before the heap stops).
void triQueueFree();

uint32_t triQueueCount(const TriangleQueue* queue);

// The first triangle in draw order, right after the sort; moves the cursor
// past it. Null when the queue is empty. A sorted queue is walked once.
TriangleRecord* triQueueFirst(TriangleQueue* queue);
// The triangle at the cursor, moving the cursor on; null at the end.
// (Inline, as the appending below: both run once for every triangle.)
inline TriangleRecord* triQueueNext(TriangleQueue* queue) {
    // A cursor at or past the count is the end mark, or a link left from a
    // longer queue of an earlier frame that was never sorted again.
    if (queue == nullptr || queue->cursor >= queue->count) return nullptr;
    const TriSortNode& node = queue->nodes[queue->cursor];
    queue->cursor = node.next;
    return &queue->records[node.triangle];
}

// The appending step every emitter starts with: takes the next record and
// returns it for the emitter to fill completely (it still holds whatever an
// earlier frame left in it). Null when the queue is full: one more triangle
// would make the count reach the capacity.
inline TriangleRecord* triQueueAppend(TriangleQueue* queue) {
    if (queue == nullptr) return nullptr;
    const uint32_t i = queue->count;
    if (uint64_t{i} + 1 >= queue->capacity) return nullptr;
    queue->count = i + 1;
    queue->nodes[i].triangle = i;
    return &queue->records[i];
}

// The following work on the last triangle appended, and do nothing on an
// empty queue.
//
// Sets the three vertex colours; an Opaque or Masked triangle whose colours
// are not all fully opaque becomes AlphaDepth.
void triSetColours(TriangleQueue* queue, uint32_t colourA, uint32_t colourB, uint32_t colourC);
// Sets the texture (none for untextured) and the material colour, and the
// textured bit by whether a texture is given.
void triSetTexture(TriangleQueue* queue, const TextureDescriptor* texture, uint32_t materialColour);
// Adds du and dv to the texture coordinates of all three vertices (scrolling
// textures).
void triOffsetUV(TriangleQueue* queue, int32_t du, int32_t dv);

// Reserves 14 consecutive records for one shadow and returns the first, set
// to material colour 0 and textured Alpha; the shadow code fills all 14.
// Null when 14 more would make the count reach the capacity.
TriangleRecord* triReserve14(TriangleQueue* queue);
// Gives the last 14 triangles back, after a reservation whose shadow came out
// empty.
void triUnreserve(TriangleQueue* queue);

// Sorts the queue into draw order and links it for triQueueFirst; with a
// non-zero dim flag every vertex colour has its red, green and blue halved
// (alpha kept). An empty queue is left as it is.
void triQueueSort(TriangleQueue* queue, uint32_t dim);
