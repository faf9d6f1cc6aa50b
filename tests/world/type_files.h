// Builds "mdl" object type files and "arm" unit type files for the tests:
// the header, the records one after the other, and the model node and part
// trees behind them with their file offsets. The layout written is handed
// back, so tests can damage chosen fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine3d/scene_node.h"
#include "world/object_types.h"
#include "world/unit_types.h"

namespace types {

// Writes the value low byte first, whatever the byte order of the host. The vector does not grow
// here, so the builders resize before they write, and offset + 3 has to lie inside it.
inline void put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
// Each byte is widened to 32 unsigned bits before the shift. Left as a promoted int, a byte of
// 0x80 or more shifted by 24 would reach the sign bit.
inline uint32_t get32(const std::vector<uint8_t>& bytes, uint32_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return v;
}

// The 0x200 zero bytes put the first record at 0x200. Just the three letters of the magic are
// copied, and the byte after them stays zero. The word at 0x04 is left at zero here, since the
// file size is known only when the builder has appended everything.
inline std::vector<uint8_t> header(const char (&magic)[4], uint32_t version, uint32_t count) {
    std::vector<uint8_t> bytes(0x200, 0);
    std::memcpy(bytes.data(), magic, 3);
    put32(bytes, 0x08, 1);
    put32(bytes, 0x0c, version);
    put32(bytes, 0xb0, count);
    return bytes;
}

// ---- "mdl" ----------------------------------------------------------------------------

struct ModelNode {
    uint32_t kind = 0;  // 0 model part, else attachment point
    NodeAngles angles{};
    std::vector<int> children;  // indices into the type's nodes, -1 = empty slot
    std::string name;           // model parts: the file name without extension
};

struct ObjectTypeSpec {
    uint32_t id = 1;
    uint32_t objectClass = 0;
    // Has to cover at least 0x268 bytes, because buildMdl writes a default into the word at 0x264
    // of each record.
    uint32_t length = kObjTypeMinRecordBytes;
    std::vector<ModelNode> nodes;  // the first is the root; none = no model
    // Words at record offsets, over the defaults (shot 1, no size or
    // terrain class, no emitter shot, no remains).
    std::vector<std::pair<uint32_t, uint32_t>> words;
};

// All values are absolute file offsets. Child slot c of node n in record r is the word at
// nodes[r][n] + 0x18 + 4 * c, and a type without a model has an empty list.
struct MdlLayout {
    std::vector<uint32_t> records;
    std::vector<std::vector<uint32_t>> nodes;  // per record, per node
};

// Works in two passes: first all records back to back, then the node trees behind them. A node's
// offset is known only once it is appended, so the links into the trees are patched in afterwards.
inline std::vector<uint8_t> buildMdl(const std::vector<ObjectTypeSpec>& specs, MdlLayout* layout = nullptr) {
    std::vector<uint8_t> bytes = header("mdl", kObjTypeMagicVersion, static_cast<uint32_t>(specs.size()));
    MdlLayout l;
    for (const ObjectTypeSpec& spec : specs) {
        const auto at = static_cast<uint32_t>(bytes.size());
        l.records.push_back(at);
        bytes.resize(at + spec.length, 0);
        put32(bytes, at + 0x00, spec.length);
        put32(bytes, at + 0x08, spec.id);
        put32(bytes, at + 0x2c, 1);
        put32(bytes, at + 0x4c, spec.objectClass);
        put32(bytes, at + 0x74, 0xffffffffu);
        put32(bytes, at + 0x168, 0xffffffffu);
        put32(bytes, at + 0x260, 0xffffffffu);
        put32(bytes, at + 0x264, 0xffffffffu);
        // Comes after the defaults and the spec's own fields, so a word given here wins over them.
        // The root offset at 0x64 is written later still and wins over a word given for it when
        // the type has nodes.
        for (const auto& [offset, value] : spec.words) put32(bytes, at + offset, value);
    }
    for (size_t r = 0; r < specs.size(); ++r) {
        std::vector<uint32_t> offsets;
        for (const ModelNode& node : specs[r].nodes) {
            const auto at = static_cast<uint32_t>(bytes.size());
            offsets.push_back(at);
            // A name takes two bytes per character plus a two-byte end: "hull" needs 2 * (4 + 1) =
            // 10 bytes. Attachment points get none.
            const size_t nameBytes = node.kind == 0 ? 2 * (node.name.size() + 1) : 0;
            bytes.resize(at + 0x38 + nameBytes, 0);
            put32(bytes, at + 0x04, node.kind);
            put32(bytes, at + 0x08, static_cast<uint32_t>(node.angles.roll));
            put32(bytes, at + 0x0c, static_cast<uint32_t>(node.angles.elevation));
            put32(bytes, at + 0x10, static_cast<uint32_t>(node.angles.heading));
            // Slots run from 0x18 up to the name at 0x38, which is room for eight children; a
            // ninth would land on the name.
            put32(bytes, at + 0x14, static_cast<uint32_t>(node.children.size()));
            for (size_t c = 0; c < node.name.size() && node.kind == 0; ++c) {
                bytes[at + 0x38 + 2 * c] = static_cast<uint8_t>(node.name[c]);
            }
        }
        // Runs after all nodes of the type are placed, because a child index may point forward to
        // a later node.
        for (size_t n = 0; n < specs[r].nodes.size(); ++n) {
            const std::vector<int>& children = specs[r].nodes[n].children;
            for (size_t c = 0; c < children.size(); ++c) {
                // An empty slot is written as 0, which cannot be mistaken for a node since the
                // file header lies there.
                const uint32_t child = children[c] < 0 ? 0 : offsets[static_cast<size_t>(children[c])];
                put32(bytes, offsets[n] + 0x18 + 4 * static_cast<uint32_t>(c), child);
            }
        }
        if (!offsets.empty()) put32(bytes, l.records[r] + 0x64, offsets[0]);
        l.nodes.push_back(offsets);
    }
    // Has to stay behind the last append, or the stored size would fall short of the file.
    put32(bytes, 0x04, static_cast<uint32_t>(bytes.size()));
    if (layout != nullptr) *layout = l;
    return bytes;
}

// ---- "arm" ----------------------------------------------------------------------------

struct PartSpec {
    std::vector<uint32_t> variants;  // up to eight object type ids
    // At most five: slots start at 0x0c and the variants at 0x20, so a sixth child, at 0x0c + 4 *
    // 5, would replace the first variant.
    std::vector<int> children;       // indices into the type's parts, -1 = empty slot
};

struct UnitTypeSpec {
    uint32_t id = 1;
    uint32_t kindText = 0;  // the kind number the info panel names
    uint32_t flags = 0;
    uint32_t category = 0;
    int32_t buildTime = 0;
    int32_t price = 0;
    int32_t buildEnergy = 0;
    // At most sixteen, from 0x30 up to the ratings at 0x70, which are written afterwards and would
    // cover a seventeenth.
    std::vector<uint32_t> offers;
    int32_t aiRatings[3] = {0, 0, 0};
    std::vector<PartSpec> parts;  // the first is the root; none = no parts
    // Needs at least 0x7c bytes, where the last of the three ratings ends.
    uint32_t length = 0x80;
};

struct ArmLayout {
    std::vector<uint32_t> records;
    std::vector<std::vector<uint32_t>> parts;
};

// Uses the same two passes as buildMdl, with parts of a fixed 0x40 bytes in place of named nodes
// and the root offset at 0x0c of the record.
inline std::vector<uint8_t> buildArm(const std::vector<UnitTypeSpec>& specs, ArmLayout* layout = nullptr) {
    std::vector<uint8_t> bytes = header("arm", kUnitTypeVersion, static_cast<uint32_t>(specs.size()));
    ArmLayout l;
    for (const UnitTypeSpec& spec : specs) {
        const auto at = static_cast<uint32_t>(bytes.size());
        l.records.push_back(at);
        bytes.resize(at + spec.length, 0);
        put32(bytes, at + 0x00, spec.length);
        put32(bytes, at + 0x04, spec.kindText);
        put32(bytes, at + 0x08, spec.id);
        put32(bytes, at + 0x10, spec.category);
        put32(bytes, at + 0x14, spec.flags);
        put32(bytes, at + 0x24, static_cast<uint32_t>(spec.buildTime));
        put32(bytes, at + 0x28, static_cast<uint32_t>(spec.price));
        put32(bytes, at + 0x2c, static_cast<uint32_t>(spec.buildEnergy));
        for (size_t i = 0; i < spec.offers.size(); ++i) put32(bytes, at + 0x30 + 4 * static_cast<uint32_t>(i), spec.offers[i]);
        for (uint32_t i = 0; i < 3; ++i) put32(bytes, at + 0x70 + 4 * i, static_cast<uint32_t>(spec.aiRatings[i]));
    }
    for (size_t r = 0; r < specs.size(); ++r) {
        std::vector<uint32_t> offsets;
        for (const PartSpec& part : specs[r].parts) {
            const auto at = static_cast<uint32_t>(bytes.size());
            offsets.push_back(at);
            bytes.resize(at + 0x40, 0);
            put32(bytes, at + 0x08, static_cast<uint32_t>(part.children.size()));
            for (size_t v = 0; v < part.variants.size(); ++v) put32(bytes, at + 0x20 + 4 * static_cast<uint32_t>(v), part.variants[v]);
        }
        for (size_t p = 0; p < specs[r].parts.size(); ++p) {
            const std::vector<int>& children = specs[r].parts[p].children;
            for (size_t c = 0; c < children.size(); ++c) {
                const uint32_t child = children[c] < 0 ? 0 : offsets[static_cast<size_t>(children[c])];
                put32(bytes, offsets[p] + 0x0c + 4 * static_cast<uint32_t>(c), child);
            }
        }
        if (!offsets.empty()) put32(bytes, l.records[r] + 0x0c, offsets[0]);
        l.parts.push_back(offsets);
    }
    put32(bytes, 0x04, static_cast<uint32_t>(bytes.size()));
    if (layout != nullptr) *layout = l;
    return bytes;
}

}  // namespace types
