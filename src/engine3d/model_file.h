// The "spr" three-dimensional model and the list of registered models.
//
// A model file is read into typed records: its levels of detail, their
// meshes, 64-byte vertices and 64-byte faces. The file image itself is never
// written to: a face's vertex references, which the file holds as byte
// offsets, become indices into its own mesh's vertices, and the drawing's
// work fields live in the records. The records come from the memory manager
// at registration and go back at modelForgetAll; the image belongs to whoever
// loaded it and must stay while the model is registered.
//
// Everything in a file is checked before use: sizes, counts and offsets must
// lie inside the file, inside their block and on a record of their own mesh.
// A file that breaks any of these is refused like a wrong magic.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine3d/fixed_types.h"
#include "engine3d/scene_node.h"
#include "platform/result.h"

inline constexpr ErrorNumber kErrModelFile = 0x36;      // not a model of the right version, or damaged
inline constexpr ErrorNumber kErrModelCopyRoom = 0x14;  // the destination cannot hold the model

inline constexpr uint32_t kModelVersion = 0x20007;
inline constexpr uint32_t kModelHeaderBytes = 0x200;
inline constexpr uint32_t kModelVertexBytes = 64;
inline constexpr uint32_t kModelFaceBytes = 64;

// Offsets of the file (little-endian 32-bit words). The first 0xb0 bytes are
// the common file header: magic "spr" and a zero byte, total size, 1, version.
namespace model_offsets {
inline constexpr uint32_t kMagic = 0x000;
inline constexpr uint32_t kTotalSize = 0x004;
inline constexpr uint32_t kVersion = 0x00c;
inline constexpr uint32_t kLodCount = 0x0b0;
inline constexpr uint32_t kNext = 0x0b4;  // list link of the original; any value in a file
inline constexpr uint32_t kId = 0x0b8;
inline constexpr uint32_t kMinX = 0x0c0;  // then max x, min y, max y, min z, max z
inline constexpr uint32_t kRadius = 0x0d8;
inline constexpr uint32_t kGroundHeight = 0x0dc;
inline constexpr uint32_t kGradientScale = 0x0e0;
// The named points: their count, and the byte offset of their table of
// 16-byte entries {key, x, y, z} from the file start (0 with no points).
// The format reserves these words; words that name no table inside the file
// after the header mean no points.
inline constexpr uint32_t kNamedPointCount = 0x0e4;
inline constexpr uint32_t kNamedPoints = 0x0e8;
inline constexpr uint32_t kShadowBlock = 0x0ec;
inline constexpr uint32_t kFirstLod = 0x200;

// A level-of-detail block.
inline constexpr uint32_t kLodSize = 0x00;
inline constexpr uint32_t kLodMeshCount = 0x04;
inline constexpr uint32_t kLodFlags = 0x0c;
inline constexpr uint32_t kLodMeshes = 0x20;

// A mesh.
inline constexpr uint32_t kMeshSize = 0x00;
inline constexpr uint32_t kMeshPartMask = 0x04;
inline constexpr uint32_t kMeshVertexCount = 0x08;
inline constexpr uint32_t kMeshFaceCount = 0x0c;
inline constexpr uint32_t kMeshFlags = 0x10;
inline constexpr uint32_t kMeshVertices = 0x20;

// A vertex.
inline constexpr uint32_t kVertexPosition = 0x00;
inline constexpr uint32_t kVertexNormal = 0x10;
inline constexpr uint32_t kVertexColour = 0x1c;
inline constexpr uint32_t kVertexViewPosition = 0x20;  // work fields of the drawing from here
inline constexpr uint32_t kVertexScreenX = 0x30;
inline constexpr uint32_t kVertexScreenY = 0x34;

// A face: vertex A, u, v; vertex B, u, v; vertex C, u, v; normal; texture; flags.
inline constexpr uint32_t kFaceCorners = 0x00;  // three of 12 bytes
inline constexpr uint32_t kFaceNormal = 0x24;
inline constexpr uint32_t kFaceTexture = 0x30;
inline constexpr uint32_t kFaceFlags = 0x34;
}  // namespace model_offsets

// Block flags.
inline constexpr uint32_t kLodTurnYawToCamera = 0x1;  // turn about the up axis towards the camera
inline constexpr uint32_t kLodTurnToCamera = 0x2;     // turn fully towards the camera

// Face flag bits of the model (the rest is a TriangleFlags value whose low
// nine bits are the material colour index).
inline constexpr uint32_t kFaceMaterialMask = 0x1ff;
inline constexpr uint32_t kFaceUnlit = 0x200;
inline constexpr uint32_t kFaceTwoSided = 0x400;
inline constexpr uint32_t kFaceGradient = 0x800;
inline constexpr uint32_t kFaceFlat = 0x8000;  // the face normal instead of the vertex normals
inline constexpr uint32_t kFaceLightingKeyMask = 0x8e00;

// Screen x markers of the drawing's work fields.
inline constexpr int32_t kVertexNotTransformed = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t kVertexTooNear = 0x7fffffff;

struct ModelVertex {
    Vec3 position;    // model units, z up
    Vec3 normal;      // Fix12 unit vector
    uint32_t colour;  // 0xAARRGGBB, multiplies the lit colour (0xff = unchanged)

    // Work fields of the drawing, rewritten for every mesh it draws.
    Vec3 viewPosition;
    uint32_t litColour;
    Fix12 screenX;  // also carries kVertexNotTransformed and kVertexTooNear
    Fix12 screenY;
    uint32_t lightingKey;  // the face flags (masked with kFaceLightingKeyMask) of litColour
};

struct ModelFaceCorner {
    uint32_t vertex;  // index into the vertices of the face's own mesh
    int32_t u;        // texture coordinates, 0x100000 = one texture
    int32_t v;
};

struct ModelFace {
    ModelFaceCorner corner[3];  // A, B, C
    Vec3 normal;                // Fix12 unit vector
    int32_t textureIndex;       // into the node's TextureSet; -1 = untextured
    uint32_t flags;             // TriangleFlags with the model's bits
};

struct ModelMesh {
    uint32_t fileOffset;  // of the mesh in the file
    uint32_t partMask;    // drawn only when it shares a bit with the node's part mask
    uint32_t flags;       // bit 0 selects the soft meshes of a shadow block
    std::span<ModelVertex> vertices;
    std::span<ModelFace> faces;
};

struct ModelLod {
    uint32_t flags;  // kLodTurnYawToCamera, kLodTurnToCamera; bit 2: no box
    std::span<ModelMesh> meshes;
};

struct ModelFile {
    ModelFile* next;       // registered-model list, newest first
    const uint8_t* image;  // the file as loaded; its loader owns it
    uint32_t size;         // total size from the header, within the loaded size
    uint32_t id;
    int32_t minX, maxX;  // bounding box in model units
    int32_t minY, maxY;
    int32_t minZ, maxZ;        // z is the up axis
    int32_t radius;            // bounding sphere about the model origin
    int32_t groundHeight;      // of the origin above the ground, added by the ground placements
    int32_t gradientScale;     // divisor of the gradient shading
    std::span<ModelLod> lods;  // as many as the file's count; the drawing uses the first three
    // What the shadow projection draws: one of the blocks above when the file
    // names one of them, else its own block. None when the file names none.
    const ModelLod* shadowBlock;
    // The model's named points (mounts, muzzles, effect and light points,
    // exits), in file order; key = group * 16 + index.
    std::span<const ModelNamedPoint> namedPoints;
};

// The id in a freshly loaded image, for the loaders that ask modelFind before
// they register; nothing when the image is too short to hold one.
std::optional<uint32_t> modelImageId(const void* image, uint32_t size);

// Checks a loaded image of size bytes, builds its records and puts them in
// front of the list. Fails with kErrModelFile (nothing registered) for a wrong
// magic or version or a damaged file, or with the memory manager's error.
// Registering an image that is already registered gives its record again and
// leaves the list as it is; a second image with the same id is listed beside
// the first, and modelFind finds the later one.
Result<ModelFile*> modelRegister(const void* image, uint32_t size);

// The newest registered model with this id, or none.
ModelFile* modelFind(uint32_t id);
// The first of the model's named points whose key is group * 16 + index, or
// none.
const ModelNamedPoint* modelPointFind(const ModelFile& model, uint32_t group, uint32_t index);
// The same point's model coordinates; false and zeros when there is none.
bool modelPointGet(const ModelFile& model, uint32_t group, uint32_t index, Vec3& point);

// Empties the list and frees every model's records (not the images).
void modelForgetAll();
// Takes one registered model out of the list and frees its records (not its
// image); a model that is not listed, or none, is left alone. For an owner
// that registered models itself and gives them back before the others, such
// as the menu room.
void modelForget(ModelFile* model);

// Writes the model back in file form into destination: its image, with the
// vertex work fields (view position, screen position) zeroed. Gives the size
// written; kErrModelCopyRoom when destination is smaller than the model.
Result<uint32_t> modelCopy(std::span<uint8_t> destination, const ModelFile& source);
