/*
 * Walks a tree of scene nodes and queues the visible faces of their models as screen triangles, by
 * a culled and an unculled path. For each node it selects the lights, turns billboards and then
 * takes each mesh in turn: per-mesh vectors go into meshWork, the vertices are marked
 * untransformed, and the faces transform and light vertices on demand. This order matters, because
 * the face steps read meshWork and the marks, and the mesh setup reads the world matrix after any
 * billboard turn. Results go to the camera's current queue, and a full queue just drops faces.
 */
#include "engine3d/model_draw.h"

#include <algorithm>
#include <cstddef>

#include "display/palette_file.h"
#include "engine3d/camera.h"
#include "engine3d/fixed_math.h"
#include "engine3d/lights.h"
#include "engine3d/model_nodes.h"
#include "engine3d/texture_set.h"

namespace {

// What every face of the mesh being drawn needs, computed once per mesh.
struct MeshWork {
    Mat3x4 modelView;   // the view matrix after the node's world matrix
    Vec3 eyeDirection;  // Fix28 unit vector from the eye towards the node, in the node's frame
    Vec3 sunDirection;  // Fix28, in the node's frame
};
// Shared state of the mesh in hand: modelPrepareMesh fills it and the vertex and face steps read
// it, so one mesh must be finished before the next is prepared.
MeshWork meshWork;

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr Angle16 kHalfTurn = 0x8000;
constexpr Angle16 kQuarterTurn = 0x4000;

// The sum is taken unsigned because signed overflow is undefined in C++; far-apart coordinates
// wrap instead.
int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// Angles wrap at a full turn of 0x10000, so 0x9000 plus a half turn, 0x11000, becomes 0x1000, and
// a negative angle becomes its positive equal.
Angle16 mask16(int64_t a) { return static_cast<Angle16>(static_cast<uint64_t>(a) & 0xFFFFu); }

Vec3 positionOf(const SceneNode& node) { return {node.world.t[0], node.world.t[1], node.world.t[2]}; }

// From the eye to the node's position.
Vec3 fromEye(const SceneNode& node) {
    const Vec3& eye = cameraState.eye;
    return {sub32(node.world.t[0], eye.x), sub32(node.world.t[1], eye.y), sub32(node.world.t[2], eye.z)};
}

uint32_t sunColour() { return cameraState.modelLighting[4]; }
uint32_t ambientColour() { return cameraState.modelLighting[5]; }
uint32_t gradientColour() { return cameraState.modelLighting[6]; }
uint32_t gradientAmbientColour() { return cameraState.modelLighting[7]; }

// The count is capped at the number of slots, so a larger childCount cannot read past the array.
// Empty slots may lie between used ones and are skipped.
template <class Visit>
void forEachChild(SceneNode& node, Visit visit) {
    const uint32_t count = std::min(node.childCount, kSceneNodeChildSlots);
    for (uint32_t i = 0; i < count; ++i) {
        if (node.children[i] != nullptr) visit(node.children[i]);
    }
}

// Eye and sun directions are brought into the node's frame once, so that face and vertex normals
// can be used as stored, without rotating each one. Going through angles turns the eye offset,
// whatever its length, into a unit vector.
void modelPrepareMesh(const SceneNode& node) {
    matMultiply(cameraState.viewMatrix, node.world, meshWork.modelView);
    const Vec3 d = fromEye(node);
    const HeadingElevation direction = vecAngles(d.x, d.y, d.z);
    Vec3 eyeDirection{};
    vecUnitFromAnglesTo(direction.elevation, direction.heading, eyeDirection);
    matRotateVectorInverse(node.world, eyeDirection, meshWork.eyeDirection);
    matRotateVectorInverse(node.world, cameraState.sunDirection, meshWork.sunDirection);
}

// The work fields live in the model's own vertices, which keep the results of the last drawing.
// Without this reset a second node with the same model would reuse the first one's screen
// positions.
void markUntransformed(const ModelMesh& mesh) {
    for (ModelVertex& vertex : mesh.vertices) vertex.screenX = kVertexNotTransformed;
}

void project(ModelVertex& vertex) {
    const Vec2 screen = camProject(vertex.viewPosition);
    vertex.screenX = screen.x;
    vertex.screenY = screen.y;
}

// Whether the vertex keeps the colour it has for a face of this key: a flat
// face takes the face normal and so never shares a vertex colour.
bool keepsColour(const ModelVertex& vertex, uint32_t key) {
    return key == vertex.lightingKey && (key & kFaceFlat) == 0;
}

// The position is worked out once per mesh, at the first face that uses the vertex; the colour is
// worked out again whenever a face comes with another lighting key. This overwrites litColour, so
// a face has to be queued before the next one is transformed.
void modelTransformVertex(ModelVertex& vertex, const ModelFace& face, const SceneNode& node, const ModelFile& model) {
    const uint32_t key = face.flags & kFaceLightingKeyMask;
    if (vertex.screenX != kVertexNotTransformed) {
        if (keepsColour(vertex, key)) return;
    } else {
        // The vertical stretch lifts everything above the origin by the whole
        // stretch and the origin's own level by half of it.
        Vec3 p = vertex.position;
        // Halving first drops an odd unit: a stretch of 7 gives a half of 3, which lifts points
        // above the origin by 6 and those at its level by 3. Points below the origin stay where
        // they are.
        const auto half = static_cast<int32_t>(static_cast<uint32_t>(node.stretch) >> 1);
        if (p.z > 0) {
            p.z = add32(p.z, add32(half, half));
        } else if (p.z == 0) {
            p.z = add32(p.z, half);
        }
        // The scale has 12 fraction bits: 0x1800 is 1.5 and takes 100 to 150. The product is 64
        // bits wide so that it cannot overflow before the shift. The stretch is already in p and
        // is scaled with it.
        if ((node.flags & kNodeScaled) != 0) {
            const auto scaled = [&node](int32_t v) { return static_cast<int32_t>((int64_t{v} * node.scale) >> 12); };
            p = {scaled(p.x), scaled(p.y), scaled(p.z)};
        }
        matTransformPoint(meshWork.modelView, p, vertex.viewPosition);
        project(vertex);
    }
    vertex.lightingKey = key;
    // The flags are tried in order of precedence: unlit wins over gradient, and gradient over
    // flat, so a flat face with a gradient does not use its face normal.
    if ((key & kFaceUnlit) != 0) {
        vertex.litColour = node.colour;
    } else if ((key & kFaceGradient) != 0) {
        vertex.litColour = lightShadeVertexGradient(vertex.colour, vertex.viewPosition, model.gradientScale,
                                                    gradientAmbientColour(), gradientColour(), meshWork.sunDirection,
                                                    node.colour, vertex.position);
    } else {
        const Vec3& normal = (key & kFaceFlat) != 0 ? face.normal : vertex.normal;
        vertex.litColour = lightShadeVertex(vertex.colour, vertex.viewPosition, ambientColour(), sunColour(),
                                            meshWork.sunDirection, node.colour, normal);
    }
}

// False for a vertex nearer than the near distance, now or when it was
// first transformed in this mesh.
bool modelTransformVertexNoCull(ModelVertex& vertex, const ModelFace& face, const SceneNode& node) {
    const uint32_t key = face.flags & kFaceLightingKeyMask;
    if (vertex.screenX != kVertexNotTransformed) {
        // This test comes before the colour check, since a vertex marked too near has no screen
        // position or colour from this mesh.
        if (vertex.screenX == kVertexTooNear) return false;
        if (keepsColour(vertex, key)) return true;
    } else {
        matTransformPoint(meshWork.modelView, vertex.position, vertex.viewPosition);
        // The depth is tested before projecting, so project sees no depth below focalFactor here.
        // A vertex exactly at that distance is kept.
        if (vertex.viewPosition.z < cameraState.focalFactor) {
            vertex.screenX = kVertexTooNear;
            return false;
        }
        project(vertex);
    }
    vertex.lightingKey = key;
    if ((key & kFaceUnlit) != 0) {
        // Only the top byte of the node's colour is kept; the other three become full white,
        // unlike the culled path, which takes the node's colour whole.
        vertex.litColour = node.colour | 0x00FFFFFF;
    } else {
        const Vec3& normal = (key & kFaceFlat) != 0 ? face.normal : vertex.normal;
        vertex.litColour = lightShadeVertexNoCull(vertex.colour, vertex.viewPosition, ambientColour(), node.colour,
                                                  normal, meshWork.modelView);
    }
    return true;
}

// Whether all three vertices lie beyond one edge of the clip rectangle.
bool outsideClip(const ModelVertex& a, const ModelVertex& b, const ModelVertex& c) {
    // The right and bottom edges are exclusive: with right at 640, three vertices at x 640 are
    // outside, while three at x 639 are not. A triangle that misses the rectangle diagonally past
    // a corner still passes, as no single edge excludes it.
    const ClipRect& clip = cameraState.clipRect;
    if (a.screenX < clip.left && b.screenX < clip.left && c.screenX < clip.left) return true;
    if (a.screenX >= clip.right && b.screenX >= clip.right && c.screenX >= clip.right) return true;
    if (a.screenY < clip.top && b.screenY < clip.top && c.screenY < clip.top) return true;
    return a.screenY >= clip.bottom && b.screenY >= clip.bottom && c.screenY >= clip.bottom;
}

// The face's texture: its index moved by the node's offset, when both the
// index and the moved index name an image of the node's set.
const TextureDescriptor* faceTexture(const ModelFace& face, const SceneNode& node) {
    const TextureSet* set = node.textures;
    // The cast also catches negative indices: -1 becomes 0xFFFFFFFF, which is never below the
    // 32-bit image count.
    if (set == nullptr || static_cast<uint32_t>(face.textureIndex) >= set->imageCount) return nullptr;
    // The sum is 64 bits wide, so a large shift cannot wrap round into a valid index.
    const int64_t moved = int64_t{face.textureIndex} + node.textureShift;
    if (moved < 0 || moved >= set->imageCount) return nullptr;
    return &textureSetDescriptors(set)[static_cast<std::size_t>(moved)];
}

// The material palette's colour of the face, white without one.
uint32_t faceMaterialColour(const ModelFace& face, const SceneNode& node) {
    const PaletteFile* palette = node.palette;
    const uint32_t index = face.flags & kFaceMaterialMask;
    if (palette == nullptr || index >= palette->count) return kWhite;
    return palEntries(palette)[index].colour;
}

// Queues the face with its lit colours, texture and material colour; false
// when the queue is full.
bool queueFace(const ModelVertex& a, const ModelVertex& b, const ModelVertex& c, const ModelFace& face,
               const SceneNode& node) {
    TriangleQueue* queue = cameraState.currentQueue;
    // The colour and texture calls take just the queue and not the record, so no other triangle
    // may be appended between them and triEmit.
    if (triEmit(queue, a, b, c, face, face.flags) == nullptr) return false;
    triSetColours(queue, a.litColour, b.litColour, c.litColour);
    triSetTexture(queue, faceTexture(face, node), faceMaterialColour(face, node));
    return true;
}

// Cosine between the face normal and the eye direction, in the mesh's frame.
int32_t modelFaceDot(const ModelFace& face) { return vecDot12(face.normal, meshWork.eyeDirection); }

void modelEmitFace(uint32_t threshold, const ModelMesh& mesh, const ModelFace& face, const SceneNode& node,
              const ModelFile& model) {
    // The eye direction points away from the eye, so faces turned to the viewer have a negative
    // cosine. With a model of radius 100 at distance 200 the threshold is 0x08000000, and faces
    // with a cosine of 0.5 or more are dropped. Both sides are widened to 64 bits because an
    // unsigned comparison would make negative cosines huge and cull the visible faces.
    if ((face.flags & kFaceTwoSided) == 0 && int64_t{modelFaceDot(face)} >= int64_t{threshold}) return;
    ModelVertex& a = mesh.vertices[face.corner[0].vertex];
    ModelVertex& b = mesh.vertices[face.corner[1].vertex];
    ModelVertex& c = mesh.vertices[face.corner[2].vertex];
    modelTransformVertex(a, face, node, model);
    modelTransformVertex(b, face, node, model);
    modelTransformVertex(c, face, node, model);
    // The clip test needs screen positions, so it has to follow the transforms. Their work is not
    // lost when the face is rejected, as neighbouring faces reuse the vertices.
    if (outsideClip(a, b, c)) return;
    if (!queueFace(a, b, c, face, node)) return;

    // Scrolling changes the triangle just queued, so it comes last. The second scroll works only
    // together with the first, and a face whose texture matches both gets both offsets. The match
    // uses the face's own index, before the node's texture shift.
    if ((node.flags & kNodeScroll1) == 0) return;
    TriangleQueue* queue = cameraState.currentQueue;
    if (face.textureIndex == node.textureAnim1.textureIndex) {
        triOffsetUV(queue, node.textureAnim1.u, node.textureAnim1.v);
    }
    if ((node.flags & kNodeScroll2) != 0 && face.textureIndex == node.textureAnim2.textureIndex) {
        triOffsetUV(queue, node.textureAnim2.u, node.textureAnim2.v);
    }
}

void modelEmitFaceNoCull(const ModelMesh& mesh, const ModelFace& face, const SceneNode& node) {
    ModelVertex& a = mesh.vertices[face.corner[0].vertex];
    ModelVertex& b = mesh.vertices[face.corner[1].vertex];
    ModelVertex& c = mesh.vertices[face.corner[2].vertex];
    // The first vertex that is too near ends the test; those after it stay as they were and are
    // transformed when another face needs them.
    if (!modelTransformVertexNoCull(a, face, node) || !modelTransformVertexNoCull(b, face, node) ||
        !modelTransformVertexNoCull(c, face, node)) {
        return;
    }
    if (outsideClip(a, b, c)) return;
    queueFace(a, b, c, face, node);
}

// With both flags set the full turn wins: it works from the positions alone and replaces the
// rotation that the yaw turn wrote.
void turnTowardsCamera(const ModelLod& lod, SceneNode& node) {
    if ((lod.flags & kLodTurnYawToCamera) != 0) modelFaceCameraYaw(node);
    if ((lod.flags & kLodTurnToCamera) != 0) modelFaceCamera(node);
}

bool meshShown(const ModelMesh& mesh, const SceneNode& node) { return (mesh.partMask & node.partMask) != 0; }

void modelEmitMesh(uint32_t threshold, const ModelMesh& mesh, const SceneNode& node, const ModelFile& model) {
    modelPrepareMesh(node);
    markUntransformed(mesh);
    for (const ModelFace& face : mesh.faces) modelEmitFace(threshold, mesh, face, node, model);
}

void modelEmitMeshNoCull(const ModelMesh& mesh, const SceneNode& node) {
    modelPrepareMesh(node);
    markUntransformed(mesh);
    for (const ModelFace& face : mesh.faces) modelEmitFaceNoCull(mesh, face, node);
}

void modelEmitLod(uint32_t threshold, const ModelLod& lod, SceneNode& node, const ModelFile& model) {
    // The turns are for this drawing only: the world's matrix comes back.
    const Mat3x4 world = node.world;
    // The turn has to come before the meshes, as modelPrepareMesh derives the view matrix and both
    // directions from node.world.
    turnTowardsCamera(lod, node);
    for (const ModelMesh& mesh : lod.meshes) {
        if (meshShown(mesh, node)) modelEmitMesh(threshold, mesh, node, model);
    }
    node.world = world;
}

void modelEmitLodNoCull(const ModelLod& lod, SceneNode& node) {
    turnTowardsCamera(lod, node);
    for (const ModelMesh& mesh : lod.meshes) {
        if (meshShown(mesh, node)) modelEmitMeshNoCull(mesh, node);
    }
}

// Draws the node's own meshes when its sphere passes the tests; false when
// the whole subtree is out of view.
bool drawOwn(SceneNode& node) {
    const ModelFile* model = node.model;
    const Vec3 d = fromEye(node);
    const int64_t modelRadius = model != nullptr ? model->radius : 0;
    // The stretch raises vertices beyond the sphere, so it is added to both reaches, in 64 bits to
    // avoid overflow.
    const int64_t treeReach = int64_t{node.radius} + node.stretch;
    const int64_t ownReach = modelRadius + node.stretch;
    for (const Vec3& plane : cameraState.frustumPlanes) {
        // s tells how far the node lies outside the plane. With a tree radius of 50, a model
        // radius of 20 and no stretch, 60 drops the whole subtree, while 30 skips just the node's
        // own meshes and leaves the children to their own tests.
        const int64_t s = vecDot28(plane, d);
        if (s > treeReach) return false;
        if (s > ownReach) return true;
    }

    const uint32_t threshold =
        modelBackFaceThreshold(vecLength3(d.x, d.y, d.z), static_cast<uint32_t>(static_cast<int32_t>(modelRadius)));

    Vec3 view{};
    matTransformPoint(cameraState.viewMatrix, positionOf(node), view);
    const int64_t beyondNear = int64_t{view.z} - cameraState.focalFactor;
    if (beyondNear <= 0) return false;
    // The node's own meshes need the model sphere wholly beyond the near distance, as this path
    // has no near test per vertex. With a near distance of 100 and a radius of 30, a node at depth
    // 120 draws nothing itself but its children are still visited.
    if (model == nullptr || beyondNear - modelRadius <= 0) return true;

    node.flags |= kNodeDrawn;
    // The lights must be chosen before any mesh is emitted, because vertex colours are computed
    // during emission.
    lightSelectNear(view.x, view.y, view.z, model->radius);
    const ModelLod* lod = modelChooseLod(*model, view.z, cameraState.lodDistance);
    if (lod != nullptr) modelEmitLod(threshold, *lod, node, *model);
    return true;
}

void drawTree(SceneNode& node, uint32_t depth) {
    // Cleared before the tests, so a rejected node does not keep the flag of an earlier drawing.
    // Nodes below a rejected one are not visited and keep theirs.
    node.flags &= ~static_cast<uint32_t>(kNodeDrawn);
    if (!drawOwn(node)) return;
    // Nodes at depths 0 to kSceneTreeMaxDepth - 1 are drawn; the limit also bounds the recursion
    // should the child links form a loop.
    if (depth + 1 >= kSceneTreeMaxDepth) return;
    forEachChild(node, [depth](SceneNode* child) { drawTree(*child, depth + 1); });
}

void drawTreeNoCull(SceneNode& node, uint32_t depth) {
    node.flags |= kNodeDrawn;
    if (const ModelFile* model = node.model; model != nullptr) {
        // The sphere of the lights' choice: the model's box about its centre,
        // the centre taken through the view matrix alone.
        const Vec3 centre = {static_cast<int32_t>((int64_t{model->minX} + model->maxX) >> 1),
                             static_cast<int32_t>((int64_t{model->minY} + model->maxY) >> 1),
                             static_cast<int32_t>((int64_t{model->minZ} + model->maxZ) >> 1)};
        Vec3 view{};
        matTransformPoint(cameraState.viewMatrix, centre, view);
        const uint32_t diagonal = vecLength3(sub32(model->maxX, model->minX), sub32(model->maxY, model->minY),
                                             sub32(model->maxZ, model->minZ));
        // Half the diagonal is the radius of the sphere through the corners of the box, so the
        // whole box lies inside it.
        lightSelectNear(view.x, view.y, view.z, static_cast<int32_t>(diagonal / 2));
        if (node.noCullLod != nullptr) modelEmitLodNoCull(*node.noCullLod, node);
    }
    if (depth + 1 >= kSceneTreeMaxDepth) return;
    forEachChild(node, [depth](SceneNode* child) { drawTreeNoCull(*child, depth + 1); });
}

}  // namespace

// Vertex k is paired with corner k of the face, so a, b and c must be passed in corner order or
// the texture coordinates land on the wrong vertices.
TriangleRecord* triEmit(TriangleQueue* queue, const ModelVertex& a, const ModelVertex& b, const ModelVertex& c,
                        const ModelFace& face, uint32_t flags) {
    TriangleRecord* record = triQueueAppend(queue);
    if (record == nullptr) return nullptr;
    const ModelVertex* vertices[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        const ModelVertex& v = *vertices[k];
        record->vertex[k] = TriVertex{.screenX = v.screenX,
                                      .screenY = v.screenY,
                                      .viewX = v.viewPosition.x,
                                      .viewY = v.viewPosition.y,
                                      .depth = static_cast<uint32_t>(v.viewPosition.z),
                                      .u = face.corner[k].u,
                                      .v = face.corner[k].v,
                                      .colour = kWhite};
    }
    record->materialColour = kWhite;
    record->texture = nullptr;
    record->flags = flags;
    record->reserved[0] = record->reserved[1] = record->reserved[2] = 0;
    return record;
}

uint32_t modelBackFaceThreshold(uint32_t distance, uint32_t radius) {
    // This guards the division below against zero and, by excluding distances under the radius,
    // keeps the quotient at or below 1 << 28, so it fits in 32 bits.
    if (distance == 0 || distance < radius) return kBackFaceThresholdInside;
    return static_cast<uint32_t>((uint64_t{radius} << 28) / distance);
}

const ModelLod* modelChooseLod(const ModelFile& model, int32_t depth, int32_t lodDistance) {
    const std::size_t count = model.lods.size();
    if (count == 0) return nullptr;
    std::size_t chosen = 0;
    // With a detail distance of 1000, depth 1000 takes the first block, 1001 the second and 2002
    // the third; 2001 still takes the second because the shift rounds down. A model with two
    // blocks stays at the second however far away it is.
    if (static_cast<uint32_t>(depth) > static_cast<uint32_t>(lodDistance) && count > 1) chosen = 1;
    if (static_cast<uint32_t>(depth >> 1) > static_cast<uint32_t>(lodDistance) && count > 2) chosen = 2;
    return &model.lods[chosen];
}

// Heading and elevation come from node.angles and just the roll is computed, from the eye offset
// turned by those angles. The old rotation in node.world is not read, so repeated turns do not add
// up.
void modelFaceCameraYaw(SceneNode& node) {
    const Vec3 d = fromEye(node);
    const NodeAngles& angles = node.angles;
    const Vec3 turned =
        vecRotateByAngles(d.x, d.y, d.z, 0, angles.elevation, mask16(int64_t{angles.heading} - kHalfTurn));
    const Angle16 roll = mask16(int64_t{angAtan2(turned.y, turned.x)} + kQuarterTurn);
    matFromAngles(roll, angles.elevation, angles.heading, node.world);
}

void modelFaceCamera(SceneNode& node) {
    const Vec3 d = fromEye(node);
    const HeadingElevation direction = vecAngles(d.x, d.y, d.z);
    // The half turn and the negated elevation below reverse the direction, so that it runs from
    // the node to the eye. The node's own angles play no part.
    const Angle16 heading = mask16(int64_t{direction.heading} + kHalfTurn);
    matFromAngles(heading, mask16(-int64_t{direction.elevation}), heading, node.world);
}

void modelDraw(SceneNode* node) {
    if (node != nullptr) drawTree(*node, 0);
}

void modelDrawNoCull(SceneNode* node) {
    if (node != nullptr) drawTreeNoCull(*node, 0);
}
