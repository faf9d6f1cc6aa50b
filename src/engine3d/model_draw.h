// Model drawing: turns trees of scene nodes with their models into screen
// triangles in the current triangle queue (cameraState.currentQueue).
//
// The culled path (modelDraw) rejects whole subtrees by their bounding
// spheres against the four side planes of the view and the near distance,
// picks one of up to three levels of detail by depth, turns billboard parts
// towards the camera, culls back faces with one conservative test per node,
// transforms, projects and lights every vertex once per mesh, rejects
// triangles wholly outside the clip rectangle and queues every other face
// with its vertex colours, texture, material colour and texture scrolling.
// The unculled path (modelDrawNoCull) draws the three-dimensional menu room:
// no sphere tests and no level choice, but faces with a vertex nearer than
// the near distance are left out.
//
// Both read the camera, the lights near each node (LightViewList must have
// been built for the frame) and the models' records, and write the
// vertices' work fields and the nodes' drawn flag. Main thread only, inside
// a paint of the 3D view or a render into a picture.
#pragma once

#include <cstdint>

#include "engine3d/fixed_types.h"
#include "engine3d/model_file.h"
#include "engine3d/scene_node.h"
#include "engine3d/triangle_queue.h"

// The back-face threshold with the eye inside a model's sphere: only faces
// turned exactly away are culled.
inline constexpr uint32_t kBackFaceThresholdInside = 0x10000000;

// Appends a triangle of three transformed model vertices: screen and view
// position from their work fields, u and v from the face's corners, flags as
// given. Colours are set to opaque white and the triangle untextured, for the
// caller to set with triSetColours and triSetTexture. Null when the queue is
// full (or none is given); the queue is then unchanged.
TriangleRecord* triEmit(TriangleQueue* queue, const ModelVertex& a, const ModelVertex& b, const ModelVertex& c,
                        const ModelFace& face, uint32_t flags);

// Draws the node's tree with culling into the current queue. The drawn flag
// of every visited node is cleared and set again on those whose own meshes
// were emitted. A null node draws nothing.
void modelDraw(SceneNode* node);

// Draws the node's tree without culling: every node's own unculled block
// (SceneNode::noCullLod), the drawn flag set on each. Billboard turns stay
// in the world matrices until the next modelUpdate.
void modelDrawNoCull(SceneNode* node);

// ---- Inner steps, reachable for tests ----------------------------------------

// The sine of the half angle under which a sphere of the radius is seen from
// the distance, as a Fix28 value; 1.0 with the eye inside it or at its
// centre.
uint32_t modelBackFaceThreshold(uint32_t distance, uint32_t radius);

// The level-of-detail block for a view depth: the first, the second beyond
// the detail distance, the third beyond twice it, as far as the model has
// them; none for a model without blocks.
const ModelLod* modelChooseLod(const ModelFile& model, int32_t depth, int32_t lodDistance);

// The billboard turns: about the node's up axis, and fully, so that the
// node's up axis points at the eye. Only the rotation of the world matrix
// changes.
void modelFaceCameraYaw(SceneNode& node);
void modelFaceCamera(SceneNode& node);
