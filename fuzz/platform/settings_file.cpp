// The settings file "velmora.dat" with any content: loaded as the start loads
// it, every value the start uses read as it reads them (the first mode's
// driver and depth, the language, both names as 16-bit texts), then changed,
// saved and loaded again. The names must end inside their fields, no read
// may leave the block, and a saved block must load back as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/settings.h"

namespace {

std::string folder;
void removeFolder() { std::filesystem::remove_all(folder); }

bool start() {
    memInit();
    fileInstallServices();
    char name[] = "/tmp/velmora-settings-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr || chdir(name) != 0) std::abort();
    folder = name;
    std::atexit(removeFolder);
    return true;
}

void writeFile(const uint8_t* data, size_t size) {
    FILE* file = std::fopen("velmora.dat", "wb");
    if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size)) std::abort();
    std::fclose(file);
}

// A name field read as the game reads it: a 16-bit text ending in its field.
void checkName(uint32_t offset) {
    static const char16_t none[1] = {0};
    const auto* name = static_cast<const uint8_t*>(settingGetBytes(offset, none, kSettingNameBytes));
    if (name == reinterpret_cast<const uint8_t*>(none)) return;
    for (uint32_t at = 0; at < kSettingNameBytes; at += 2) {
        if (name[at] == 0 && name[at + 1] == 0) return;
    }
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = start();
    (void)started;
    if (size > 4 * kSettingsBytes) return 0;
    writeFile(data, size);
    settingLoad();
    checkName(kSettingPlayerName);
    checkName(kSettingHostedGameName);
    // The first mode as the start asks for it.
    const uint32_t depth = settingGet(kSettingDisplayDepth, 16);
    const uint32_t driver = settingGet(kSettingDisplayDriver, 0);
    (void)depth;
    (void)driver;
    // Every word, inside the file, at its end and beyond.
    // Every word, inside the file, at its end and beyond: beyond what was
    // read, the default.
    const uint64_t read = size < kSettingsBytes ? size : kSettingsBytes;
    for (uint32_t offset = 0; offset < kSettingsBytes + 8; ++offset) {
        const bool beyond = uint64_t{offset} + 4 > read;
        if (beyond && (settingGet(offset, 0) != 0 || settingGet(offset, 1) != 1)) __builtin_trap();
        if (!beyond && settingGet(offset, 0) != settingGet(offset, 1)) __builtin_trap();
    }
    // A change is saved whole and loads back.
    settingSet(kSettingDisplayDepth, 32);
    settingSetBytes(kSettingPlayerName, u"Ann Lee\0\0\0\0\0", 16);
    settingSave();
    // What was read is what loads back (a save writes the whole block, so
    // more may load than was read).
    std::vector<uint32_t> before;
    for (uint32_t offset = 0; offset + 4 <= read; offset += 4) before.push_back(settingGet(offset, 7));
    settingLoad();
    std::vector<uint32_t> after;
    for (uint32_t offset = 0; offset + 4 <= read; offset += 4) after.push_back(settingGet(offset, 7));
    if (before != after) __builtin_trap();
    checkName(kSettingPlayerName);
    return 0;
}
