// Model drawing on any model, node and camera: vertex, normal, texture
// coordinate, radius, stretch, scale and angle values from the input, faces
// of every flag, lights near and far, a queue that fills up. Both paths must
// run without a fault, never queue more than the queue holds, and give every
// queued triangle either no texture or one of the node's set.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/palette_file.h"
#include "engine3d/camera.h"
#include "engine3d/lights.h"
#include "engine3d/model_draw.h"
#include "engine3d/model_file.h"
#include "engine3d/scene_node.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_queue.h"
#include "platform/memory.h"

namespace {

// Hands the fuzzer's bytes out in order, each read moving the shared position on. Past the end
// every byte reads as 0, so even an empty input builds a full model and scene. Adding or removing
// a read shifts the meaning of all the bytes after it.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Lowest byte first: 01 02 00 00 gives 0x201.
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    int32_t s32() { return static_cast<int32_t>(u32()); }
    // A value that is mostly small, so that most inputs reach the screen.
    int32_t coordinate() {
        const uint32_t v = u32();
        // With the top bit set the value stays whole, so it is negative and may be huge. Otherwise
        // the low 12 bits are centred on zero, -0x800 to 0x7ff: 0x900 gives 0x100, and an
        // exhausted input gives -0x800.
        return (v & 0x80000000u) != 0 ? static_cast<int32_t>(v) : static_cast<int32_t>(v & 0xfffu) - 0x800;
    }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Stores the lowest byte first; the caller must have sized the vector to at least offset + 4.
void put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// One mesh per block, the blocks sharing the input's vertices and faces.
std::vector<uint8_t> modelImage(Input& in) {
    const uint32_t lods = 1 + in.byte() % 3;
    // At least one vertex, because the face corners are taken modulo this count.
    const uint32_t vertices = 1 + in.byte() % 12;
    const uint32_t faces = in.byte() % 24;
    // A 0x20-byte head, then 64 bytes for each vertex and each face. With 3 vertices and 2 faces
    // the mesh takes 352 bytes and its block 384. These sizes must agree with what is written
    // below, since a refused image traps.
    const uint32_t meshBytes = 0x20 + 64 * (vertices + faces);
    const uint32_t blockBytes = 0x20 + meshBytes;
    std::vector<uint8_t> image(0x200 + lods * blockBytes, 0);
    std::memcpy(image.data(), "spr", 4);
    put32(image, 0x04, static_cast<uint32_t>(image.size()));
    put32(image, 0x0c, kModelVersion);
    put32(image, 0xb0, lods);
    put32(image, 0xb8, 1);
    for (uint32_t i = 0; i < 6; ++i) put32(image, 0xc0 + 4 * i, static_cast<uint32_t>(in.coordinate()));
    put32(image, 0xd8, static_cast<uint32_t>(in.coordinate()));
    put32(image, 0xe0, in.u32());

    std::vector<uint8_t> vertexBytes(64 * vertices);
    for (uint32_t v = 0; v < vertices; ++v) {
        for (uint32_t k = 0; k < 3; ++k) put32(vertexBytes, 64 * v + 4 * k, static_cast<uint32_t>(in.coordinate()));
        for (uint32_t k = 0; k < 3; ++k) put32(vertexBytes, 64 * v + 0x10 + 4 * k, in.u32());
        put32(vertexBytes, 64 * v + 0x1c, in.u32());
    }
    std::vector<uint32_t> faceWords(16 * faces);
    for (uint32_t f = 0; f < faces; ++f) {
        uint32_t* w = &faceWords[16 * f];
        for (uint32_t k = 0; k < 3; ++k) {
            // Kept as a plain index for now: the offset that the file needs differs from block to
            // block.
            w[3 * k] = in.byte() % vertices;
            w[3 * k + 1] = in.u32();
            w[3 * k + 2] = in.u32();
        }
        for (uint32_t k = 9; k < 12; ++k) w[k] = in.u32();
        w[12] = static_cast<uint32_t>(static_cast<int32_t>(in.byte() % 6) - 1);  // texture index -1..4
        w[13] = in.u32();
    }
    for (uint32_t lod = 0; lod < lods; ++lod) {
        const uint32_t block = 0x200 + lod * blockBytes;
        put32(image, block, blockBytes);
        put32(image, block + 4, 1);
        put32(image, block + 0xc, in.byte() % 4);
        const uint32_t mesh = block + 0x20;
        put32(image, mesh, meshBytes);
        put32(image, mesh + 4, in.u32() | 1);
        put32(image, mesh + 8, vertices);
        put32(image, mesh + 12, faces);
        const uint32_t firstVertex = mesh + 0x20;
        std::memcpy(&image[firstVertex], vertexBytes.data(), vertexBytes.size());
        for (uint32_t f = 0; f < faces; ++f) {
            // The faces lie directly behind the mesh's vertices.
            const uint32_t at = firstVertex + 64 * vertices + 64 * f;
            for (uint32_t k = 0; k < 14; ++k) {
                uint32_t word = faceWords[16 * f + k];
                // Words 0, 3 and 6 become offsets from the start of the image. In the first block
                // the vertices start at 0x240, so index 2 becomes 0x2c0.
                if (k % 3 == 0 && k < 9) word = firstVertex + 64 * word;  // a vertex reference
                put32(image, at + 4 * k, word);
            }
        }
    }
    return image;
}

// The node is given only the address of the header, while the check after drawing expects textures
// from the array, so the array has to stay right behind the header.
struct Textures {
    TextureSet header;
    std::array<TextureDescriptor, 3> descriptors;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process; all inputs share the one queue. Its 48 places are few, so that larger
    // models come near the limit.
    static const bool started = [] {
        memInit();
        return triQueueCreate(48).has_value();
    }();
    if (!started) __builtin_trap();

    Input in(data, size);
    const std::vector<uint8_t> image = modelImage(in);
    const Result<ModelFile*> registered = modelRegister(image.data(), static_cast<uint32_t>(image.size()));
    if (!registered) __builtin_trap();  // the image is well formed
    ModelFile* model = *registered;

    camSetClipRect(0, 0, 320, 240);
    camSetView(in.coordinate(), in.coordinate(), in.coordinate(), 0x400 + (in.u32() & 0xffff), in.s32(), in.s32(),
               static_cast<int32_t>(in.byte() % 20) - 4);
    camSetViewport(0, 0, 320, 240);
    camSetSunDirection(in.s32(), in.s32());
    camSetModelLighting({0, 0, 0, 0, in.u32(), in.u32(), in.u32(), in.u32()});
    camUpdateFrustum();
    cameraState.lodDistance = in.s32();
    lightClearAll();
    for (int i = 0; i < 3; ++i) lightAdd(in.coordinate(), in.coordinate(), in.coordinate(), in.u32(), in.s32(), 0);
    lightToView();

    // One to three images, never more than the descriptors that exist. Face indexes run from -1 to
    // 4, so some lie outside the set.
    Textures textures{.header = {.picture = nullptr, .imageCount = 1u + in.byte() % 3u}, .descriptors = {}};
    struct {
        PaletteFile header;
        std::array<PaletteEntry, 4> entries;
    } palette{};
    palette.header.count = in.byte() % 5;

    SceneNode node{};
    node.model = model;
    node.angles = {in.s32(), in.s32(), in.s32()};
    node.world.t[0] = in.coordinate();
    node.world.t[1] = in.coordinate();
    // Small values land between 0x800 and 0x17ff. The sum cannot overflow, because the huge values
    // are all negative.
    node.world.t[2] = in.coordinate() + 0x1000;
    matFromAngles(node.angles.roll, node.angles.elevation, node.angles.heading, node.world);
    node.partMask = in.u32();
    node.flags = in.u32() & (kNodeScroll1 | kNodeScroll2 | kNodeScaled);
    node.textureShift = static_cast<int32_t>(in.byte() % 7) - 3;
    node.radius = in.s32();
    node.colour = in.u32();
    node.stretch = in.s32();
    node.scale = in.s32();
    // The remainder keeps its sign, so the first field runs from -3 to 3.
    node.textureAnim1 = {in.s32() % 4, in.s32(), in.s32()};
    node.textureAnim2 = {in.s32() % 4, in.s32(), in.s32()};
    node.textures = in.byte() % 2 != 0 ? &textures.header : nullptr;
    node.palette = in.byte() % 2 != 0 ? &palette.header : nullptr;
    node.noCullLod = &model->lods[in.byte() % model->lods.size()];
    // Copied before the link is made, so the child has no children itself. Copied afterwards, it
    // would hold its own address as a child and the tree would never end.
    SceneNode child = node;
    node.children[0] = &child;
    node.childCount = 1;

    for (const bool culled : {true, false}) {
        TriangleQueue* queue = triQueueSetCurrent(triQueueReset());
        culled ? modelDraw(&node) : modelDrawNoCull(&node);
        // A count equal to the capacity traps too: with a capacity of 48, 47 is the highest that
        // passes.
        if (queue->count >= queue->capacity) __builtin_trap();
        for (uint32_t i = 0; i < queue->count; ++i) {
            const TextureDescriptor* t = queue->records[i].texture;
            const TextureDescriptor* first = textures.descriptors.data();
            // The bound is the count in use, not the array's size: with two images, a pointer to
            // the third descriptor traps.
            if (t != nullptr && (t < first || t >= first + textures.header.imageCount)) __builtin_trap();
        }
        triQueueSort(queue, 1);
    }
    // Empties the model list, so that each input registers its model afresh.
    modelForgetAll();
    return 0;
}
