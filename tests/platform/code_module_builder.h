// Builds "fnc" code module images for tests: the common 512-byte header, the
// entry table, the import table and a block of module bytes behind them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/code_module.h"
#include "platform/file_header.h"

inline void putWord(std::vector<uint8_t>& image, uint32_t at, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) image.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t getWord(const uint8_t* bytes, uint32_t at) {
    uint32_t value;
    std::memcpy(&value, bytes + at, 4);
    return value;
}

struct CodeModuleLayout {
    static constexpr uint32_t kEntryTable = 0x200;
    uint32_t entryCount;
    uint32_t importsAt() const { return kEntryTable + 4 * entryCount; }
    uint32_t codeAt() const { return importsAt() + 4 * kModuleImportCount; }
    // Entry n points 16 bytes further into the module bytes than entry n-1.
    uint32_t entryOffset(uint32_t n) const { return codeAt() + 16 * n; }
};

// A valid module of `entryCount` entries with `codeBytes` module bytes
// (at least 16 per entry), each byte a pattern of its offset.
inline std::vector<uint8_t> buildCodeModule(uint32_t entryCount, uint32_t codeBytes = 0) {
    const CodeModuleLayout layout{entryCount};
    if (codeBytes < 16 * entryCount) codeBytes = 16 * entryCount;
    std::vector<uint8_t> image(layout.codeAt() + codeBytes, 0);
    FileHeader header;
    header.magic = fileMagic("fnc");
    header.totalSize = static_cast<uint32_t>(image.size());
    header.recordCount = entryCount;
    fileHeaderWrite(header, image.data());
    putWord(image, kModuleEntryTableAt, CodeModuleLayout::kEntryTable);
    putWord(image, kModuleImportsAt, layout.importsAt());
    for (uint32_t n = 0; n < entryCount; ++n) putWord(image, CodeModuleLayout::kEntryTable + 4 * n, layout.entryOffset(n));
    for (uint32_t at = layout.codeAt(); at < image.size(); ++at) image[at] = static_cast<uint8_t>(at * 7 + 1);
    return image;
}
