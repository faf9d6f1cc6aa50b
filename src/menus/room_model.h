// The menu room: the "rom" file "engine\zentrale.rom", the table of its loaded
// objects and the scene nodes that show them in the room's 3D view.
//
// The room is a list of room objects. Each is at once scenery (a tree of
// model nodes, or none) and a camera station: a camera from which some
// objects are visible and some hotspots can be clicked.
//
// The file is untrusted. roomLoadFile checks all of it (every object's size
// and counts, every node record's offset, child count and name, trees that
// are trees) before anything is loaded, and then reads it into records of
// its own: the offsets of the file become pointers between those records,
// never words written into the image, so the caller may free the file as
// soon as the load returns. A load either takes every object of the file or,
// on any failure, nothing: the models it registered are given back and the
// table is as before.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine3d/camera_flight.h"
#include "engine3d/fixed_types.h"
#include "engine3d/scene_node.h"
#include "platform/result.h"

struct ModelFile;
struct PaletteFile;
struct TextureSet;
struct ViewRecord;

// A bad, damaged or truncated room file, and a full object table.
inline constexpr ErrorNumber kErrRoomFile = 0x3b;
// No room object with that id.
inline constexpr ErrorNumber kErrRoomObjectUnknown = 0x3c;

inline constexpr char16_t kRoomFileName[] = u"engine\\zentrale.rom";
inline constexpr uint32_t kRoomVersion = 0x10005;

inline constexpr uint32_t kRoomObjectSlots = 256;
inline constexpr uint32_t kRoomMaxStationId = 127;  // ids are bits of 128-bit visibility masks
inline constexpr uint32_t kRoomMaxLights = 27;
inline constexpr uint32_t kRoomMaxChildren = 6;
inline constexpr uint32_t kRoomHotspotKeySlots = 14;
// Node trees deeper than this are refused as damaged; the room's scenery is a
// few levels deep, and the tree walks recurse.
inline constexpr uint32_t kRoomMaxTreeDepth = 16;
// A node's model file name, with its terminator, fits the path buffer.
inline constexpr uint32_t kRoomNameChars = 256;

// Offsets of the file form (little-endian 32-bit words unless said).
namespace room_off {
// Room object.
inline constexpr uint32_t kSize = 0x000;
inline constexpr uint32_t kRoot = 0x004;
inline constexpr uint32_t kId = 0x008;
inline constexpr uint32_t kVisibility = 0x010;  // four words, bit i of the mask in word i / 32
inline constexpr uint32_t kEye = 0x020;         // x, y, z
inline constexpr uint32_t kFocal = 0x02c;       // focal factor, yaw, pitch
inline constexpr uint32_t kLightCount = 0x038;
inline constexpr uint32_t kHotspotCount = 0x03c;
inline constexpr uint32_t kColour = 0x040;
inline constexpr uint32_t kLights = 0x050;  // 16 bytes each: colour, radius, two words not read
inline constexpr uint32_t kLightBytes = 16;
inline constexpr uint32_t kHotspots = 0x200;
inline constexpr uint32_t kHotspotBytes = 0x200;
// Hotspot.
inline constexpr uint32_t kLookEye = 0x000;
inline constexpr uint32_t kLookFocal = 0x00c;
inline constexpr uint32_t kTooltip = 0x018;
inline constexpr uint32_t kObjectId = 0x01c;
inline constexpr uint32_t kAction = 0x020;
inline constexpr uint32_t kKeyCount = 0x024;
inline constexpr uint32_t kTarget = 0x028;
inline constexpr uint32_t kSound = 0x02c;
inline constexpr uint32_t kKeys = 0x040;  // 32 bytes each
inline constexpr uint32_t kKeyBytes = kFlightKeyBytes;
// Node record.
inline constexpr uint32_t kNodeAngles = 0x004;  // roll, elevation, heading
inline constexpr uint32_t kNodeChildCount = 0x010;
inline constexpr uint32_t kNodeChildren = 0x014;  // six offsets
inline constexpr uint32_t kNodeModel = 0x02c;     // 0 in the file
inline constexpr uint32_t kNodeOwnsModel = 0x030;  // 0 in the file
inline constexpr uint32_t kNodeName = 0x034;       // 16-bit text ending in 0
}  // namespace room_off
static_assert(room_off::kLights + kRoomMaxLights * room_off::kLightBytes == room_off::kHotspots);
static_assert(room_off::kKeys + kRoomHotspotKeySlots * room_off::kKeyBytes <= room_off::kHotspotBytes);

// A camera of the room: eye, focal factor, yaw and pitch (Angle16 units).
struct RoomCamera {
    int32_t eyeX, eyeY, eyeZ;
    int32_t focalFactor;
    Angle16 yaw;
    int32_t pitch;
    friend constexpr bool operator==(const RoomCamera&, const RoomCamera&) = default;
};

struct RoomLight {
    uint32_t colour;
    int32_t radius;
};

struct RoomHotspot {
    RoomCamera lookAt;       // the camera turns there while the pointer rests on the hotspot
    uint32_t tooltip;        // text 0x2000 + n of the help table; 0 = none
    uint32_t objectId;       // the object clickable as this hotspot at this station
    int32_t action;          // MenuAction: 0 none, 1..9, negative = leave the game
    uint32_t keyCount;       // of the flight to the target station (at least 2 for a flight)
    uint32_t targetStation;  // 0 = no flight: the action starts at once
    uint32_t sound;          // menu sound played on activation; 0 = none
    // The flight's keys; when it starts the first becomes the current camera
    // and the last the target station's.
    std::array<FlightKey, kRoomHotspotKeySlots> keys;
};

// A node of an object's scenery tree.
struct RoomNodeRecord {
    NodeAngles angles;  // relative to the parent
    uint32_t childCount;
    std::array<RoomNodeRecord*, kRoomMaxChildren> children;
    ModelFile* model;
    // True when this node loaded its model itself (and so gives it back); a
    // node whose model was already registered shares it.
    bool ownsModel;
    void* modelImage;  // the loaded file of an owned model
};

struct RoomObject {
    RoomNodeRecord* root;  // none: a station without scenery
    uint32_t id;           // station number and bit in visibility masks, 0..127
    std::array<uint32_t, 4> visibility;
    RoomCamera camera;
    uint32_t colour;  // of its scene nodes, 0xAARRGGBB; alpha 0 = not drawn
    uint32_t lightCount;
    std::array<RoomLight, kRoomMaxLights> lights;
    std::span<RoomHotspot> hotspots;
    // Every node record of the scenery, the root first, in the order of the
    // depth-first walk; empty without scenery.
    std::span<RoomNodeRecord> nodes;

    // True when the object with that id is visible from this station.
    [[nodiscard]] bool sees(uint32_t objectId) const {
        return objectId <= kRoomMaxStationId && (visibility[objectId / 32] >> (objectId % 32) & 1) != 0;
    }
};

struct RoomObjectEntry {
    RoomObject* object = nullptr;  // none: a free entry
    SceneNode* node = nullptr;     // the scene node of its root, once registered
};

struct RoomObjectTable {
    std::array<RoomObjectEntry, kRoomObjectSlots> entries{};
};
extern RoomObjectTable roomObjectTable;

// The texture set and palette of the room's scene nodes, which the menus
// load before the room is registered.
struct RoomLook {
    const PaletteFile* palette = nullptr;
    TextureSet* textures = nullptr;
};
extern RoomLook roomLook;

// Checks the room file and loads every object into the first free entries of
// the table, with the models of its scenery (each node's name with the
// extension "spr"; a model whose id is already registered is shared). A wrong
// magic or version, any damage, or more objects than free entries: error
// 0x3b with "engine\zentrale.rom" in error line 0. A model file that does not
// load or register: that error. Either way nothing stays loaded.
Result<> roomLoadFile(std::span<const uint8_t> file);

// Puts every loaded object's scenery into the view's scene, in table order:
// a node tree from the view's pool (roomRegisterNodes), linked into the
// active list and with its world matrices computed. Fails with the pool's
// error when nodes run out; the trees registered before stay.
Result<> roomRegister(ViewRecord* view);

// The scene node tree of one record, in the room's look and the given
// colour. Children are attached in order, each at its parent model's named
// point of group i index 0, up to the first slot without one. Fails with the
// pool's error; the nodes of a half-built tree go back to the pool.
Result<SceneNode*> roomRegisterNodes(uint32_t colour, const RoomNodeRecord& record, ViewRecord* view);

// Gives back every model the room loaded (each once, through the node that
// loaded it), the objects' records, and empties the table. The scene nodes
// stay with the view's pool.
void roomFreeObjects();

// Lookups on the table: the object with an id, its root scene node (both
// kErrRoomObjectUnknown when none), and the object whose root is a node
// (none when no object's is).
Result<RoomObject*> roomObjectById(uint32_t id);
Result<SceneNode*> roomNodeById(uint32_t id);
RoomObject* roomObjectOfNode(const SceneNode* node);
// The station's first hotspot for the object id (none when it has none),
// and that hotspot's number (-1 when none).
const RoomHotspot* roomHotspotFor(uint32_t objectId, const RoomObject& station);
int32_t roomHotspotIndex(uint32_t objectId, const RoomObject& station);
