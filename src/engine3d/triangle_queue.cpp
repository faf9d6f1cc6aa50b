#include "engine3d/triangle_queue.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include "platform/memory.h"
#include "platform/services.h"

namespace {

TriangleQueue* sharedQueue = nullptr;
uint32_t sharedCapacity = 0;

// The queue is in the heap: when the heap goes there is none, and the next
// queue made must not free the old one in the new heap.
MemShutdownReset queueReset{[] {
    sharedQueue = nullptr;
    sharedCapacity = 0;
}};

constexpr uint32_t kShadowTriangles = 14;

// The queue's header, then the node array, the scratch array and the records,
// each starting on a boundary its type needs. The records start on a cache
// line of their own (the block has room to move them there from wherever
// the memory manager put it): a 128-byte record then lies in two lines,
// not three, for the emitters, the sort and the fillers alike.
constexpr std::size_t alignUp(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }
constexpr std::size_t kNodesOffset = alignUp(sizeof(TriangleQueue), alignof(TriSortNode));
constexpr std::size_t kCacheLine = 64;

struct QueueLayout {
    std::size_t scratchOffset;
    std::size_t recordsOffset;
    uint64_t total;
};

constexpr QueueLayout layoutFor(uint32_t capacity) {
    const uint64_t nodeBytes = uint64_t{capacity} * sizeof(TriSortNode);
    const uint64_t scratch = kNodesOffset + nodeBytes;
    const uint64_t records = alignUp(scratch + nodeBytes, alignof(TriangleRecord));
    return {static_cast<std::size_t>(scratch), static_cast<std::size_t>(records),
            records + kCacheLine + uint64_t{capacity} * sizeof(TriangleRecord)};
}

void fillHeader(TriangleQueue* queue, uint32_t capacity) {
    auto* base = reinterpret_cast<unsigned char*>(queue);
    const QueueLayout layout = layoutFor(capacity);
    queue->capacity = capacity;
    queue->count = 0;
    queue->nodes = reinterpret_cast<TriSortNode*>(base + kNodesOffset);
    queue->scratch = reinterpret_cast<TriSortNode*>(base + layout.scratchOffset);
    const auto records = reinterpret_cast<uintptr_t>(base + layout.recordsOffset);
    queue->records = reinterpret_cast<TriangleRecord*>(base + layout.recordsOffset +
                                                       (alignUp(records, kCacheLine) - records));
}

TriangleRecord* lastRecord(TriangleQueue* queue) {
    if (queue == nullptr || queue->count == 0) return nullptr;
    return &queue->records[queue->count - 1];
}

// Opaque triangles: 0xB0000000 and up for priority 0, 0x80000000 and up for
// priority 3, textured above untextured. Everything else: the depth sum,
// below 0x80000000. The sort puts greater keys first.
uint32_t sortKey(const TriangleRecord& record) {
    if (triBlendMode(record.flags) != BlendMode::opaque) {
        const uint32_t sum = record.vertex[0].depth + record.vertex[1].depth + record.vertex[2].depth;
        return sum & 0x7FFFFFFF;
    }
    const uint32_t identity = record.texture != nullptr ? record.texture->serial & kTextureSerialMask : 0;
    return (identity | 0xB0000000) - (record.flags & kTriPriorityMask);
}

// One stable counting pass on the key byte at shift, buckets handed out from
// 255 down, so that the four passes leave the keys in descending order.
// counts: how many keys hold each value of that byte.
void radixPass(const TriSortNode* from, TriSortNode* to, uint32_t n, uint32_t shift, uint32_t (&counts)[256]) {
    uint32_t position = 0;
    for (int bucket = 255; bucket >= 0; --bucket) {
        const uint32_t c = counts[bucket];
        counts[bucket] = position;
        position += c;
    }
    for (uint32_t i = 0; i < n; ++i) {
        TriSortNode& target = to[counts[(from[i].key >> shift) & 0xFF]++];
        target.key = from[i].key;
        target.triangle = from[i].triangle;
    }
}

constexpr uint32_t dimmed(uint32_t colour) { return ((colour & 0xFEFEFE) >> 1) + (colour & 0xFF000000); }

}  // namespace

Result<TriangleQueue*> triQueueCreate(uint32_t capacity) {
    const uint64_t total = layoutFor(capacity).total;
    // A size beyond 32 bits fits nowhere, as the memory manager reports.
    const auto bytes = static_cast<uint32_t>(total > std::numeric_limits<uint32_t>::max() ? 0xFFFFFFFF : total);
    const Result<void*> block = memoryServices.memAlloc(bytes);
    if (!block) return failWith(block.error());
    auto* queue = static_cast<TriangleQueue*>(*block);
    fillHeader(queue, capacity);
    queue->cursor = kTriNodeEnd;
    if (sharedQueue != nullptr) (void)memoryServices.memFree(sharedQueue);
    memOnShutdown(queueReset);
    sharedQueue = queue;
    sharedCapacity = capacity;
    return queue;
}

void triQueueFree() {
    if (sharedQueue != nullptr) (void)memoryServices.memFree(sharedQueue);
    sharedQueue = nullptr;
    sharedCapacity = 0;
}

TriangleQueue* triQueueReset() {
    if (sharedQueue == nullptr) return nullptr;
    fillHeader(sharedQueue, sharedCapacity);
    return sharedQueue;
}

uint32_t triQueueCount(const TriangleQueue* queue) { return queue != nullptr ? queue->count : 0; }

TriangleRecord* triQueueFirst(TriangleQueue* queue) {
    if (queue == nullptr || queue->count == 0) return nullptr;
    return triQueueNext(queue);
}

void triSetColours(TriangleQueue* queue, uint32_t colourA, uint32_t colourB, uint32_t colourC) {
    TriangleRecord* record = lastRecord(queue);
    if (record == nullptr) return;
    record->vertex[0].colour = colourA;
    record->vertex[1].colour = colourB;
    record->vertex[2].colour = colourC;
    const bool opaque = (colourA & colourB & colourC) >> 24 == 0xFF;
    const BlendMode mode = triBlendMode(record->flags);
    if (!opaque && (mode == BlendMode::opaque || mode == BlendMode::masked)) {
        record->flags = triWithBlendMode(record->flags, BlendMode::alphaDepth);
    }
}

void triSetTexture(TriangleQueue* queue, const TextureDescriptor* texture, uint32_t materialColour) {
    TriangleRecord* record = lastRecord(queue);
    if (record == nullptr) return;
    record->materialColour = materialColour;
    record->texture = texture;
    if (texture != nullptr) {
        record->flags |= kTriFlagTextured;
    } else {
        record->flags &= ~kTriFlagTextured;
    }
}

void triOffsetUV(TriangleQueue* queue, int32_t du, int32_t dv) {
    TriangleRecord* record = lastRecord(queue);
    if (record == nullptr) return;
    for (TriVertex& v : record->vertex) {
        v.u = static_cast<int32_t>(static_cast<uint32_t>(v.u) + static_cast<uint32_t>(du));
        v.v = static_cast<int32_t>(static_cast<uint32_t>(v.v) + static_cast<uint32_t>(dv));
    }
}

TriangleRecord* triReserve14(TriangleQueue* queue) {
    if (queue == nullptr) return nullptr;
    const uint32_t first = queue->count;
    if (uint64_t{first} + kShadowTriangles >= queue->capacity) return nullptr;
    queue->count = first + kShadowTriangles;
    for (uint32_t i = first; i < first + kShadowTriangles; ++i) queue->nodes[i].triangle = i;
    TriangleRecord& record = queue->records[first];
    record.materialColour = 0;
    record.flags = kTriFlagTextured | triWithBlendMode(0, BlendMode::alpha);
    return &record;
}

void triUnreserve(TriangleQueue* queue) {
    if (queue == nullptr) return;
    queue->count = queue->count >= kShadowTriangles ? queue->count - kShadowTriangles : 0;
}

void triQueueSort(TriangleQueue* queue, uint32_t dim) {
    if (queue == nullptr || queue->count == 0) return;
    const uint32_t n = queue->count;
    TriSortNode* nodes = queue->nodes;
    if (n > 1) {
        // The four bytes' counts in the one walk that makes the keys: a
        // pass moves the nodes but leaves the keys' values as they were.
        // The records were written by the emitters just before, more of
        // them than the core's cache holds: the lines of a record some
        // nodes ahead are asked for while this one is keyed.
        constexpr uint32_t kAhead = 32;
        uint32_t counts[4][256] = {};
        for (uint32_t i = 0; i < n; ++i) {
            if (i + kAhead < n) {
                const uint32_t later = nodes[i + kAhead].triangle;
                if (later < queue->capacity) {
                    const char* bytes = reinterpret_cast<const char*>(&queue->records[later]);
                    __builtin_prefetch(bytes);
                    __builtin_prefetch(bytes + 64);
                }
            }
            const uint32_t key = sortKey(queue->records[nodes[i].triangle]);
            nodes[i].key = key;
            ++counts[0][key & 0xFF];
            ++counts[1][(key >> 8) & 0xFF];
            ++counts[2][(key >> 16) & 0xFF];
            ++counts[3][key >> 24];
        }
        // A byte every key shares leaves the order as it is (the passes are
        // stable): its pass is left out. The nodes end in their own array.
        TriSortNode* from = nodes;
        TriSortNode* to = queue->scratch;
        for (uint32_t b = 0; b < 4; ++b) {
            if (counts[b][(nodes[0].key >> (8 * b)) & 0xFF] == n) continue;
            radixPass(from, to, n, 8 * b, counts[b]);
            std::swap(from, to);
        }
        if (from != nodes) std::copy_n(from, n, nodes);
    }
    queue->cursor = 0;
    for (uint32_t i = 0; i < n; ++i) {
        nodes[i].next = i + 1;
        if (dim != 0) {
            for (TriVertex& v : queue->records[nodes[i].triangle].vertex) v.colour = dimmed(v.colour);
        }
    }
    nodes[n - 1].next = kTriNodeEnd;
}
