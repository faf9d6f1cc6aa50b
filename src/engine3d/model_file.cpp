#include "engine3d/model_file.h"

#include "platform/le_bytes.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "platform/services.h"

namespace {

namespace off = model_offsets;

// The registered models, newest first.
ModelFile* modelList = nullptr;

constexpr uint8_t kMagic[4] = {'s', 'p', 'r', 0};

uint32_t readU32(const uint8_t* p) { return loadLe32(p); }
int32_t readS32(const uint8_t* p) { return static_cast<int32_t>(readU32(p)); }

Vec3 readVec3(const uint8_t* p) { return {readS32(p), readS32(p + 4), readS32(p + 8)}; }

// How many records of each kind the model needs.
struct RecordCounts {
    uint64_t lods = 0;
    uint64_t meshes = 0;
    uint64_t vertices = 0;
    uint64_t faces = 0;
};

// Where the second walk puts the records; null in the first, which only
// checks and counts.
struct RecordStore {
    ModelMesh* meshes;
    ModelVertex* vertices;
    ModelFace* faces;
};

// One walk over the blocks of a model image. The first walk (no store) checks
// every size, count and offset and counts the records; the second, over the
// same image, fills them. Both run the same checks, so the second cannot fail
// where the first passed.
class ModelWalk {
public:
    ModelWalk(const uint8_t* image, uint32_t size, RecordStore* store) : image_(image), size_(size), store_(store) {}

    const RecordCounts& counts() const { return counts_; }

    // The block at offset: its byte size, its meshes and their records.
    // Faces refer to vertices of their own mesh by a vertex record's offset.
    bool block(uint64_t offset, uint32_t& blockSize, ModelLod* out) {
        if (offset < off::kFirstLod || offset + off::kLodMeshes > size_) return false;
        const uint8_t* p = image_ + offset;
        blockSize = readU32(p + off::kLodSize);
        if (blockSize < off::kLodMeshes || offset + blockSize > size_) return false;
        const uint32_t meshCount = readU32(p + off::kLodMeshCount);
        const uint64_t end = offset + blockSize;

        ModelMesh* meshes = store_ ? store_->meshes + counts_.meshes : nullptr;
        uint64_t cursor = offset + off::kLodMeshes;
        // Every mesh takes at least its 32-byte head inside the block, so a
        // huge count fails as soon as the block is used up.
        for (uint32_t m = 0; m < meshCount; ++m) {
            uint32_t meshSize = 0;
            if (!mesh(cursor, end, meshSize, meshes ? meshes + m : nullptr)) return false;
            cursor += meshSize;
        }
        if (out) *out = {.flags = readU32(p + off::kLodFlags), .meshes = {meshes, meshCount}};
        counts_.meshes += meshCount;
        ++counts_.lods;
        return true;
    }

private:
    bool mesh(uint64_t offset, uint64_t blockEnd, uint32_t& meshSize, ModelMesh* out) {
        if (offset + off::kMeshVertices > blockEnd) return false;
        const uint8_t* p = image_ + offset;
        meshSize = readU32(p + off::kMeshSize);
        const uint64_t vertexCount = readU32(p + off::kMeshVertexCount);
        const uint64_t faceCount = readU32(p + off::kMeshFaceCount);
        if (meshSize < off::kMeshVertices || offset + meshSize > blockEnd) return false;
        if (off::kMeshVertices + kModelVertexBytes * (vertexCount + faceCount) > meshSize) return false;

        const uint64_t vertexStart = offset + off::kMeshVertices;
        const uint64_t faceStart = vertexStart + kModelVertexBytes * vertexCount;
        ModelVertex* vertices = store_ ? store_->vertices + counts_.vertices : nullptr;
        ModelFace* faces = store_ ? store_->faces + counts_.faces : nullptr;

        for (uint64_t f = 0; f < faceCount; ++f) {
            const uint8_t* face = image_ + faceStart + kModelFaceBytes * f;
            ModelFace record{};
            for (uint32_t k = 0; k < 3; ++k) {
                const uint8_t* corner = face + off::kFaceCorners + 12 * k;
                const uint64_t reference = readU32(corner);
                if (reference < vertexStart) return false;
                const uint64_t distance = reference - vertexStart;
                if (distance % kModelVertexBytes != 0 || distance / kModelVertexBytes >= vertexCount) return false;
                record.corner[k] = {static_cast<uint32_t>(distance / kModelVertexBytes), readS32(corner + 4),
                                    readS32(corner + 8)};
            }
            if (faces) {
                record.normal = readVec3(face + off::kFaceNormal);
                record.textureIndex = readS32(face + off::kFaceTexture);
                record.flags = readU32(face + off::kFaceFlags);
                faces[f] = record;
            }
        }
        if (vertices) {
            for (uint64_t v = 0; v < vertexCount; ++v) {
                const uint8_t* vertex = image_ + vertexStart + kModelVertexBytes * v;
                vertices[v] = {.position = readVec3(vertex + off::kVertexPosition),
                               .normal = readVec3(vertex + off::kVertexNormal),
                               .colour = readU32(vertex + off::kVertexColour)};
            }
        }
        if (out) {
            *out = {.fileOffset = static_cast<uint32_t>(offset),
                    .partMask = readU32(p + off::kMeshPartMask),
                    .flags = readU32(p + off::kMeshFlags),
                    .vertices = {vertices, static_cast<std::size_t>(vertexCount)},
                    .faces = {faces, static_cast<std::size_t>(faceCount)}};
        }
        counts_.vertices += vertexCount;
        counts_.faces += faceCount;
        return true;
    }

    const uint8_t* image_;
    uint32_t size_;
    RecordStore* store_;
    RecordCounts counts_;
};

// The walk over the whole model: its LOD blocks one after another from 0x200,
// then the shadow block when it is not one of them.
struct ModelShape {
    uint32_t lodCount = 0;
    uint32_t shadowOffset = 0;
    bool shadowIsLod = false;
    uint32_t shadowLod = 0;  // index among the LOD blocks when shadowIsLod
};

bool walkModel(ModelWalk& walk, const uint8_t* image, ModelShape& shape, ModelLod* lods) {
    shape.lodCount = readU32(image + off::kLodCount);
    shape.shadowOffset = readU32(image + off::kShadowBlock);
    uint64_t offset = off::kFirstLod;
    // Each block takes at least its 32-byte head, so a huge count fails as
    // soon as the file is used up.
    for (uint32_t i = 0; i < shape.lodCount; ++i) {
        uint32_t blockSize = 0;
        if (shape.shadowOffset != 0 && offset == shape.shadowOffset) {
            shape.shadowIsLod = true;
            shape.shadowLod = i;
        }
        if (!walk.block(offset, blockSize, lods ? lods + i : nullptr)) return false;
        offset += blockSize;
    }
    if (shape.shadowOffset != 0 && !shape.shadowIsLod) {
        uint32_t blockSize = 0;
        if (!walk.block(shape.shadowOffset, blockSize, lods ? lods + shape.lodCount : nullptr)) return false;
    }
    return true;
}

template <class T>
uint64_t bytesOf(uint64_t count) {
    static_assert(alignof(T) <= alignof(ModelFile));
    return count * sizeof(T);
}

}  // namespace

std::optional<uint32_t> modelImageId(const void* image, uint32_t size) {
    if (image == nullptr || size < off::kId + 4) return std::nullopt;
    return readU32(static_cast<const uint8_t*>(image) + off::kId);
}

Result<ModelFile*> modelRegister(const void* image, uint32_t size) {
    for (ModelFile* m = modelList; m != nullptr; m = m->next) {
        if (m->image == image) return m;
    }
    const auto* bytes = static_cast<const uint8_t*>(image);
    if (bytes == nullptr || size < kModelHeaderBytes) return failWith(kErrModelFile);
    if (std::memcmp(bytes + off::kMagic, kMagic, 4) != 0 || readU32(bytes + off::kVersion) != kModelVersion) {
        return failWith(kErrModelFile);
    }
    const uint32_t total = readU32(bytes + off::kTotalSize);
    if (total < kModelHeaderBytes || total > size) return failWith(kErrModelFile);

    ModelShape shape;
    ModelWalk check(bytes, total, nullptr);
    if (!walkModel(check, bytes, shape, nullptr)) return failWith(kErrModelFile);
    const RecordCounts& counts = check.counts();
    // The named points live in two header words the format reserves. A file
    // from another writer may hold anything there: words that do not name a
    // table of whole entries inside the file after the header give a model
    // without named points.
    uint32_t pointCount = readU32(bytes + off::kNamedPointCount);
    const uint32_t pointsOffset = readU32(bytes + off::kNamedPoints);
    if (pointCount != 0 && (pointsOffset < kModelHeaderBytes ||
                            uint64_t{pointsOffset} + uint64_t{pointCount} * sizeof(ModelNamedPoint) > total)) {
        pointCount = 0;
    }

    // One block holds the model record and all its records, widest first so
    // that each array is aligned for its type.
    const uint64_t lodsAt = sizeof(ModelFile);
    const uint64_t meshesAt = lodsAt + bytesOf<ModelLod>(counts.lods);
    const uint64_t verticesAt = meshesAt + bytesOf<ModelMesh>(counts.meshes);
    const uint64_t facesAt = verticesAt + bytesOf<ModelVertex>(counts.vertices);
    const uint64_t pointsAt = facesAt + bytesOf<ModelFace>(counts.faces);
    const uint64_t blockBytes = pointsAt + bytesOf<ModelNamedPoint>(pointCount);
    // The records take about as much room as the file; a file whose records
    // would pass 4 GiB asks for the most there can be, which no heap holds,
    // so the memory manager reports the shortage as for any other block.
    const auto request = static_cast<uint32_t>(blockBytes > UINT32_MAX ? UINT32_MAX : blockBytes);
    const Result<void*> block = memoryServices.memAlloc(request);
    if (!block) return failWith(block.error());

    auto* base = static_cast<std::byte*>(*block);
    auto* lods = reinterpret_cast<ModelLod*>(base + lodsAt);
    RecordStore store = {reinterpret_cast<ModelMesh*>(base + meshesAt),
                         reinterpret_cast<ModelVertex*>(base + verticesAt),
                         reinterpret_cast<ModelFace*>(base + facesAt)};
    for (uint64_t i = 0; i < counts.lods; ++i) std::construct_at(lods + i);
    for (uint64_t i = 0; i < counts.meshes; ++i) std::construct_at(store.meshes + i);
    for (uint64_t i = 0; i < counts.vertices; ++i) std::construct_at(store.vertices + i);
    for (uint64_t i = 0; i < counts.faces; ++i) std::construct_at(store.faces + i);

    ModelWalk fill(bytes, total, &store);
    walkModel(fill, bytes, shape, lods);
    auto* points = reinterpret_cast<ModelNamedPoint*>(base + pointsAt);
    for (uint32_t i = 0; i < pointCount; ++i) {
        const uint8_t* p = bytes + pointsOffset + sizeof(ModelNamedPoint) * i;
        std::construct_at(points + i, ModelNamedPoint{readU32(p), readS32(p + 4), readS32(p + 8), readS32(p + 12)});
    }

    const ModelLod* shadow = nullptr;
    if (shape.shadowOffset != 0) shadow = shape.shadowIsLod ? lods + shape.shadowLod : lods + shape.lodCount;

    auto* model = std::construct_at(reinterpret_cast<ModelFile*>(base));
    *model = {.next = modelList,
              .image = bytes,
              .size = total,
              .id = readU32(bytes + off::kId),
              .minX = readS32(bytes + off::kMinX),
              .maxX = readS32(bytes + off::kMinX + 4),
              .minY = readS32(bytes + off::kMinX + 8),
              .maxY = readS32(bytes + off::kMinX + 12),
              .minZ = readS32(bytes + off::kMinX + 16),
              .maxZ = readS32(bytes + off::kMinX + 20),
              .radius = readS32(bytes + off::kRadius),
              .groundHeight = readS32(bytes + off::kGroundHeight),
              .gradientScale = readS32(bytes + off::kGradientScale),
              .lods = {lods, shape.lodCount},
              .shadowBlock = shadow,
              .namedPoints = {points, pointCount}};
    modelList = model;
    return model;
}

ModelFile* modelFind(uint32_t id) {
    for (ModelFile* m = modelList; m != nullptr; m = m->next) {
        if (m->id == id) return m;
    }
    return nullptr;
}

const ModelNamedPoint* modelPointFind(const ModelFile& model, uint32_t group, uint32_t index) {
    const uint32_t key = group * 16 + index;
    for (const ModelNamedPoint& point : model.namedPoints) {
        if (point.key == key) return &point;
    }
    return nullptr;
}

bool modelPointGet(const ModelFile& model, uint32_t group, uint32_t index, Vec3& point) {
    const ModelNamedPoint* entry = modelPointFind(model, group, index);
    point = entry != nullptr ? Vec3{entry->x, entry->y, entry->z} : Vec3{0, 0, 0};
    return entry != nullptr;
}

void modelForgetAll() {
    ModelFile* m = modelList;
    modelList = nullptr;
    while (m != nullptr) {
        ModelFile* next = m->next;
        (void)memoryServices.memFree(m);
        m = next;
    }
}

void modelForget(ModelFile* model) {
    if (model == nullptr) return;
    for (ModelFile** link = &modelList; *link != nullptr; link = &(*link)->next) {
        if (*link != model) continue;
        *link = model->next;
        (void)memoryServices.memFree(model);
        return;
    }
}

Result<uint32_t> modelCopy(std::span<uint8_t> destination, const ModelFile& source) {
    if (destination.size() < source.size) return failWith(kErrModelCopyRoom);
    std::memcpy(destination.data(), source.image, source.size);
    // The image was never written to, so its faces still hold offsets; only
    // the work fields of the vertices are cleared.
    const auto clearMesh = [&](const ModelMesh& mesh) {
        uint8_t* vertex = destination.data() + mesh.fileOffset + off::kMeshVertices;
        for (std::size_t v = 0; v < mesh.vertices.size(); ++v, vertex += kModelVertexBytes) {
            std::memset(vertex + off::kVertexViewPosition, 0, 12);
            std::memset(vertex + off::kVertexScreenX, 0, 8);
        }
    };
    for (const ModelLod& lod : source.lods) {
        for (const ModelMesh& mesh : lod.meshes) clearMesh(mesh);
    }
    if (source.shadowBlock != nullptr && source.shadowBlock == source.lods.data() + source.lods.size()) {
        for (const ModelMesh& mesh : source.shadowBlock->meshes) clearMesh(mesh);
    }
    return source.size;
}
