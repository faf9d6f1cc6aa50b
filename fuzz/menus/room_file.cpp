// The menu room's loader on any bytes. The first byte chooses the form: even,
// the rest is the file as it stands; odd, the rest follows a sound "rom"
// header naming up to eight objects, so the object and node checks are
// reached. The fuzzing folder holds one model, "a.spr", with attach points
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
        bytes.assign(kFileHeaderSize, 0);
        FileHeader header = fileHeaderNew(fileMagic("rom"), kRoomVersion);
        header.recordCount = size > 1 ? data[1] % 9 : 0;
        fileHeaderWrite(header, bytes.data());
        if (size > 2) bytes.insert(bytes.end(), data + 2, data + size);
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
