// The model loader on any bytes: a refused file registers nothing; an
// accepted one gives records whose every face corner names a vertex of its
// own mesh, and the tree routines and the copy run on it without a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/scene_node.h"
#include "platform/memory.h"

namespace {

void put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void putMesh(std::vector<uint8_t>& bytes, int32_t half, uint32_t flags) {
    const uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes.resize(at + 0x20 + 64 * (8 + 12));
    put32(bytes, at, 0x20 + 64 * 20);
    put32(bytes, at + 4, 0xffffffffu);
    put32(bytes, at + 8, 8);
    put32(bytes, at + 12, 12);
    put32(bytes, at + 16, flags);
    for (uint32_t v = 0; v < 8; ++v) {
        const uint32_t p = at + 0x20 + 64 * v;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            put32(bytes, p + 4 * axis, static_cast<uint32_t>((v >> axis & 1) != 0 ? half : -half));
            put32(bytes, p + 0x10 + 4 * axis, (v >> axis & 1) != 0 ? 2365 : static_cast<uint32_t>(-2365));
        }
        put32(bytes, p + 0x1c, 0xffffffffu);
    }
    // Two triangles on each side of the cube.
    const uint32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (uint32_t f = 0; f < 12; ++f) {
        const uint32_t* s = sides[f / 2];
        const uint32_t corners[3] = {s[0], f % 2 == 0 ? s[1] : s[2], f % 2 == 0 ? s[2] : s[3]};
        const uint32_t p = at + 0x20 + 64 * (8 + f);
        for (uint32_t k = 0; k < 3; ++k) put32(bytes, p + 12 * k, at + 0x20 + 64 * corners[k]);
        put32(bytes, p + 0x30, f % 3);
        put32(bytes, p + 0x34, 0x800 * (f % 2));
    }
}

void putBlock(std::vector<uint8_t>& bytes, uint32_t meshes, int32_t half) {
    const uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes.resize(at + 0x20);
    put32(bytes, at + 4, meshes);
    for (uint32_t m = 0; m < meshes; ++m) putMesh(bytes, half >> m, m);
    put32(bytes, at, static_cast<uint32_t>(bytes.size()) - at);
}

// A valid model: two LOD blocks (two meshes, then one), a shadow block of
// its own behind them, and a table of named points.
std::vector<uint8_t> validModel() {
    std::vector<uint8_t> image(0x200, 0);
    std::memcpy(image.data(), "spr", 4);
    put32(image, 0x08, 1);
    put32(image, 0x0c, kModelVersion);
    put32(image, 0xb0, 2);
    put32(image, 0xb8, 77);
    put32(image, 0xd8, 173);
    put32(image, 0xe0, 3);
    putBlock(image, 2, 100);
    putBlock(image, 1, 60);
    put32(image, 0xec, static_cast<uint32_t>(image.size()));
    putBlock(image, 2, 30);
    // Two named points behind the blocks.
    const auto points = static_cast<uint32_t>(image.size());
    image.resize(points + 32);
    put32(image, points, 0x10);
    put32(image, points + 16, 0x25);
    put32(image, points + 20, 100);
    put32(image, 0xe4, 2);
    put32(image, 0xe8, points);
    put32(image, 0x04, static_cast<uint32_t>(image.size()));
    return image;
}

// The first byte chooses how the rest makes a model image:
// 0: the rest follows a valid start of the header (magic, size, version),
//    from the LOD count on, so that most inputs reach the blocks;
// 1: the rest is the whole file;
// 2: a valid model with the rest as 6-byte patches (16-bit offset, 32-bit
//    value), which reaches the faces' vertex references.
std::vector<uint8_t> imageOf(const uint8_t* data, size_t size) {
    const uint32_t mode = size > 0 ? data[0] % 3 : 2;
    if (mode == 1) return {data + 1, data + size};
    if (mode == 2) {
        std::vector<uint8_t> image = validModel();
        for (size_t i = 1; i + 6 <= size; i += 6) {
            const uint32_t offset = (data[i] | data[i + 1] << 8) % (static_cast<uint32_t>(image.size()) - 3);
            for (int b = 0; b < 4; ++b) image[offset + b] = data[i + 2 + b];
        }
        return image;
    }
    std::vector<uint8_t> image(0xb0, 0);
    if (size > 1) image.insert(image.end(), data + 1, data + size);
    std::memcpy(image.data(), "spr", 4);
    put32(image, 0x04, static_cast<uint32_t>(image.size()));
    put32(image, 0x08, 1);
    put32(image, 0x0c, kModelVersion);
    return image;
}

void checkLod(const ModelLod& lod) {
    for (const ModelMesh& mesh : lod.meshes) {
        for (const ModelFace& face : mesh.faces) {
            for (const ModelFaceCorner& corner : face.corner) {
                if (corner.vertex >= mesh.vertices.size()) __builtin_trap();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        memInit();
        return true;
    }();
    (void)started;

    const std::vector<uint8_t> image = imageOf(data, size);
    const Result<ModelFile*> registered = modelRegister(image.data(), static_cast<uint32_t>(image.size()));
    if (!registered) {
        if (modelImageId(image.data(), static_cast<uint32_t>(image.size())).has_value() &&
            modelFind(*modelImageId(image.data(), static_cast<uint32_t>(image.size()))) != nullptr) {
            __builtin_trap();  // a refused model must not be listed
        }
        return 0;
    }
    ModelFile& model = **registered;
    if (model.size > image.size()) __builtin_trap();
    for (const ModelLod& lod : model.lods) checkLod(lod);
    if (model.shadowBlock != nullptr) checkLod(*model.shadowBlock);
    for (const ModelNamedPoint& point : model.namedPoints) {
        if (modelPointFind(model, point.key >> 4, point.key & 15) == nullptr) __builtin_trap();
    }

    std::vector<uint8_t> copy(model.size);
    if (!modelCopy(copy, model)) __builtin_trap();

    SceneNode root{.angles = {0x1234, 0x2000, 0x4321}, .model = &model};
    SceneNode child{.parentOffset = {100, -200, 300}, .parentAngles = {0, 0x4000, 0}, .model = &model};
    root.children[0] = &child;
    root.childCount = 1;
    child.parent = &root;
    modelUpdate(root);
    ModelBoundsBox = {};
    modelWorldBounds(root);
    modelUpdateRadius(root);

    modelForgetAll();
    return 0;
}
