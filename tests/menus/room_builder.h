// Builds "rom" room files for the tests: the header, the room objects one
// after the other with their lights and hotspots, then every node record of
// the scenery trees behind all objects. Where each part went is handed back,
// so tests can damage chosen fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "menus/room_model.h"
#include "platform/file_header.h"
#include "platform/le_bytes.h"

namespace room {

using Bytes = std::vector<uint8_t>;

// A child belongs to the parent's vector by value, so a tree built here can hold no cycle and no
// shared node; tests make those by overwriting child offsets in the finished bytes.
struct Node {
    NodeAngles angles{};
    std::u16string model;  // the name as the file holds it; loading makes its extension "spr"
    std::vector<Node> children;
};

struct Hotspot {
    RoomCamera lookAt{};
    uint32_t tooltip = 0;
    uint32_t objectId = 0;
    int32_t action = 0;
    uint32_t targetStation = 0;
    uint32_t sound = 0;
    // With more keys than kRoomHotspotKeySlots the count still goes out in full, while only the
    // keys that fit are stored.
    std::vector<FlightKey> keys;  // their number is the key count
};

struct Object {
    uint32_t id = 0;
    std::array<uint32_t, 4> visibility{};
    RoomCamera camera{};
    uint32_t colour = 0xff808080u;
    std::vector<RoomLight> lights;
    std::vector<Hotspot> hotspots;
    // Without a root the object's kRoot word stays 0.
    std::optional<Node> root;
};

// Offsets count from the start of the file, so they can go straight into put32 and get32. Both
// outer vectors are indexed by the object's place in the list, not by its id.
struct Layout {
    std::vector<uint32_t> objects;             // offset of each object
    std::vector<std::vector<uint32_t>> nodes;  // per object, its node records in depth-first order
};

// Overwrites in place and never grows the buffer: offset + 4 must not exceed bytes.size().
inline void put32(Bytes& bytes, uint32_t offset, uint32_t value) { storeLe32(bytes.data() + offset, value); }
inline uint32_t get32(const Bytes& bytes, uint32_t offset) { return loadLe32(bytes.data() + offset); }

// Eye and focal take separate offsets because the two groups of three words need not be neighbours
// in a record.
inline void putCamera(Bytes& bytes, uint32_t eye, uint32_t focal, const RoomCamera& camera) {
    put32(bytes, eye, static_cast<uint32_t>(camera.eyeX));
    put32(bytes, eye + 4, static_cast<uint32_t>(camera.eyeY));
    put32(bytes, eye + 8, static_cast<uint32_t>(camera.eyeZ));
    put32(bytes, focal, static_cast<uint32_t>(camera.focalFactor));
    put32(bytes, focal + 4, static_cast<uint32_t>(camera.yaw));
    put32(bytes, focal + 8, static_cast<uint32_t>(camera.pitch));
}

// A flight key's words, for comparing keys in tests.
inline std::array<int64_t, 7> keyWords(const FlightKey& key) {
    return {key.eyeX, key.eyeY, key.eyeZ, key.focalFactor, key.yaw, key.pitch, key.time};
}

// The + 1 makes room for the 16-bit terminator, and the sum is rounded up to a multiple of 4: 18
// becomes 20, while 20 stays 20.
inline uint32_t nodeBytes(const Node& node) {
    const uint32_t size = room_off::kNodeName + 2 * static_cast<uint32_t>(node.model.size() + 1);
    return (size + 3) & ~3u;
}

// Writes the node and its tree at the end of bytes; gives the node's offset.
inline uint32_t writeNode(Bytes& bytes, const Node& node, std::vector<uint32_t>& offsets) {
    // The place is kept as an offset, since a pointer would dangle once the resize below or a
    // child's moves the buffer.
    const auto at = static_cast<uint32_t>(bytes.size());
    // Noted before the children are written, which puts a parent ahead of its whole subtree in the
    // list.
    offsets.push_back(at);
    // The zero fill supplies the name's terminator, the padding and the unused child slots, so
    // none of them is written below.
    bytes.resize(at + nodeBytes(node), 0);
    put32(bytes, at + room_off::kNodeAngles, static_cast<uint32_t>(node.angles.roll));
    put32(bytes, at + room_off::kNodeAngles + 4, static_cast<uint32_t>(node.angles.elevation));
    put32(bytes, at + room_off::kNodeAngles + 8, static_cast<uint32_t>(node.angles.heading));
    put32(bytes, at + room_off::kNodeChildCount, static_cast<uint32_t>(node.children.size()));
    for (size_t i = 0; i < node.model.size(); ++i) storeLe16(bytes.data() + at + room_off::kNodeName + 2 * i, node.model[i]);
    for (size_t i = 0; i < node.children.size(); ++i) {
        // The child's offset is known only after its subtree has been appended, so the parent's
        // slot is filled afterwards, through a fresh bytes.data().
        const uint32_t child = writeNode(bytes, node.children[i], offsets);
        put32(bytes, at + room_off::kNodeChildren + 4 * static_cast<uint32_t>(i), child);
    }
    return at;
}

// Works in two passes: first all object records, back to back, then the trees, whose offsets are
// patched into the objects already written.
inline Bytes build(const std::vector<Object>& objects, Layout* layout = nullptr) {
    using namespace room_off;
    Bytes bytes(kFileHeaderSize, 0);
    FileHeader header = fileHeaderNew(fileMagic("rom"), kRoomVersion);
    header.recordCount = static_cast<uint32_t>(objects.size());
    fileHeaderWrite(header, bytes.data());

    Layout out;
    for (const Object& object : objects) {
        const auto at = static_cast<uint32_t>(bytes.size());
        // The size covers the fixed part and the hotspots but not the scenery tree; the next
        // object starts exactly this many bytes further on.
        const auto size = kHotspots + kHotspotBytes * static_cast<uint32_t>(object.hotspots.size());
        out.objects.push_back(at);
        bytes.resize(at + size, 0);
        put32(bytes, at + kSize, size);
        put32(bytes, at + kId, object.id);
        for (uint32_t w = 0; w < 4; ++w) put32(bytes, at + kVisibility + 4 * w, object.visibility[w]);
        putCamera(bytes, at + kEye, at + kFocal, object.camera);
        put32(bytes, at + kLightCount, static_cast<uint32_t>(object.lights.size()));
        put32(bytes, at + kHotspotCount, static_cast<uint32_t>(object.hotspots.size()));
        put32(bytes, at + kColour, object.colour);
        for (size_t l = 0; l < object.lights.size(); ++l) {
            const auto light = at + kLights + kLightBytes * static_cast<uint32_t>(l);
            put32(bytes, light, object.lights[l].colour);
            put32(bytes, light + 4, static_cast<uint32_t>(object.lights[l].radius));
        }
        for (size_t h = 0; h < object.hotspots.size(); ++h) {
            const Hotspot& spot = object.hotspots[h];
            const auto base = at + kHotspots + kHotspotBytes * static_cast<uint32_t>(h);
            putCamera(bytes, base + kLookEye, base + kLookFocal, spot.lookAt);
            put32(bytes, base + kTooltip, spot.tooltip);
            put32(bytes, base + kObjectId, spot.objectId);
            put32(bytes, base + kAction, static_cast<uint32_t>(spot.action));
            put32(bytes, base + kKeyCount, static_cast<uint32_t>(spot.keys.size()));
            put32(bytes, base + kTarget, spot.targetStation);
            put32(bytes, base + kSound, spot.sound);
            // The second condition keeps surplus keys from running into the next hotspot or past
            // the object's end.
            for (size_t k = 0; k < spot.keys.size() && k < kRoomHotspotKeySlots; ++k) {
                const auto key = base + kKeys + kKeyBytes * static_cast<uint32_t>(k);
                flightKeyWrite(spot.keys[k], bytes.data() + key);
            }
        }
    }
    for (size_t o = 0; o < objects.size(); ++o) {
        // Added even for an object without scenery, so that layout.nodes[o] and layout.objects[o]
        // speak of the same object.
        out.nodes.emplace_back();
        if (!objects[o].root) continue;
        const uint32_t root = writeNode(bytes, *objects[o].root, out.nodes.back());
        put32(bytes, out.objects[o] + kRoot, root);
    }
    // The total is known only now that the last node is in place, so the header is written a
    // second time over the first.
    header.totalSize = static_cast<uint32_t>(bytes.size());
    fileHeaderWrite(header, bytes.data());
    if (layout != nullptr) *layout = out;
    return bytes;
}

}  // namespace room
