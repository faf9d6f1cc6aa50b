#include "platform/settings.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/services.h"

uint32_t LanguageCode = 0;

namespace {

uint8_t* SettingsBlock = nullptr;  // kSettingsBytes bytes from the heap, or none
uint32_t loadedLength = 0;         // bytes read from the file
uint32_t changeCount = 0;          // stores since the last load or save
constexpr char16_t kFileName[] = u"velmora.dat";
char16_t fileName[kPathChars] = u"velmora.dat";

// The block is in the heap: when the heap goes the settings are as before
// the first load, the place the file was found included, and the next load
// must not free the old block in a new heap.
MemShutdownReset blockReset{[] {
    SettingsBlock = nullptr;
    loadedLength = 0;
    changeCount = 0;
    std::fill(std::begin(fileName), std::end(fileName), u'\0');
    std::copy(std::begin(kFileName), std::end(kFileName), fileName);
}};

void forget() {
    if (SettingsBlock != nullptr) (void)memoryServices.memFree(SettingsBlock);
    SettingsBlock = nullptr;
    loadedLength = 0;
    changeCount = 0;
}

// Offsets come from callers as 32-bit values; the sums are taken in 64 bits
// so that an offset near the top cannot wrap into the block.
bool within(uint32_t offset, uint32_t length, uint32_t limit) {
    return static_cast<uint64_t>(offset) + length <= limit;
}

// Readers take the names as 16-bit texts straight from the block, so a name
// that fills its whole field in the file gets its last character replaced by
// the terminator.
void endName(uint32_t offset) {
    if (!within(offset, kSettingNameBytes, loadedLength)) return;
    for (uint32_t at = offset; at < offset + kSettingNameBytes; at += 2) {
        if (SettingsBlock[at] == 0 && SettingsBlock[at + 1] == 0) return;
    }
    SettingsBlock[offset + kSettingNameBytes - 2] = 0;
    SettingsBlock[offset + kSettingNameBytes - 1] = 0;
}

// The words of kSettingWords that the file did not hold (wholly) get their
// defaults; the names there stay empty.
void fillDefaults(uint32_t length) {
    for (const SettingWord& word : kSettingWords) {
        if (within(word.offset, 4, length)) continue;
        const uint32_t v = word.defaultValue;
        uint8_t* at = SettingsBlock + word.offset;
        at[0] = static_cast<uint8_t>(v);
        at[1] = static_cast<uint8_t>(v >> 8);
        at[2] = static_cast<uint8_t>(v >> 16);
        at[3] = static_cast<uint8_t>(v >> 24);
    }
}

}  // namespace

void settingLoad() {
    // 1-2: a fresh, cleared block.
    forget();
    if (memoryServices.memAlloc.empty()) return;
    const auto fresh = memoryServices.memAlloc(kSettingsBytes);
    if (!fresh) return;
    SettingsBlock = static_cast<uint8_t*>(*fresh);
    memOnShutdown(blockReset);
    std::memset(SettingsBlock, 0, kSettingsBytes);

    // 3: the current folder, then the program's folder; the place found is
    // where the save goes.
    auto file = fileServices.fileOpen(fileName, kModeRead);
    if (!file) {
        char16_t joined[kPathChars];
        fileJoinPath(DataFolder, fileName, joined);
        file = fileServices.fileOpen(joined, kModeRead);
        if (!file) {
            forget();
            return;
        }
        std::copy(joined, joined + kPathChars, fileName);
    }

    // 4: at most the block's size.
    const auto size = fileServices.fileSize(*file);
    if (!size) {
        fileServices.fileClose(*file);
        forget();
        return;
    }
    const uint32_t length = std::min(*size, kSettingsBytes);
    if (length != 0 && !fileServices.fileRead(*file, SettingsBlock, length)) {
        fileServices.fileClose(*file);
        forget();
        return;
    }
    fileServices.fileClose(*file);

    // 5-6: loaded.
    loadedLength = length;
    changeCount = 0;
    fillDefaults(length);
    endName(kSettingPlayerName);
    endName(kSettingHostedGameName);
    if (loadedLength >= kSettingLanguage + 4) LanguageCode = settingGet(kSettingLanguage, 0);
}

void settingSave() {
    if (SettingsBlock == nullptr) return;
    settingSet(kSettingLanguage, LanguageCode);
    if (changeCount == 0) return;
    // A failed write keeps the old file (fileSave replaces it only when the
    // new one is complete); the change is not retried.
    (void)fileSave(fileName, SettingsBlock, kSettingsBytes);
    changeCount = 0;
}

uint32_t settingGet(uint32_t offset, uint32_t defaultValue) {
    if (SettingsBlock == nullptr || !within(offset, 4, loadedLength)) return defaultValue;
    const uint8_t* at = SettingsBlock + offset;
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

void settingSet(uint32_t offset, uint32_t value) {
    if (SettingsBlock == nullptr || !within(offset, 4, kSettingsBytes)) return;
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    if (std::memcmp(SettingsBlock + offset, bytes, 4) == 0) return;
    std::memcpy(SettingsBlock + offset, bytes, 4);
    ++changeCount;
}

const void* settingGetBytes(uint32_t offset, const void* defaultAddress, uint32_t length) {
    if (SettingsBlock == nullptr || !within(offset, length, loadedLength)) return defaultAddress;
    return SettingsBlock + offset;
}

void settingSetBytes(uint32_t offset, const void* source, uint32_t length) {
    if (SettingsBlock == nullptr || !within(offset, length, kSettingsBytes) || length < 4) return;
    std::memcpy(SettingsBlock + offset, source, length / 4 * 4);
    ++changeCount;
}

const SettingWord* settingWord(uint32_t offset) {
    for (const SettingWord& word : kSettingWords) {
        if (word.offset == offset) return &word;
    }
    return nullptr;
}

bool settingUsable(const SettingWord& word, uint32_t value) {
    if (value < word.lowest || value > word.highest) return false;
    return !word.powersOfTwo || (value & (value - 1)) == 0;
}

uint32_t settingValue(uint32_t offset) {
    const SettingWord* word = settingWord(offset);
    if (word == nullptr) return 0;
    const uint32_t stored = settingGet(offset, word->defaultValue);
    return settingUsable(*word, stored) ? stored : word->defaultValue;
}

SettingAtlasSizes settingAtlasSizes() {
    const SettingAtlasSizes stored{settingValue(kSettingShadowCount), settingValue(kSettingShadowSlot),
                                   settingValue(kSettingShadowSide)};
    // Both are powers of two: the slot divides the side when it is no larger.
    if (stored.slot <= stored.side) return stored;
    return {settingWord(kSettingShadowCount)->defaultValue, settingWord(kSettingShadowSlot)->defaultValue,
            settingWord(kSettingShadowSide)->defaultValue};
}
