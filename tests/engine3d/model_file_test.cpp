#include "engine3d/model_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "engine3d/spr_builder.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

class ModelFileTest : public testing::Test {
protected:
    static void SetUpTestSuite() { memInit(); }
    void TearDown() override { modelForgetAll(); }

    static Result<ModelFile*> registerImage(const std::vector<uint8_t>& image) {
        return modelRegister(image.data(), static_cast<uint32_t>(image.size()));
    }
};

// Every face corner of a built mesh against the record.
void expectMeshMatches(const spr::Mesh& built, const ModelMesh& mesh) {
    ASSERT_EQ(mesh.vertices.size(), built.vertices.size());
    ASSERT_EQ(mesh.faces.size(), built.faces.size());
    EXPECT_EQ(mesh.partMask, built.partMask);
    EXPECT_EQ(mesh.flags, built.flags);
    for (std::size_t v = 0; v < built.vertices.size(); ++v) {
        EXPECT_EQ(mesh.vertices[v].position, built.vertices[v].position);
        EXPECT_EQ(mesh.vertices[v].normal, built.vertices[v].normal);
        EXPECT_EQ(mesh.vertices[v].colour, built.vertices[v].colour);
    }
    for (std::size_t f = 0; f < built.faces.size(); ++f) {
        const spr::Face& b = built.faces[f];
        const ModelFace& face = mesh.faces[f];
        const uint32_t corners[3] = {b.a, b.b, b.c};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(face.corner[k].vertex, corners[k]);
            EXPECT_EQ(face.corner[k].u, b.uv[2 * k]);
            EXPECT_EQ(face.corner[k].v, b.uv[2 * k + 1]);
        }
        EXPECT_EQ(face.normal, b.normal);
        EXPECT_EQ(face.textureIndex, b.texture);
        EXPECT_EQ(face.flags, b.flags);
    }
}

TEST_F(ModelFileTest, CubeIsReadIntoRecordsAndFoundByItsId) {
    spr::Model built = spr::cubeModel(77, 500);
    built.groundHeight = 250;
    built.gradientScale = 0x300;
    built.workFieldFill = 0x12345678;  // whatever the file holds there is ignored
    built.lods[0].flags = kLodTurnYawToCamera;
    built.lods[0].meshes[0].partMask = 0x5;
    built.lods[0].meshes[0].faces[3].texture = 2;
    built.lods[0].meshes[0].faces[3].flags = kFaceFlat | kFaceTwoSided | 0x1000 | 17;
    const std::vector<uint8_t> image = spr::build(built);
    const std::vector<uint8_t> untouched = image;

    const Result<ModelFile*> registered = registerImage(image);
    ASSERT_TRUE(registered.has_value());
    const ModelFile& model = **registered;
    EXPECT_EQ(modelFind(77), &model);
    EXPECT_EQ(modelFind(78), nullptr);
    EXPECT_EQ(image, untouched);  // the image is never written to

    EXPECT_EQ(model.id, 77u);
    EXPECT_EQ(model.image, image.data());
    EXPECT_EQ(model.size, image.size());
    EXPECT_EQ(model.minX, -500);
    EXPECT_EQ(model.maxY, 500);
    EXPECT_EQ(model.minZ, -500);
    EXPECT_EQ(model.radius, 866);
    EXPECT_EQ(model.groundHeight, 250);
    EXPECT_EQ(model.gradientScale, 0x300);
    EXPECT_EQ(model.shadowBlock, nullptr);
    ASSERT_EQ(model.lods.size(), 1u);
    EXPECT_EQ(model.lods[0].flags, kLodTurnYawToCamera);
    ASSERT_EQ(model.lods[0].meshes.size(), 1u);
    expectMeshMatches(built.lods[0].meshes[0], model.lods[0].meshes[0]);
    EXPECT_EQ(model.lods[0].meshes[0].vertices[0].viewPosition, (Vec3{0, 0, 0}));
}

TEST_F(ModelFileTest, SeveralBlocksAndMeshesFollowTheirSizes) {
    spr::Model built = spr::cubeModel(5, 100);
    spr::Mesh second = spr::cube(40);
    second.partMask = 0x2;
    second.padding = 24;  // the next mesh starts at mesh + size, not after the records
    second.faces[0] = {.a = 7, .b = 0, .c = 3};
    built.lods[0].meshes.push_back(second);
    built.lods[0].meshes.push_back(spr::cube(10));
    built.lods[0].padding = 40;
    built.lods.push_back({.flags = kLodTurnToCamera, .meshes = {spr::cube(60)}});
    built.lods.push_back({.meshes = {}});
    built.lods.push_back({.meshes = {spr::cube(5)}});  // beyond the three the drawing uses, still read
    const std::vector<uint8_t> image = spr::build(built);

    const Result<ModelFile*> registered = registerImage(image);
    ASSERT_TRUE(registered.has_value());
    const ModelFile& model = **registered;
    ASSERT_EQ(model.lods.size(), built.lods.size());
    for (std::size_t l = 0; l < built.lods.size(); ++l) {
        SCOPED_TRACE(l);
        EXPECT_EQ(model.lods[l].flags, built.lods[l].flags);
        ASSERT_EQ(model.lods[l].meshes.size(), built.lods[l].meshes.size());
        for (std::size_t m = 0; m < built.lods[l].meshes.size(); ++m) {
            expectMeshMatches(built.lods[l].meshes[m], model.lods[l].meshes[m]);
        }
    }
}

TEST_F(ModelFileTest, ModelWithoutBlocksIsRegistered) {
    spr::Model built;
    built.id = 9;
    const std::vector<uint8_t> image = spr::build(built);
    const Result<ModelFile*> registered = registerImage(image);
    ASSERT_TRUE(registered.has_value());
    EXPECT_TRUE((*registered)->lods.empty());
    EXPECT_EQ(modelFind(9), *registered);
}

TEST_F(ModelFileTest, SameIdTwiceIsListedTwiceAndTheLaterIsFound) {
    const std::vector<uint8_t> first = spr::build(spr::cubeModel(3, 10));
    const std::vector<uint8_t> second = spr::build(spr::cubeModel(3, 20));
    const std::vector<uint8_t> other = spr::build(spr::cubeModel(4, 30));
    ModelFile* a = *registerImage(first);
    ModelFile* c = *registerImage(other);
    ModelFile* b = *registerImage(second);
    EXPECT_NE(a, b);
    EXPECT_EQ(modelFind(3), b);
    EXPECT_EQ(modelFind(4), c);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->next, nullptr);

    // The same image again gives its record and is not linked a second time.
    EXPECT_EQ(*registerImage(first), a);
    EXPECT_EQ(modelFind(3), b);
    EXPECT_EQ(a->next, nullptr);

    modelForgetAll();
    EXPECT_EQ(modelFind(3), nullptr);
    EXPECT_EQ(modelFind(4), nullptr);
    // After forgetting, the image can be registered afresh.
    EXPECT_TRUE(registerImage(first).has_value());
    EXPECT_NE(modelFind(3), nullptr);
}

TEST_F(ModelFileTest, ForgettingOneModelKeepsTheOthersAndFreesItsRecords) {
    const std::vector<uint8_t> first = spr::build(spr::cubeModel(3, 10));
    const std::vector<uint8_t> middle = spr::build(spr::cubeModel(4, 20));
    const std::vector<uint8_t> last = spr::build(spr::cubeModel(5, 30));
    const uint32_t freeBefore = *memoryServices.memFreeTotal();
    ModelFile* a = *registerImage(first);
    ModelFile* b = *registerImage(middle);
    ModelFile* c = *registerImage(last);

    modelForget(b);  // from the middle of the list
    EXPECT_EQ(modelFind(4), nullptr);
    EXPECT_EQ(c->next, a);
    modelForget(c);  // its head
    EXPECT_EQ(modelFind(5), nullptr);
    EXPECT_EQ(modelFind(3), a);
    modelForget(c);  // no longer listed: nothing happens
    modelForget(nullptr);
    modelForget(a);
    EXPECT_EQ(*memoryServices.memFreeTotal(), freeBefore);
    // A forgotten image can be registered again.
    EXPECT_TRUE(registerImage(middle).has_value());
    EXPECT_NE(modelFind(4), nullptr);
}

TEST_F(ModelFileTest, ShadowBlockIsReadWhereverTheFileNamesIt) {
    spr::Mesh soft = spr::cube(50);
    soft.flags = 1;
    soft.faces[5] = {.a = 6, .b = 1, .c = 4};

    spr::Model inLods = spr::cubeModel(1, 100);
    inLods.lods.push_back({.meshes = {soft}});
    inLods.shadowLod = 1;
    const std::vector<uint8_t> inLodsImage = spr::build(inLods);
    const ModelFile* a = *registerImage(inLodsImage);
    EXPECT_EQ(a->shadowBlock, &a->lods[1]);

    // A shadow block that the LOD count does not cover has its faces
    // resolved like every other block.
    spr::Model own = spr::cubeModel(2, 100);
    own.shadowBlock = spr::Lod{.meshes = {soft, spr::cube(20)}};
    spr::Layout layout;
    const std::vector<uint8_t> ownImage = spr::build(own, &layout);
    const ModelFile* b = *registerImage(ownImage);
    ASSERT_NE(b->shadowBlock, nullptr);
    EXPECT_EQ(b->lods.size(), 1u);
    ASSERT_EQ(b->shadowBlock->meshes.size(), 2u);
    expectMeshMatches(soft, b->shadowBlock->meshes[0]);
    expectMeshMatches(spr::cube(20), b->shadowBlock->meshes[1]);
    EXPECT_EQ(b->shadowBlock->meshes[0].fileOffset, layout.shadow + 0x20);
}

TEST_F(ModelFileTest, ImageIdNeedsTheWordInTheImage) {
    const std::vector<uint8_t> image = spr::build(spr::cubeModel(0x4242, 10));
    EXPECT_EQ(modelImageId(image.data(), static_cast<uint32_t>(image.size())), 0x4242u);
    EXPECT_EQ(modelImageId(image.data(), 0xbc), 0x4242u);
    EXPECT_EQ(modelImageId(image.data(), 0xbb), std::nullopt);
    EXPECT_EQ(modelImageId(nullptr, 0x1000), std::nullopt);
}

struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const spr::Layout&)> apply;
    uint32_t loadedSize = 0;  // 0: the whole image
};

// A two-block model (two meshes in the first) with its own shadow block.
spr::Model damageSubject() {
    spr::Model model = spr::cubeModel(600, 100);
    model.lods[0].meshes.push_back(spr::cube(30));
    model.lods.push_back({.meshes = {spr::cube(40)}});
    model.shadowBlock = spr::Lod{.meshes = {spr::cube(20)}};
    model.namedPoints = {{0x12, {1, 2, 3}}, {0x40, {4, 5, 6}}};
    return model;
}

// Offsets inside the damage subject.
uint32_t mesh(const spr::Layout& l, int block, int m) { return l.meshes[block][m]; }
uint32_t vertex(const spr::Layout& l, int block, int m, uint32_t v) { return mesh(l, block, m) + 0x20 + 64 * v; }
uint32_t face(const spr::Layout& l, int block, int m, uint32_t f) { return vertex(l, block, m, 8) + 64 * f; }

const Damage kDamages[] = {
    {"wrong magic", [](auto& b, auto&) { b[2] = 'x'; }},
    {"magic without its zero byte", [](auto& b, auto&) { b[3] = 'x'; }},
    {"wrong version", [](auto& b, auto&) { spr::put32(b, 0x0c, 0x20006); }},
    {"shorter than the header", [](auto&, auto&) {}, 0x1ff},
    {"total size beyond the loaded bytes", [](auto& b, auto&) { spr::put32(b, 4, spr::get32(b, 4) + 1); }},
    {"total size below the header", [](auto& b, auto&) { spr::put32(b, 4, 0x1ff); }},
    {"truncated inside the last block", [](auto& b, auto& l) { spr::put32(b, 4, l.shadow + 0x40); }},
    {"a LOD count beyond the blocks", [](auto& b, auto&) { spr::put32(b, 0xb0, 4); }},
    {"a LOD count of 2^32 - 1", [](auto& b, auto&) { spr::put32(b, 0xb0, 0xffffffff); }},
    {"a block smaller than its head", [](auto& b, auto& l) { spr::put32(b, l.blocks[1], 0x1f); }},
    {"a block of size 0", [](auto& b, auto& l) { spr::put32(b, l.blocks[0], 0); }},
    {"a block past the end",
     [](auto& b, auto& l) { spr::put32(b, l.shadow, static_cast<uint32_t>(b.size()) - l.shadow + 1); }},
    {"a mesh count beyond the block", [](auto& b, auto& l) { spr::put32(b, l.blocks[0] + 4, 3); }},
    {"a mesh count of 2^32 - 1", [](auto& b, auto& l) { spr::put32(b, l.blocks[0] + 4, 0xffffffff); }},
    {"a mesh smaller than its head", [](auto& b, auto& l) { spr::put32(b, mesh(l, 0, 1), 0x10); }},
    {"a mesh past its block",
     [](auto& b, auto& l) { spr::put32(b, mesh(l, 0, 1), spr::get32(b, mesh(l, 0, 1)) + 64); }},
    {"more vertices than the mesh holds", [](auto& b, auto& l) { spr::put32(b, mesh(l, 1, 0) + 8, 9); }},
    {"a vertex count whose bytes wrap 32 bits", [](auto& b, auto& l) { spr::put32(b, mesh(l, 0, 0) + 8, 0x04000000); }},
    {"a face count of 2^32 - 1", [](auto& b, auto& l) { spr::put32(b, mesh(l, 0, 0) + 0xc, 0xffffffff); }},
    {"a face vertex in the header", [](auto& b, auto& l) { spr::put32(b, face(l, 0, 0, 0), 0x100); }},
    {"a face vertex between two records",
     [](auto& b, auto& l) { spr::put32(b, face(l, 0, 0, 2) + 12, vertex(l, 0, 0, 1) + 4); }},
    {"a face vertex on a face", [](auto& b, auto& l) { spr::put32(b, face(l, 0, 0, 1) + 24, face(l, 0, 0, 0)); }},
    {"a face vertex of another mesh", [](auto& b, auto& l) { spr::put32(b, face(l, 0, 0, 4), vertex(l, 0, 1, 0)); }},
    {"a face vertex of the previous mesh",
     [](auto& b, auto& l) { spr::put32(b, face(l, 0, 1, 0), vertex(l, 0, 0, 7)); }},
    {"a face vertex past the file",
     [](auto& b, auto& l) { spr::put32(b, face(l, 1, 0, 11) + 24, static_cast<uint32_t>(b.size()) + 64); }},
    {"a shadow block past the end",
     [](auto& b, auto&) { spr::put32(b, 0xec, static_cast<uint32_t>(b.size()) - 0x10); }},
    {"a shadow block in the header", [](auto& b, auto&) { spr::put32(b, 0xec, 0x100); }},
    {"a shadow block with a damaged face", [](auto& b, auto& l) { spr::put32(b, l.shadow + 0x20 + 0x20 + 8 * 64, 0); }},
};

TEST_F(ModelFileTest, DamagedModelsAreRefusedAndNothingIsRegistered) {
    const uint32_t freeBefore = *memFreeTotal();
    spr::Layout layout;
    const std::vector<uint8_t> good = spr::build(damageSubject(), &layout);
    ASSERT_TRUE(registerImage(good).has_value());
    modelForgetAll();
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        std::vector<uint8_t> image = good;
        damage.apply(image, layout);
        const uint32_t size = damage.loadedSize != 0 ? damage.loadedSize : static_cast<uint32_t>(image.size());
        const Result<ModelFile*> registered = modelRegister(image.data(), size);
        ASSERT_FALSE(registered.has_value());
        EXPECT_EQ(registered.error(), kErrModelFile);
        EXPECT_EQ(modelFind(600), nullptr);
    }
    EXPECT_EQ(*memFreeTotal(), freeBefore);
}

TEST_F(ModelFileTest, NamedPointsAreFoundByGroupTimes16PlusIndex) {
    spr::Model model = spr::cubeModel(700, 100);
    model.namedPoints = {{0x12, {10, -20, 30}}, {0x05, {1, 1, 1}}, {0x12, {7, 7, 7}}};
    const std::vector<uint8_t> image = spr::build(model);
    const Result<ModelFile*> registered = registerImage(image);
    ASSERT_TRUE(registered.has_value());
    const ModelFile& m = **registered;
    ASSERT_EQ(m.namedPoints.size(), 3u);

    const ModelNamedPoint* mount = modelPointFind(m, 1, 2);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(mount, &m.namedPoints[0]);  // the first of two with that key
    Vec3 point{9, 9, 9};
    EXPECT_TRUE(modelPointGet(m, 0, 5, point));
    EXPECT_EQ(point, (Vec3{1, 1, 1}));
    EXPECT_FALSE(modelPointGet(m, 2, 1, point));
    EXPECT_EQ(point, (Vec3{0, 0, 0}));
    EXPECT_EQ(modelPointFind(m, 2, 1), nullptr);

    // A model without a table has no points.
    const std::vector<uint8_t> plain = spr::build(spr::cubeModel(701, 100));
    const Result<ModelFile*> bare = registerImage(plain);
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE((*bare)->namedPoints.empty());
    EXPECT_EQ(modelPointFind(**bare, 0, 0), nullptr);
}

// Another writer may leave the two reserved header words (where this
// project keeps its named-point table) holding anything. When they do not
// name a table of 16-byte entries inside the file after the header, the
// model is read all the same, without named points.
TEST_F(ModelFileTest, ReservedWordsThatNameNoTableGiveAModelWithoutNamedPoints) {
    const spr::Model subject = damageSubject();
    spr::Layout layout;
    const std::vector<uint8_t> good = spr::build(subject, &layout);
    const auto size = static_cast<uint32_t>(good.size());
    struct Words {
        const char* name;
        uint32_t count;
        uint32_t offset;
    };
    const Words cases[] = {
        {"a count of 0 with any offset", 0, 0xdeadbeef},
        {"a table past the end", 3, layout.points},
        {"a table in the header", 2, 0x1f0},
        {"a table at offset 0", 2, 0},
        {"a count of 2^32 - 1", 0xffffffff, layout.points},
        {"an offset past the file", 1, size},
        {"an offset whose table wraps 32 bits", 1, 0xfffffff8},
        {"a count whose bytes wrap 32 bits", 0x10000001, layout.points},
        {"text in both words", 0x6f6f6f66, 0x72616221},
    };
    const uint32_t freeBefore = *memFreeTotal();
    for (const Words& words : cases) {
        SCOPED_TRACE(words.name);
        std::vector<uint8_t> image = good;
        spr::put32(image, 0xe4, words.count);
        spr::put32(image, 0xe8, words.offset);
        const Result<ModelFile*> registered = registerImage(image);
        ASSERT_TRUE(registered.has_value()) << registered.error();
        const ModelFile& model = **registered;
        EXPECT_EQ(modelFind(600), &model);
        EXPECT_TRUE(model.namedPoints.empty());
        EXPECT_EQ(modelPointFind(model, 1, 2), nullptr);
        Vec3 point{9, 9, 9};
        EXPECT_FALSE(modelPointGet(model, 1, 2, point));
        EXPECT_EQ(point, (Vec3{0, 0, 0}));
        // The rest of the model is read as ever.
        ASSERT_EQ(model.lods.size(), 2u);
        EXPECT_EQ(model.lods[0].meshes.size(), 2u);
        ASSERT_NE(model.shadowBlock, nullptr);
        EXPECT_EQ(model.shadowBlock->meshes.size(), 1u);
        modelForgetAll();
    }
    EXPECT_EQ(*memFreeTotal(), freeBefore);

    // A table that lies inside the file is read, wherever it lies.
    std::vector<uint8_t> image = good;
    spr::put32(image, 0xe4, 1);
    spr::put32(image, 0xe8, size - 16);
    const Result<ModelFile*> last = registerImage(image);
    ASSERT_TRUE(last.has_value());
    ASSERT_EQ((*last)->namedPoints.size(), 1u);
    EXPECT_EQ((*last)->namedPoints[0].key, 0x40u);
}

TEST_F(ModelFileTest, CopyIsTheFileWithoutWorkFields) {
    spr::Model built = damageSubject();
    built.workFieldFill = 0xa5a5a5a5u;
    spr::Layout layout;
    const std::vector<uint8_t> image = spr::build(built, &layout);
    const ModelFile* model = *registerImage(image);

    std::vector<uint8_t> copy(image.size() + 7, 0xee);
    const Result<uint32_t> copied = modelCopy(copy, *model);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(*copied, image.size());
    EXPECT_EQ(copy[image.size()], 0xee);  // nothing written past the model

    // Expected: the image with the view and screen positions of every vertex
    // cleared; the lit colour and lighting key stay as the file had them.
    std::vector<uint8_t> expected = image;
    const auto clear = [&](uint32_t meshOffset, std::size_t vertices) {
        for (uint32_t v = 0; v < vertices; ++v) {
            const uint32_t at = meshOffset + 0x20 + 64 * v;
            for (uint32_t w : {0x20u, 0x24u, 0x28u, 0x30u, 0x34u}) spr::put32(expected, at + w, 0);
        }
    };
    for (std::size_t l = 0; l < built.lods.size(); ++l) {
        for (std::size_t m = 0; m < built.lods[l].meshes.size(); ++m) {
            clear(layout.meshes[l][m], built.lods[l].meshes[m].vertices.size());
        }
    }
    clear(layout.shadow + 0x20, built.shadowBlock->meshes[0].vertices.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), copy.begin()));

    // The copy is a model file again.
    copy.resize(image.size());
    const Result<ModelFile*> again = modelRegister(copy.data(), static_cast<uint32_t>(copy.size()));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)->lods.size(), model->lods.size());

    std::vector<uint8_t> small(image.size() - 1);
    const Result<uint32_t> refused = modelCopy(small, *model);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kErrModelCopyRoom);
}

Result<void*> noMemory(uint32_t) { return failWith(kErrHeapNoFit); }

TEST_F(ModelFileTest, OutOfMemoryRegistersNothing) {
    const std::vector<uint8_t> image = spr::build(spr::cubeModel(12, 10));
    const auto routine = memoryServices.memAlloc.hook(noMemory);
    const Result<ModelFile*> registered = registerImage(image);
    memoryServices.memAlloc.set(routine);
    ASSERT_FALSE(registered.has_value());
    EXPECT_EQ(registered.error(), kErrHeapNoFit);
    EXPECT_EQ(modelFind(12), nullptr);
}

}  // namespace
