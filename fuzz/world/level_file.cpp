// Checking a hostile level image and reading everything a checked one
// offers, then the same input as a technology table. A checked level must
// give names, objects and type file names that lie inside the input.
#include <cstdint>
#include <cstddef>
#include <span>

#include "world/level_file.h"
#include "world/players.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (const Result<LevelFile> file = levelFileCheck(bytes)) {
        size_t chars = 0;
        for (uint32_t field = lev::kMapName; field <= lev::kTechName; field += 4) {
            if (field == 0x0bc) continue;
            const size_t n = file->name(field).size();
            if (2 * n + 2 > size) __builtin_trap();
            chars += n;
        }
        chars += file->levelName().size();
        for (uint32_t k = 0; k < kLevelPlayerBlocks; ++k) chars += static_cast<uint32_t>(file->playerBlock(k).eyeX) & 1u;
        for (uint32_t i = 0; i < file->objectCount(); ++i) chars += file->object(i).typeId & 1u;
        for (uint32_t list = 0; list < 4; ++list) {
            const auto kind = static_cast<LevelTypeList>(list);
            for (uint32_t i = 0; i < file->typeFileCount(kind); ++i) {
                if (file->typeFileName(kind, i).size() > kLevelTypeFileNameBytes / 2) __builtin_trap();
            }
        }
        (void)levelCheckHeader(bytes, u"fuzz.lev");
        levelKeepHeader(*file);
        levelSetPlayerStarts(*file);
        levelFreeFileState();
        if (chars == SIZE_MAX) __builtin_trap();
    }
    if (auto table = techFileRead(bytes)) {
        levelSetTechFile(std::move(*table));
        if (levelTechRecords == nullptr) __builtin_trap();
        levelFreeFileState();
    }
    return 0;
}
