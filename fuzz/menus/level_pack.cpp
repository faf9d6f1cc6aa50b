// An add-on level pack of any bytes: the archive's directory, the members
// it lists ("level\*.lev", "level\*.str"), the level's header and its texts
// registered. A pack that is refused is closed again; one that is mounted
// holds a level member and a text member of plain names, and is closed
// after each input so the slots never fill.
#include <cstdint>
#include <cstdlib>

#include "../file_fuzz.h"
#include "menus/level_packs.h"
#include "platform/pack_archive.h"
#include "platform/string_table.h"

namespace {

uint32_t openArchives() {
    uint32_t n = 0;
    for (const PackSlot& slot : PackSlots) n += slot.handle != 0 ? 1 : 0;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        file_fuzz::start();
        textCreateOverrideCache();
        return true;
    }();
    (void)started;
    if (size > (1u << 20)) return 0;
    file_fuzz::put("level07.pck", data, size);
    const uint32_t before = openArchives();
    const Result<> mounted = menuMountLevelPack(u"level07.pck");
    if (openArchives() != before + (mounted ? 1 : 0)) std::abort();
    for (PackSlot& slot : PackSlots) {
        if (slot.handle != 0) (void)packClose(slot.handle);
    }
    // The registered texts point into the slot's table: both go together.
    textCreateOverrideCache();
    return 0;
}
