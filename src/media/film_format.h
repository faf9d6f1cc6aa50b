// The "flm" film file: its 512-byte header, and the one-image 32-bit "gfx"
// picture that film frames are read from and decoded into.
//
// Film header (little-endian, offsets from the file start): the common file
// header with magic "flm" and version 0x20001, then from 0x0b0 width, height,
// frame count, track count, frame data size, fourteen track sizes and the
// frame rate. The frames start at 0x200; the sound tracks ("sam" files) follow
// the frame data in track order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "display/sprite_set.h"
#include "platform/result.h"

inline constexpr ErrorNumber kErrNotAFilm = 0x30;
inline constexpr ErrorNumber kErrBufferFull = 0x14;

inline constexpr uint32_t kFilmHeaderSize = 0x200;
inline constexpr uint32_t kFilmVersion = 0x20001;
inline constexpr uint32_t kFilmTrackSlots = 14;
inline constexpr uint32_t kFilmWriterRate = 16;

// Byte offsets of the film's own header fields.
inline constexpr uint32_t kFilmWidthField = 0x0b0;
inline constexpr uint32_t kFilmHeightField = 0x0b4;
inline constexpr uint32_t kFilmFrameCountField = 0x0b8;
inline constexpr uint32_t kFilmTrackCountField = 0x0bc;
inline constexpr uint32_t kFilmFrameDataField = 0x0c0;
inline constexpr uint32_t kFilmTrackSizeField = 0x0c4;
inline constexpr uint32_t kFilmRateField = 0x0fc;
static_assert(kFilmTrackSizeField + 4 * kFilmTrackSlots == kFilmRateField);

struct FilmHeader {
    uint32_t totalSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameCount = 0;
    uint32_t trackCount = 0;  // as stored; see filmTracksPresent
    uint32_t frameDataSize = 0;
    uint32_t trackSizes[kFilmTrackSlots] = {};
    uint32_t framesPerSecond = 0;
};

// Reads the header fields; a magic other than "flm" or a version other than
// 0x20001 is refused with 0x30. The sizes are not checked against anything
// here: the player does that against the file.
Result<FilmHeader> filmReadHeader(std::span<const uint8_t, kFilmHeaderSize> bytes);

// Writes a complete 512-byte header: the common fields (magic, the value 1,
// version, three stamp pairs of now, the computer's name twice), the film's
// fields, zero everywhere else.
void filmWriteHeader(std::span<uint8_t, kFilmHeaderSize> bytes, const FilmHeader& header);

// Tracks present: 0 for a count of 0 or above 14.
uint32_t filmTracksPresent(const FilmHeader& header);

// ---- One-image 32-bit "gfx" pictures --------------------------------------

// Header, one image entry at 0x200, pixels at 0x220.
inline constexpr uint32_t kPictureHeaderSize = 0x220;

// Bytes of a picture of width x height pixels, or nothing when it would not
// fit a 32-bit size.
std::optional<uint32_t> filmPictureSize(uint32_t width, uint32_t height);

// Writes the set header (stamped now, with this computer's name) and the
// image entry of a width x height picture into block, which holds
// filmPictureSize bytes and is 4-byte aligned; the pixels are left as they
// are.
SpriteSet* filmPictureInit(void* block, uint32_t width, uint32_t height);

// The pixels of a picture made by filmPictureInit.
inline uint32_t* filmPicturePixels(SpriteSet* picture) {
    return reinterpret_cast<uint32_t*>(spriteBytes(picture) + kPictureHeaderSize);
}

struct FilmPictureView {
    uint32_t width;
    uint32_t height;
    const uint32_t* pixels;  // width x height, rows top to bottom
};

// The first image of a sprite set (checked against its own total size) as a
// whole 32-bit picture, or nothing when it is not one: a damaged set, no
// image, an 8-bit image, a stored rectangle that is not the whole frame, or
// pixels that are not 4-byte aligned.
std::optional<FilmPictureView> filmPictureView(const SpriteSet* set);
