// What the pointer picking of the 3D view needs of the objects: which of
// several unit nodes under the pointer wins. The view's picking lives in
// the 3D engine below the world and asks through pickWorldRoutines
// (engine3d/object_picking.h). Main thread only.
#pragma once

#include <cstdint>

#include "engine3d/scene_node.h"

// The ClassPickKind entry of the class of the object a unit-part node
// shows; 0 for a node without an object or type.
uint32_t objPickPriority(const SceneNode& node);

// Puts objPickPriority into pickWorldRoutines.
void objInstallPickRoutines();
