/*
 * Validates level images and technology tables held in memory, decodes their little-endian fields
 * and keeps what must outlive the image in levelState. A level goes through levelFileCheck first,
 * because the LevelFile accessors rely on the ranges it has proved. levelKeepHeader then copies
 * the header part of such a file, and levelSetTechFile takes over the table that techFileRead
 * returns; levelFreeFileState drops both. A LevelFile only views the caller's bytes, so they must
 * stay alive and unchanged while it is read.
 */
#include "world/level_file.h"

#include <algorithm>
#include <string>

#include "platform/errors.h"
#include "platform/le_bytes.h"

LevelState levelState;

namespace {

// The header words levelFileCheck follows to a text. A field read through LevelFile::name must be
// listed here, since name() takes the text without testing for failure.
constexpr std::array<uint32_t, 9> kNameFields = {
    lev::kMapName,           lev::kTextureName,        lev::kSecondGraphicsName,
    lev::kUnitGraphicsName,  lev::kShotGraphicsName,   lev::kEffectGraphicsName,
    lev::kFilmName,          lev::kSamplePattern,      lev::kTechName,
};

bool holds(std::span<const uint8_t> bytes, uint64_t offset, uint64_t length) {
    // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow. With 0x900 bytes, offset 0x8f0 and length 0x20, only 0x10 remain and the
    // answer is false.
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// The characters of a zero-ended 16-bit text at `offset`, at most `limit`
// of them; nothing when it runs past the file or the limit.
std::optional<std::u16string> readText(std::span<const uint8_t> bytes, uint64_t offset, uint32_t limit) {
    std::u16string text;
    // The bound is inclusive so that a text of exactly `limit` characters still gets its zero
    // read: with 255, the zero may stand at index 255.
    for (uint32_t i = 0; i <= limit; ++i) {
        const uint64_t at = offset + 2ull * i;
        if (!holds(bytes, at, 2)) return std::nullopt;
        const char16_t c = static_cast<char16_t>(loadLe16(bytes.data() + at));
        if (c == 0) return text;
        text.push_back(c);
    }
    return std::nullopt;
}

// A text in a fixed field: up to its zero or the end of the field.
std::u16string fieldText(std::span<const uint8_t> bytes, uint32_t offset, uint32_t chars) {
    std::u16string text;
    for (uint32_t i = 0; i < chars; ++i) {
        // No range test here: the whole field must already be known to lie inside the file.
        const char16_t c = static_cast<char16_t>(loadLe16(bytes.data() + offset + 2 * i));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

char16_t lower(char16_t c) {
    // Covers just the capitals levelEndFilmFor can meet in its comparisons; both ranges lie 0x20
    // below their small letters, as U+00DC does below U+00FC.
    if ((c >= u'A' && c <= u'Z') || c == u'\u00dc') return static_cast<char16_t>(c + 0x20);
    return c;
}

}  // namespace

uint32_t LevelFile::word(uint32_t offset) const { return loadLe32(bytes_.data() + offset); }

std::u16string LevelFile::name(uint32_t field) const {
    // Dereferencing is valid only because levelFileCheck read the same text with the same limit
    // and succeeded.
    return *readText(bytes_, word(field), kLevelNameMax);
}

std::u16string LevelFile::levelName() const { return fieldText(bytes_, lev::kLevelName, lev::kLevelNameChars); }

LevelPlayerBlock LevelFile::playerBlock(uint32_t k) const {
    // An index past the last block reads the last one, at 0x200 + 6 * 0x20 = 0x2c0, so the read
    // ends at 0x2e0 at most.
    const uint32_t at = lev::kPlayerBlocks + std::min(k, kLevelPlayerBlocks - 1) * kLevelPlayerBlockBytes;
    // One word holds both angles, heading in the low half and signed pitch in the high half:
    // 0xfff00010 gives heading 0x10 and pitch -16. levelStoreCamera packs them the same way.
    const uint32_t angles = word(at + 0x10);
    return LevelPlayerBlock{
        .eyeX = static_cast<int32_t>(word(at)),
        .eyeY = static_cast<int32_t>(word(at + 0x04)),
        .eyeZ = static_cast<int32_t>(word(at + 0x08)),
        .focalFactor = static_cast<int32_t>(word(at + 0x0c)),
        .heading = static_cast<uint16_t>(angles),
        .pitch = static_cast<int16_t>(angles >> 16),
        .stockA = static_cast<int32_t>(word(at + 0x14)),
        .stockB = static_cast<int32_t>(word(at + 0x18)),
        .colourOffset = static_cast<int32_t>(word(at + 0x1c)),
    };
}

LevelObject LevelFile::object(uint32_t i) const {
    // The records start right where the header part ends. The stride is 32 bytes although only the
    // first 20 are decoded.
    const uint32_t at = headerBytes() + i * kLevelObjectBytes;
    return LevelObject{
        .typeId = word(at),
        .player = word(at + 0x04),
        .x = static_cast<int32_t>(word(at + 0x08)),
        .y = static_cast<int32_t>(word(at + 0x0c)),
        .heading = word(at + 0x10),
    };
}

uint32_t LevelFile::typeFileCount(LevelTypeList list) const {
    return word(lev::kTypeLists + 8 * static_cast<uint32_t>(list));
}

std::u16string LevelFile::typeFileName(LevelTypeList list, uint32_t i) const {
    // Each list has a count word followed by an offset word, so effect (2) has its count at 0xf0
    // and its offset at 0xf4.
    const uint32_t base = word(lev::kTypeLists + 8 * static_cast<uint32_t>(list) + 4);
    return fieldText(bytes_, base + i * kLevelTypeFileNameBytes, kLevelTypeFileNameBytes / 2);
}

std::array<uint32_t, kLevelLightValues> LevelFile::lightValues() const {
    return {word(0x2e4), word(0x2e8), word(0x2f4), word(0x2f8),
            word(0x300), word(0x304), word(0x308), word(0x30c)};
}

Result<LevelFile> levelFileCheck(std::span<const uint8_t> bytes) {
    // Must come before any word() call, which loads without a range test; after it every fixed
    // header offset can be read.
    if (!holds(bytes, 0, lev::kMinHeaderBytes)) return failWith(kErrNotLevelFile);
    const LevelFile file(bytes);
    if (file.word(kFileHeaderMagic) != kLevelMagic || file.word(kFileHeaderVersion) != kLevelVersion) {
        return failWith(kErrNotLevelFile);
    }
    const uint32_t headerBytes = file.headerBytes();
    if (headerBytes < lev::kMinHeaderBytes || headerBytes > bytes.size()) return failWith(kErrNotLevelFile);
    // The product is widened to 64 bits because a count of 0x08000000 times 32 would wrap to 0 in
    // 32 bits and pass.
    if (!holds(bytes, headerBytes, uint64_t{file.objectCount()} * kLevelObjectBytes)) {
        return failWith(kErrNotLevelFile);
    }
    for (uint32_t list = 0; list < 4; ++list) {
        const uint32_t count = file.word(lev::kTypeLists + 8 * list);
        const uint32_t offset = file.word(lev::kTypeLists + 8 * list + 4);
        if (!holds(bytes, offset, uint64_t{count} * kLevelTypeFileNameBytes)) return failWith(kErrNotLevelFile);
    }
    for (uint32_t field : kNameFields) {
        // Only the success of the read matters here; the text is dropped and name() decodes it
        // again when asked.
        if (!readText(bytes, file.word(field), kLevelNameMax)) return failWith(kErrNotLevelFile);
    }
    return file;
}

std::u16string levelEndFilmFor(std::u16string_view filmName) {
    const char16_t* digits = u"0000";
    // The choice rests on the fifth and sixth characters, right behind a prefix such as "flm\".
    // "flm\Wüste.flm" has W and ü there and gives "flm\ende0002.flm"; shorter or unmatched names
    // keep 0000.
    if (filmName.size() >= 6) {
        const char16_t a = lower(filmName[4]);
        const char16_t b = lower(filmName[5]);
        if (a == u'w' && b == u'\u00fc') digits = u"0002";
        else if (a == u'e' && b == u'i') digits = u"0003";
        else if (a == u'l' && b == u'a') digits = u"0004";
    }
    return std::u16string(u"flm\\ende") + digits + u".flm";
}

Result<std::u16string> levelCheckHeader(std::span<const uint8_t> image, std::u16string_view fileName) {
    // Stored before the check so that a failure can already name the file in the error line.
    levelState.fileName.assign(fileName.substr(0, kLevelNameMax));
    const Result<LevelFile> file = levelFileCheck(image);
    if (!file) {
        errSetArgLine(0, levelState.fileName.c_str());
        return failWith(file.error());
    }
    std::u16string film = file->name(lev::kFilmName);
    // Replace or append the extension: after the last dot of the last path part.
    const size_t slash = film.find_last_of(u'\\');
    const size_t dot = film.find_last_of(u'.');
    // A dot inside a folder name is no extension: "a.b\intro" stays whole and becomes
    // "a.b\intro.flm", while "flm\intro.x" loses its ".x" first.
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) film.resize(dot);
    film += u".flm";
    levelState.endFilm = levelEndFilmFor(film);
    return film;
}

uint32_t levelParseNumber(std::u16string_view name) {
    const size_t length = std::min<size_t>(name.size(), 32);
    if (length < 5) return 0;
    // For "level012.lev" the length is 12, end is 8 and start moves back to 5, giving 12. A name
    // over 32 characters is cut first, so its digits must end at index 28.
    const size_t end = length - 4;
    size_t start = end;
    while (start > 0 && name[start - 1] >= u'0' && name[start - 1] <= u'9') --start;
    uint32_t number = 0;
    for (size_t i = start; i < end; ++i) number = number * 10 + static_cast<uint32_t>(name[i] - u'0');
    return number;
}

Result<std::unique_ptr<std::array<TechRecord, kTechCount>>> techFileRead(std::span<const uint8_t> bytes) {
    // The size test stands first and short-circuits, so the two header loads never run on a file
    // that is too short.
    if (!holds(bytes, 0, kTechFileBytes) || loadLe32(bytes.data() + kFileHeaderMagic) != kTechMagic ||
        loadLe32(bytes.data() + kFileHeaderVersion) != kTechVersion) {
        return failWith(kErrNotTechFile);
    }
    auto table = std::make_unique<std::array<TechRecord, kTechCount>>();
    for (uint32_t n = 0; n < kTechCount; ++n) {
        const uint8_t* at = bytes.data() + kTechFirstRecord + n * kTechRecordBytes;
        TechRecord& r = (*table)[n];
        // One bit per technology: 256 / 32 = 8 words fill the first 0x20 bytes, which is why cost
        // follows at 0x20.
        for (uint32_t i = 0; i < kTechCount / 32; ++i) r.prerequisites[i] = loadLe32(at + 4 * i);
        r.cost = static_cast<int32_t>(loadLe32(at + 0x20));
        r.energy = static_cast<int32_t>(loadLe32(at + 0x24));
        r.time = static_cast<int32_t>(loadLe32(at + 0x28));
        r.followUp = loadLe32(at + 0x2c);
        r.messageFilm = loadLe32(at + 0x30);
        r.kind = loadLe32(at + 0x34);
        r.aiBaseValue = static_cast<int32_t>(loadLe32(at + 0x38));
        r.unused = loadLe32(at + 0x3c);
    }
    return table;
}

void levelKeepHeader(const LevelFile& file) {
    levelState.headerCopyBytes = file.headerBytes();
    levelState.headerCopy = std::make_unique<uint8_t[]>(levelState.headerCopyBytes);
    // A private copy lets the header outlive the image and gives levelStoreCamera something it may
    // write to.
    std::copy_n(file.bytes().data(), levelState.headerCopyBytes, levelState.headerCopy.get());
    levelState.levelNumber = file.word(lev::kLevelNumber);
    levelState.campaignNumber = file.word(lev::kCampaignNumber);
}

void levelSetTechFile(std::unique_ptr<std::array<TechRecord, kTechCount>> table) {
    levelState.techFile = std::move(table);
    // Taken from the stored table after the move, so levelTechRecords follows the owner; without a
    // table it becomes null.
    levelTechRecords = levelState.techFile ? levelState.techFile->data() : nullptr;
}

void levelFreeFileState() {
    // Going through the setter also clears levelTechRecords, which would otherwise point at freed
    // records. The numbers and file names in levelState stay, and a second call does nothing more.
    levelSetTechFile(nullptr);
    levelState.headerCopy.reset();
    levelState.headerCopyBytes = 0;
}
