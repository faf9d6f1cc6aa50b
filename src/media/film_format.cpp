#include "media/film_format.h"

#include <cstring>

#include "platform/services.h"

namespace {

uint32_t getU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void putU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The fields every file of the program's own formats begins with.
constexpr uint32_t kSizeField = 0x004;
constexpr uint32_t kOneField = 0x008;
constexpr uint32_t kVersionField = 0x00c;
constexpr uint32_t kStampFields = 0x010;  // three (time, date) pairs
constexpr uint32_t kNameField1 = 0x030;
constexpr uint32_t kNameField2 = 0x070;
constexpr uint32_t kNameChars = 32;

// Clears the 512 bytes and fills the common fields with now and this computer.
void writeCommonHeader(uint8_t* bytes, const char (&magic)[4], uint32_t totalSize, uint32_t version) {
    std::memset(bytes, 0, kFilmHeaderSize);
    std::memcpy(bytes, magic, 4);
    putU32(bytes + kSizeField, totalSize);
    putU32(bytes + kOneField, 1);
    putU32(bytes + kVersionField, version);
    for (uint32_t pair = 0; pair < 3; ++pair) {
        putU32(bytes + kStampFields + pair * 8, localeServices.clockTimeStamp());
        putU32(bytes + kStampFields + pair * 8 + 4, localeServices.clockDateStamp());
    }
    // The name routine writes a terminated text of up to 32 characters; the
    // spare room guards against a longer one.
    char16_t name[2 * kNameChars] = {};
    localeServices.appComputerName(name);
    for (uint32_t i = 0; i < kNameChars; ++i) {
        const char16_t c = i + 1 < kNameChars ? name[i] : u'\0';
        for (uint32_t field : {kNameField1, kNameField2}) {
            bytes[field + 2 * i] = static_cast<uint8_t>(c);
            bytes[field + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
        }
    }
}

// Sprite-set fields of a picture.
constexpr uint32_t kSetImageCount = 0x0b0;
constexpr uint32_t kSetPaletteCount = 0x0b4;
constexpr uint32_t kSetDirectory = 0x0b8;
constexpr uint32_t kImageEntry = 0x200;
constexpr uint32_t kImageEntrySize = 32;
constexpr uint32_t kDirectColour = 0xffffffffu;  // palette -1

}  // namespace

Result<FilmHeader> filmReadHeader(std::span<const uint8_t, kFilmHeaderSize> bytes) {
    const uint8_t* p = bytes.data();
    if (std::memcmp(p, "flm", 4) != 0 || getU32(p + kVersionField) != kFilmVersion) return failWith(kErrNotAFilm);
    FilmHeader h;
    h.totalSize = getU32(p + kSizeField);
    h.width = getU32(p + kFilmWidthField);
    h.height = getU32(p + kFilmHeightField);
    h.frameCount = getU32(p + kFilmFrameCountField);
    h.trackCount = getU32(p + kFilmTrackCountField);
    h.frameDataSize = getU32(p + kFilmFrameDataField);
    for (uint32_t i = 0; i < kFilmTrackSlots; ++i) h.trackSizes[i] = getU32(p + kFilmTrackSizeField + 4 * i);
    h.framesPerSecond = getU32(p + kFilmRateField);
    return h;
}

void filmWriteHeader(std::span<uint8_t, kFilmHeaderSize> bytes, const FilmHeader& h) {
    uint8_t* p = bytes.data();
    writeCommonHeader(p, "flm", h.totalSize, kFilmVersion);
    putU32(p + kFilmWidthField, h.width);
    putU32(p + kFilmHeightField, h.height);
    putU32(p + kFilmFrameCountField, h.frameCount);
    putU32(p + kFilmTrackCountField, h.trackCount);
    putU32(p + kFilmFrameDataField, h.frameDataSize);
    for (uint32_t i = 0; i < kFilmTrackSlots; ++i) putU32(p + kFilmTrackSizeField + 4 * i, h.trackSizes[i]);
    putU32(p + kFilmRateField, h.framesPerSecond);
}

uint32_t filmTracksPresent(const FilmHeader& header) {
    return header.trackCount <= kFilmTrackSlots ? header.trackCount : 0;
}

std::optional<uint32_t> filmPictureSize(uint32_t width, uint32_t height) {
    const uint64_t size = kPictureHeaderSize + uint64_t{width} * height * 4;
    if (size > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(size);
}

void filmPictureInit(uint8_t* block, uint32_t width, uint32_t height) {
    const uint32_t total = kPictureHeaderSize + width * height * 4;
    writeCommonHeader(block, "gfx", total, 0);
    putU32(block + kSetImageCount, 1);
    putU32(block + kSetPaletteCount, 0);
    putU32(block + kSetDirectory, kImageEntry);
    uint8_t* image = block + kImageEntry;
    const uint32_t entry[8] = {width, height, kDirectColour, kPictureHeaderSize, 0, 0, width, height};
    for (uint32_t i = 0; i < 8; ++i) putU32(image + 4 * i, entry[i]);
}

std::optional<FilmPictureView> filmPictureView(const uint8_t* set) {
    if (set == nullptr || std::memcmp(set, "gfx", 4) != 0) return std::nullopt;
    if ((reinterpret_cast<uintptr_t>(set) & 3) != 0) return std::nullopt;
    const uint64_t total = getU32(set + kSizeField);
    const uint64_t directory = getU32(set + kSetDirectory);
    if (total < kFilmHeaderSize || getU32(set + kSetImageCount) == 0) return std::nullopt;
    if (directory < kFilmHeaderSize || directory + kImageEntrySize > total) return std::nullopt;
    const uint8_t* image = set + directory;
    const uint32_t width = getU32(image + 0x00);
    const uint32_t height = getU32(image + 0x04);
    const uint64_t pixelOffset = getU32(image + 0x0c);
    if (getU32(image + 0x08) != kDirectColour || getU32(image + 0x10) != 0 || getU32(image + 0x14) != 0 ||
        getU32(image + 0x18) != width || getU32(image + 0x1c) != height) {
        return std::nullopt;
    }
    if ((pixelOffset & 3) != 0 || pixelOffset < kFilmHeaderSize || pixelOffset + uint64_t{width} * height * 4 > total) {
        return std::nullopt;
    }
    return FilmPictureView{width, height, reinterpret_cast<const uint32_t*>(set + pixelOffset)};
}
