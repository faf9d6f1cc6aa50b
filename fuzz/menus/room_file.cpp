// The menu room's loader on any bytes. The first byte chooses the form: even,
// the rest is the file as it stands; odd, a sound room of three stations (one
// with a node tree of four nodes, one with two hotspots) is damaged at the
// places the rest names (pairs of a 16-bit offset and a byte to xor), so the
// checks behind a sound file are reached. The fuzzing folder holds one model, "a.spr", with attach points
// for groups 0 and 1, so trees naming "a" load and register. A refused file
// must leave the table empty and the memory as it was; an accepted one is
// registered into a small pool and freed again, leaving the same.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine3d/model_file.h"
#include "engine3d/view_window.h"
#include "menus/room_model.h"
#include "platform/file_header.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "world/node_pool.h"

namespace {

std::string folder;

void removeFolder() {
    std::remove((folder + "/a.spr").c_str());
    std::remove(folder.c_str());
}

// A model without blocks whose named points are keys 0 and 16.
std::vector<uint8_t> attachModel() {
    std::vector<uint8_t> image(0x220, 0);
    std::memcpy(image.data(), "spr", 4);
    storeLe32(image.data() + 0x04, 0x220);
    storeLe32(image.data() + 0x08, 1);
    storeLe32(image.data() + 0x0c, 0x20007);
    storeLe32(image.data() + 0xb8, 77);
    storeLe32(image.data() + 0xd8, 100);
    storeLe32(image.data() + 0xe4, 2);
    storeLe32(image.data() + 0xe8, 0x200);
    storeLe32(image.data() + 0x200, 0);
    storeLe32(image.data() + 0x204, 50);
    storeLe32(image.data() + 0x210, 16);
    storeLe32(image.data() + 0x218, 60);
    return image;
}

bool start() {
    memInit();
    fileInstallServices();
    char name[] = "/tmp/velmora-room-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr || chdir(name) != 0) std::abort();
    folder = name;
    std::atexit(removeFolder);
    const std::vector<uint8_t> model = attachModel();
    FILE* file = std::fopen("a.spr", "wb");
    if (file == nullptr || std::fwrite(model.data(), 1, model.size(), file) != model.size()) std::abort();
    std::fclose(file);
    return true;
}

void put(std::vector<uint8_t>& b, uint32_t at, uint32_t value) { storeLe32(b.data() + at, value); }

// Node record at the end: angles, children, the name "a".
uint32_t addNode(std::vector<uint8_t>& b, uint32_t children) {
    const auto at = static_cast<uint32_t>(b.size());
    b.resize(at + 0x38, 0);
    put(b, at + room_off::kNodeAngles, 0x100);
    put(b, at + room_off::kNodeChildCount, children);
    storeLe16(b.data() + at + room_off::kNodeName, u'a');
    return at;
}

std::vector<uint8_t> soundRoom() {
    using namespace room_off;
    std::vector<uint8_t> b(kFileHeaderSize, 0);
    FileHeader header = fileHeaderNew(fileMagic("rom"), kRoomVersion);
    header.recordCount = 3;
    fileHeaderWrite(header, b.data());
    const uint32_t hotspots[3] = {0, 2, 0};
    uint32_t objects[3];
    for (uint32_t o = 0; o < 3; ++o) {
        objects[o] = static_cast<uint32_t>(b.size());
        const uint32_t size = kHotspots + kHotspotBytes * hotspots[o];
        b.resize(b.size() + size, 0);
        put(b, objects[o] + kSize, size);
        put(b, objects[o] + kId, o * 3 + 1);
        put(b, objects[o] + kLightCount, o);
        put(b, objects[o] + kHotspotCount, hotspots[o]);
        put(b, objects[o] + kColour, 0xff808080u);
        for (uint32_t h = 0; h < hotspots[o]; ++h) {
            const uint32_t spot = objects[o] + kHotspots + h * kHotspotBytes;
            put(b, spot + kKeyCount, 3);
            put(b, spot + kTarget, 1);
            put(b, spot + kAction, h + 1);
        }
    }
    const uint32_t root = addNode(b, 2);
    const uint32_t left = addNode(b, 1);
    const uint32_t inner = addNode(b, 0);
    const uint32_t right = addNode(b, 0);
    put(b, root + kNodeChildren, left);
    put(b, root + kNodeChildren + 4, right);
    put(b, left + kNodeChildren, inner);
    put(b, objects[0] + kRoot, root);
    put(b, objects[2] + kRoot, addNode(b, 0));
    return b;
}

uint32_t freeTotal() { return memoryServices.memFreeTotal().value_or(0); }

void expectEmpty(uint32_t freeBefore) {
    for (const RoomObjectEntry& entry : roomObjectTable.entries) {
        if (entry.object != nullptr || entry.node != nullptr) std::abort();
    }
    if (modelFind(77) != nullptr || freeTotal() != freeBefore) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = start();
    (void)started;
    if (size == 0) return 0;
    std::vector<uint8_t> bytes;
    if ((data[0] & 1) == 0) {
        bytes.assign(data + 1, data + size);
    } else {
        static const std::vector<uint8_t> sound = soundRoom();
        bytes = sound;
        for (size_t i = 1; i + 2 < size; i += 3) {
            bytes[(data[i] | data[i + 1] << 8) % bytes.size()] ^= data[i + 2];
        }
    }

    const uint32_t freeBefore = freeTotal();
    if (!roomLoadFile(bytes)) {
        expectEmpty(freeBefore);
        return 0;
    }
    std::vector<SceneNode> nodes(64);
    ViewRecord view{};
    viewSetNodePool(&view, nodes.data(), static_cast<uint32_t>(nodes.size()));
    (void)roomRegister(&view);
    for (const RoomObjectEntry& entry : roomObjectTable.entries) {
        if (entry.object == nullptr) continue;
        for (const RoomHotspot& spot : entry.object->hotspots) {
            if (spot.keyCount > kRoomHotspotKeySlots) std::abort();
        }
    }
    roomFreeObjects();
    expectEmpty(freeBefore);
    return 0;
}
