// Builds "spr" model images for the tests: header, level-of-detail blocks,
// meshes, vertices and faces, with the faces' vertex references written as
// file offsets the way a model file holds them. The layout of what was
// written is handed back, so tests can damage chosen fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "engine3d/fixed_types.h"

namespace spr {

struct Vertex {
    Vec3 position;
    Vec3 normal = {0, 0, 0x1000};
    uint32_t colour = 0xffffffffu;
};

struct Face {
    uint32_t a, b, c;  // indices into the mesh's vertices
    int32_t uv[6] = {0, 0, 0x100000, 0, 0, 0x100000};
    Vec3 normal = {0, 0, 0x1000};
    int32_t texture = -1;
    uint32_t flags = 0;
};

struct Mesh {
    uint32_t partMask = 0xffffffffu;
    uint32_t flags = 0;
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    uint32_t padding = 0;  // extra bytes at the end of the mesh
};

struct Lod {
    uint32_t flags = 0;
    std::vector<Mesh> meshes;
    uint32_t padding = 0;  // extra bytes at the end of the block
};

struct NamedPoint {
    uint32_t key;  // group * 16 + index
    Vec3 position;
};

struct Model {
    uint32_t id = 1;
    Vec3 min = {-100, -100, -100};
    Vec3 max = {100, 100, 100};
    int32_t radius = 174;
    int32_t groundHeight = 0;
    int32_t gradientScale = 1;
    std::vector<Lod> lods;
    std::optional<uint32_t> shadowLod;  // one of the LOD blocks casts the shadow
    std::optional<Lod> shadowBlock;     // or a block of its own after them
    std::vector<NamedPoint> namedPoints;  // a table after all blocks
    // Written into every vertex's work fields, which a reader must ignore.
    uint32_t workFieldFill = 0;
};

// Where the parts went.
struct Layout {
    std::vector<uint32_t> blocks;               // offset of each LOD block
    std::vector<std::vector<uint32_t>> meshes;  // offset of each mesh, per block
    uint32_t shadow = 0;                        // offset of the own shadow block
    uint32_t points = 0;                        // offset of the named-point table
};

inline void put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint32_t get32(const std::vector<uint8_t>& bytes, uint32_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return v;
}

inline void putVec(std::vector<uint8_t>& bytes, uint32_t offset, const Vec3& v) {
    put32(bytes, offset, static_cast<uint32_t>(v.x));
    put32(bytes, offset + 4, static_cast<uint32_t>(v.y));
    put32(bytes, offset + 8, static_cast<uint32_t>(v.z));
}

inline uint32_t meshBytes(const Mesh& mesh) {
    return 0x20 + 64 * static_cast<uint32_t>(mesh.vertices.size() + mesh.faces.size()) + mesh.padding;
}

inline uint32_t blockBytes(const Lod& lod) {
    uint32_t size = 0x20 + lod.padding;
    for (const Mesh& mesh : lod.meshes) size += meshBytes(mesh);
    return size;
}

inline std::vector<uint32_t> writeBlock(std::vector<uint8_t>& bytes, uint32_t at, const Lod& lod, uint32_t workFill) {
    std::vector<uint32_t> meshOffsets;
    put32(bytes, at, blockBytes(lod));
    put32(bytes, at + 4, static_cast<uint32_t>(lod.meshes.size()));
    put32(bytes, at + 0xc, lod.flags);
    uint32_t cursor = at + 0x20;
    for (const Mesh& mesh : lod.meshes) {
        meshOffsets.push_back(cursor);
        put32(bytes, cursor, meshBytes(mesh));
        put32(bytes, cursor + 4, mesh.partMask);
        put32(bytes, cursor + 8, static_cast<uint32_t>(mesh.vertices.size()));
        put32(bytes, cursor + 0xc, static_cast<uint32_t>(mesh.faces.size()));
        put32(bytes, cursor + 0x10, mesh.flags);
        const uint32_t vertexStart = cursor + 0x20;
        uint32_t p = vertexStart;
        for (const Vertex& v : mesh.vertices) {
            putVec(bytes, p, v.position);
            putVec(bytes, p + 0x10, v.normal);
            put32(bytes, p + 0x1c, v.colour);
            for (uint32_t w = 0x20; w < 0x3c; w += 4) put32(bytes, p + w, workFill);
            p += 64;
        }
        for (const Face& f : mesh.faces) {
            const uint32_t corners[3] = {f.a, f.b, f.c};
            for (int k = 0; k < 3; ++k) {
                put32(bytes, p + 12 * k, vertexStart + 64 * corners[k]);
                put32(bytes, p + 12 * k + 4, static_cast<uint32_t>(f.uv[2 * k]));
                put32(bytes, p + 12 * k + 8, static_cast<uint32_t>(f.uv[2 * k + 1]));
            }
            putVec(bytes, p + 0x24, f.normal);
            put32(bytes, p + 0x30, static_cast<uint32_t>(f.texture));
            put32(bytes, p + 0x34, f.flags);
            p += 64;
        }
        cursor += meshBytes(mesh);
    }
    return meshOffsets;
}

inline std::vector<uint8_t> build(const Model& model, Layout* layout = nullptr) {
    uint32_t size = 0x200;
    for (const Lod& lod : model.lods) size += blockBytes(lod);
    const uint32_t shadowAt = size;
    if (model.shadowBlock) size += blockBytes(*model.shadowBlock);
    const uint32_t pointsAt = size;
    size += 16 * static_cast<uint32_t>(model.namedPoints.size());

    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), "spr", 4);
    put32(bytes, 0x04, size);
    put32(bytes, 0x08, 1);
    put32(bytes, 0x0c, 0x20007);
    put32(bytes, 0xb0, static_cast<uint32_t>(model.lods.size()));
    put32(bytes, 0xb4, 0xdeadbeef);  // a list link left over in the file
    put32(bytes, 0xb8, model.id);
    put32(bytes, 0xc0, static_cast<uint32_t>(model.min.x));
    put32(bytes, 0xc4, static_cast<uint32_t>(model.max.x));
    put32(bytes, 0xc8, static_cast<uint32_t>(model.min.y));
    put32(bytes, 0xcc, static_cast<uint32_t>(model.max.y));
    put32(bytes, 0xd0, static_cast<uint32_t>(model.min.z));
    put32(bytes, 0xd4, static_cast<uint32_t>(model.max.z));
    put32(bytes, 0xd8, static_cast<uint32_t>(model.radius));
    put32(bytes, 0xdc, static_cast<uint32_t>(model.groundHeight));
    put32(bytes, 0xe0, static_cast<uint32_t>(model.gradientScale));

    Layout out;
    uint32_t at = 0x200;
    for (const Lod& lod : model.lods) {
        out.blocks.push_back(at);
        out.meshes.push_back(writeBlock(bytes, at, lod, model.workFieldFill));
        at += blockBytes(lod);
    }
    if (model.shadowLod) put32(bytes, 0xec, out.blocks.at(*model.shadowLod));
    if (model.shadowBlock) {
        out.shadow = shadowAt;
        writeBlock(bytes, shadowAt, *model.shadowBlock, model.workFieldFill);
        put32(bytes, 0xec, shadowAt);
    }
    if (!model.namedPoints.empty()) {
        out.points = pointsAt;
        put32(bytes, 0xe4, static_cast<uint32_t>(model.namedPoints.size()));
        put32(bytes, 0xe8, pointsAt);
        uint32_t p = pointsAt;
        for (const NamedPoint& point : model.namedPoints) {
            put32(bytes, p, point.key);
            putVec(bytes, p + 4, point.position);
            p += 16;
        }
    }
    if (layout) *layout = out;
    return bytes;
}

// A cube of side 2 * half about the origin: eight corners, twelve triangles
// with outward normals.
inline Mesh cube(int32_t half) {
    Mesh mesh;
    for (int i = 0; i < 8; ++i) {
        const Vec3 p = {(i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half};
        // 1/sqrt(3) of 0x1000 along each axis.
        const Vec3 n = {(i & 1) ? 2365 : -2365, (i & 2) ? 2365 : -2365, (i & 4) ? 2365 : -2365};
        mesh.vertices.push_back({p, n, 0xffffffffu});
    }
    struct Side {
        uint32_t a, b, c, d;
        Vec3 normal;
    };
    const Side sides[6] = {{0, 2, 3, 1, {0, 0, -0x1000}}, {4, 5, 7, 6, {0, 0, 0x1000}},  {0, 1, 5, 4, {0, -0x1000, 0}},
                           {2, 6, 7, 3, {0, 0x1000, 0}},  {0, 4, 6, 2, {-0x1000, 0, 0}}, {1, 3, 7, 5, {0x1000, 0, 0}}};
    for (const Side& s : sides) {
        mesh.faces.push_back({.a = s.a, .b = s.b, .c = s.c, .normal = s.normal});
        mesh.faces.push_back({.a = s.a, .b = s.c, .c = s.d, .normal = s.normal});
    }
    return mesh;
}

inline Model cubeModel(uint32_t id, int32_t half) {
    Model model;
    model.id = id;
    model.min = {-half, -half, -half};
    model.max = {half, half, half};
    model.radius = half * 1732 / 1000;
    model.lods.push_back({.meshes = {cube(half)}});
    return model;
}

}  // namespace spr
