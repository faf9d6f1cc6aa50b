// Palette files: the "pal" block, a file header (magic "pal", total size,
// entry count at 0xB0) and from 0x200 the list of PaletteEntry records. Both
// words of every entry are used as the file stores them: nothing converts
// them, so preparing only checks the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/sprite_set.h"
#include "platform/result.h"

inline constexpr ErrorNumber kErrNotPaletteFile = 0x35;

struct PaletteFile {
    char magic[4];  // "pal" and a zero byte
    uint32_t totalSize;
    uint8_t fileHeaderRest[0xA8];
    uint32_t count;  // number of entries
    uint8_t headerRest[0x14C];
};
static_assert(sizeof(PaletteFile) == kSetHeaderBytes);
static_assert(offsetof(PaletteFile, count) == 0xB0);

inline bool palHasMagic(const PaletteFile* file) {
    return file != nullptr && std::memcmp(file->magic, "pal", 4) == 0;
}

// The entries of a checked file, count of them.
inline const PaletteEntry* palEntries(const PaletteFile* file) {
    return reinterpret_cast<const PaletteEntry*>(reinterpret_cast<const uint8_t*>(file) + kSetHeaderBytes);
}

// Checks a file that lies in `available` bytes: the magic, a total size of
// at least the header and at most `available`, and the entries inside it.
// Any fault is kErrNotPaletteFile.
Result<> palValidate(const void* block, uint32_t available);

Result<PaletteFile*> palLoad(char16_t* name);
void palFree(PaletteFile* file);
Result<PaletteFile*> palCopy(const PaletteFile* file);
void palFreeCopy(PaletteFile* file);
// Checks the file against its own total size; changes nothing.
Result<PaletteFile*> palPrepare(PaletteFile* file);
PaletteFile* palUnprepare(PaletteFile* file);
