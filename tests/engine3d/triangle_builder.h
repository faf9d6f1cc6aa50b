// Queued triangles for the tests, appended through the queue's own routines
// the way the emitters do: take a record, fill its vertices and flags, then
// set the colours and the texture.
#pragma once

#include <array>
#include <cstdint>

#include "engine3d/triangle_queue.h"

struct TestTriangle {
    uint32_t flags = 0;  // blend mode, priority, remap
    std::array<uint32_t, 3> depth = {100, 100, 100};
    const TextureDescriptor* texture = nullptr;
    uint32_t colour = 0xFF808080;  // every vertex; alpha 0xFF keeps an opaque triangle opaque
    // Screen x and y of A, B and C in Fix12.
    std::array<Fix12, 6> screen = {0x1000, 0x1000, 0x9000, 0x2000, 0x3000, 0x8000};
    uint32_t tag = 0;  // kept in the record's material index bits so tests can follow a triangle
};

// The record, or null when the queue is full.
inline TriangleRecord* appendTriangle(TriangleQueue* queue, const TestTriangle& t) {
    TriangleRecord* record = triQueueAppend(queue);
    if (record == nullptr) return nullptr;
    for (int i = 0; i < 3; ++i) {
        record->vertex[i] = TriVertex{.screenX = t.screen[2 * i],
                                      .screenY = t.screen[2 * i + 1],
                                      .viewX = 0,
                                      .viewY = 0,
                                      .depth = t.depth[i],
                                      .u = 0x40000 * i,
                                      .v = 0x20000 * i,
                                      .colour = 0};
    }
    record->flags = t.flags | (t.tag & kTriMaterialIndexMask);
    triSetColours(queue, t.colour, t.colour, t.colour);
    triSetTexture(queue, t.texture, 0xFFFFFFFF);
    return record;
}

inline uint32_t tagOf(const TriangleRecord& record) { return record.flags & kTriMaterialIndexMask; }

inline TextureDescriptor makeTexture(uint32_t widthLog2, uint32_t heightLog2, uint32_t imageIndex = 0) {
    return TextureDescriptor{.deviceTexture = nullptr,
                             .widthLog2 = widthLog2,
                             .heightLog2 = heightLog2,
                             .picture = nullptr,
                             .image = nullptr,
                             .imageIndex = imageIndex,
                             .serial = textureSerialNext()};
}
