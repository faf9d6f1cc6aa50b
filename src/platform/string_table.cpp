#include "platform/string_table.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "host/trace.h"

#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/markup_text.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace {

constexpr uint32_t kStrMagic = 's' | 't' << 8 | 'r' << 16;

// The two fixed texts. Both are writable: callers bind placeholders of what
// textById gives them, and binding a text without items changes nothing.
char16_t emptyText[1] = {0};
char16_t dashText[2] = u"-";

struct StringTableSlot {
    StringTableBlock block;  // start null: the slot is empty
    void* file;              // the whole image, kept for the rest of the run
};
StringTableSlot slots[kStringTableSlots] = {};

struct TextOverrideCache {
    bool made;
    TextId ids[kTextOverrideCells];
    char16_t* texts[kTextOverrideCells];
};
TextOverrideCache overrides = {};

// The images and the texts the overrides name are in the heap: when it goes,
// the slots are empty again.
MemShutdownReset tablesReset{textForgetTables};

uint32_t read32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

uint16_t read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// Where the text starting at byte `at` of the block ends (the byte behind its
// terminator), or 0 when it runs out of the block first. Payloads are
// skipped whole, as every walker of markup texts skips them.
uint64_t textEnd(const uint8_t* block, uint64_t size, uint64_t at) {
    while (at + 2 <= size) {
        const uint16_t unit = read16(block + at);
        if (unit == 0) return at + 2;
        at += 2;
        if (markupIsItem(unit)) {
            at += 2ull * markupPayloadUnits(markupCode(unit));
            if (at > size) return 0;
        }
    }
    return 0;
}

// The texts of a block: behind the offset table, ascending and apart, each
// on a 2-byte boundary of the image and ending within the block.
bool textsSound(const uint8_t* image, uint64_t blockAt, uint64_t blockSize, uint32_t count) {
    const uint8_t* block = image + blockAt;
    uint64_t free = kStringTableBlockHeaderBytes + 4ull * count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = read32(block + kStringTableBlockHeaderBytes + 4ull * i);
        if (at < free || ((blockAt + at) & 1) != 0) return false;
        free = textEnd(block, blockSize, at);
        if (free == 0) return false;
    }
    return true;
}

// The file keeps parameter and image numbers as four digit characters;
// loaded, the payload is {handle, number}.
void loadPayloads(char16_t* text, uint32_t dashHandle) {
    for (char16_t* at = text; *at != 0;) {
        if (!markupIsItem(*at)) {
            ++at;
            continue;
        }
        const uint32_t code = markupCode(*at);
        if (code == kMarkupInsert || code == kMarkupContinue || code == kMarkupPicture) {
            const uint32_t number = (at[1] & 0xfu) * 1000 + (at[2] & 0xfu) * 100 + (at[3] & 0xfu) * 10 + (at[4] & 0xfu);
            markupWrite32(at + 1, code == kMarkupPicture ? 0 : dashHandle);
            markupWrite32(at + 3, number);
        }
        at += 1 + markupPayloadUnits(code);
    }
}

char16_t* textAt(const StringTableBlock& block, uint32_t index) {
    const uint32_t at = read32(block.start + kStringTableBlockHeaderBytes + 4ull * index);
    return reinterpret_cast<char16_t*>(block.start + at);
}

// LanguageCode, or the system's language when that is 0 (0 again for
// languages the system does not name).
uint32_t textWantedLanguage() {
    if (LanguageCode != 0) return LanguageCode;
    return localeServices.clockCountryCode.empty() ? 0 : localeServices.clockCountryCode();
}

}  // namespace

Result<StringTableBlock> textPrepareTable(uint8_t* image, uint32_t size, uint32_t language) {
    // Texts are read in place as 16-bit units.
    if (image == nullptr || (reinterpret_cast<uintptr_t>(image) & 1) != 0) return failWith(kErrNotStringTable);
    if (size < kStringTableHeaderBytes || read32(image) != kStrMagic) return failWith(kErrNotStringTable);
    const uint32_t blocks = read32(image + kStringTableBlockCountAt);
    if (blocks == 0) return failWith(kErrNotStringTable);  // nothing to serve

    // Every block the header counts must lie within the file, since each
    // block's size leads to the next.
    uint64_t wanted = UINT64_MAX, english = UINT64_MAX;
    const uint64_t first = kStringTableHeaderBytes;
    uint64_t at = first;
    for (uint32_t i = 0; i < blocks; ++i) {
        if (at + kStringTableBlockHeaderBytes > size) return failWith(kErrNotStringTable);
        const uint64_t blockSize = read32(image + at);
        const uint64_t count = read32(image + at + 4);
        const uint32_t blockLanguage = read32(image + at + 8);
        if (blockSize < kStringTableBlockHeaderBytes + 4 * count || at + blockSize > size) {
            return failWith(kErrNotStringTable);
        }
        if (blockLanguage == language && wanted == UINT64_MAX) wanted = at;
        if (blockLanguage == 44 && english == UINT64_MAX) english = at;
        at += blockSize;
    }
    const uint64_t chosen = wanted != UINT64_MAX ? wanted : english != UINT64_MAX ? english : first;

    StringTableBlock block{image + chosen, read32(image + chosen + 4), read32(image + chosen + 8)};
    if (!textsSound(image, chosen, read32(image + chosen), block.count)) return failWith(kErrNotStringTable);

    // Only the chosen block is turned into its loaded form; the others stay
    // as they are in the file.
    const uint32_t dashHandle = markupTextHandle(dashText);
    for (uint32_t i = 0; i < block.count; ++i) loadPayloads(textAt(block, i), dashHandle);
    return block;
}

Result<> textLoadTable(const char16_t* fileName, uint32_t slot) {
    if (slot >= kStringTableSlots) return failWith(kErrNotStringTable);
    // The loaders lower-case the name they are given; the caller's stays.
    char16_t name[kPathChars];
    fileJoinPath(u"", fileName, name);
    const auto loaded = fileLoadSized(name);
    if (!loaded) return failWith(loaded.error());
    const auto block = textPrepareTable(static_cast<uint8_t*>(loaded->data), loaded->size, textWantedLanguage());
    if (!block) {
        fileUnload(loaded->data);
        return failWith(block.error());
    }
    // The table that held the slot is not freed: texts handed out from it,
    // and the overrides pointing into it, stay valid.
    slots[slot] = {*block, loaded->data};
    memOnShutdown(tablesReset);
    return {};
}

namespace {

// A text that is a lone "-": the data set's tables fill every index they
// have no text for with it.
bool isMissingMark(const char16_t* text) { return text != nullptr && text[0] == u'-' && text[1] == 0; }

// The loaded table an id names and the text's index in it; no table when
// the slot holds none or the index lies beyond it. An id below 0x10000 is
// the short form: its second byte the slot, its low byte the index.
std::pair<const StringTableBlock*, uint32_t> blockOf(TextId id) {
    const bool shortForm = (id & 0x00ff0000u) == 0;
    const uint32_t table = shortForm ? id >> 8 : id >> 16;
    const uint32_t index = shortForm ? id & 0xffu : id & 0xffffu;
    if (table >= kStringTableSlots) return {nullptr, 0};
    const StringTableBlock& block = slots[table].block;
    if (block.start == nullptr || index >= block.count) return {nullptr, 0};
    return {&block, index};
}

Result<char16_t*> findText(TextId id) {
    if (overrides.made) {
        for (uint32_t i = 0; i < kTextOverrideCells; ++i) {
            if (overrides.ids[i] == id) return overrides.texts[i];
        }
    }
    const auto [block, index] = blockOf(id);
    if (block == nullptr) return failWith(kErrNotStringTable);
    return textAt(*block, index);
}

// The run's record of the ids looked up: each once, and each lookup that
// found nothing or only the missing-text mark.
void traceLookup(TextId id, const Result<char16_t*>& found) {
    static std::unordered_set<TextId> seen;
    static std::unordered_set<TextId> missing;
    static std::mutex guard;  // the timer thread's routines look texts up too
    const std::lock_guard lock(guard);
    char line[48];
    if (seen.insert(id).second) {
        std::snprintf(line, sizeof line, "text:looked 0x%x", id);
        host::trace(line);
    }
    if ((!found || isMissingMark(*found)) && missing.insert(id).second) {
        std::snprintf(line, sizeof line, "text:missing 0x%x", id);
        host::trace(line);
    }
}

}  // namespace

Result<char16_t*> textById(TextId id) {
    if (id == kTextIdEmpty) return emptyText;
    Result<char16_t*> found = findText(id);
    if (host::traceWantsTexts()) traceLookup(id, found);
    return found;
}

bool textInPlace(TextId id) {
    if (id == kTextIdEmpty) return false;
    const auto [found, index] = blockOf(id);
    if (found == nullptr) return false;
    const StringTableBlock& block = *found;
    const uint64_t size = read32(block.start);
    const auto offsetOf = [&block](uint32_t i) { return read32(block.start + kStringTableBlockHeaderBytes + 4ull * i); };
    uint64_t expected = kStringTableBlockHeaderBytes + 4ull * block.count;
    if (index > 0) {
        const uint64_t end = textEnd(block.start, size, offsetOf(index - 1));
        if (end == 0) return false;
        expected = (end + 3) & ~uint64_t{3};
    }
    return offsetOf(index) == expected;
}

void textForgetTables() {
    for (StringTableSlot& slot : slots) slot = {};
    overrides = {};
}

void textCreateOverrideCache() {
    for (uint32_t i = 0; i < kTextOverrideCells; ++i) {
        overrides.ids[i] = kTextIdEmpty;
        overrides.texts[i] = nullptr;
    }
    overrides.made = true;
    memOnShutdown(tablesReset);
}

void textSetOverride(char16_t* text, TextId id) {
    if (!overrides.made) return;
    for (uint32_t i = 0; i < kTextOverrideCells; ++i) {
        if (overrides.ids[i] == kTextIdEmpty) {
            overrides.ids[i] = id;
            overrides.texts[i] = text;
            return;
        }
    }
}

Result<> textLoadLevelTexts(const char16_t* fileName, uint32_t level) {
    if (const auto loaded = textLoadTable(fileName, kTextSlotLevelPack); !loaded) return loaded;
    constexpr TextId kPack = kTextSlotLevelPack << 8;
    // Text 0 is the level's entry in the level list; texts 1 to 15 its
    // entries in the contents table, the last fourteen registered from the
    // top down.
    auto text = textById(kPack);
    if (!text) return failWith(text.error());
    textSetOverride(*text, 0x2230 + level);
    text = textById(kPack + 1);
    if (!text) return failWith(text.error());
    textSetOverride(*text, 0x230010 + 16 * level);
    for (uint32_t k = 14; k-- > 0;) {
        text = textById(kPack + 2 + k);
        if (!text) return failWith(text.error());
        textSetOverride(*text, 0x230011 + 16 * level + k);
    }
    return {};
}
