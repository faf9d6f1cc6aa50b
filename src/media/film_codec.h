// The film block codec: frames of 4 x 4 pixel blocks, each coded as one
// 10-bit chroma and sixteen 3-bit luminance steps, with run-length codes for
// unchanged blocks; and the writer of whole films.
//
// Codes (the low 5 bits of a code's first byte):
//   0..24   8 bytes, one coded block (a 64-bit little-endian value v):
//           bits 0..4 base level, 5..52 sixteen 3-bit steps (pixel k = row * 4
//           + column at 5 + 3k), 53..57 hue, 58..62 saturation, 63 step size
//           (0: one level per step, 1: two);
//   25      1 byte,  skip (byte >> 5) + 1 blocks: 1..8;
//   26      2 bytes, skip (16-bit value >> 5) + 9 blocks: 9..2056;
//   27..31  4 bytes, skip (32-bit value >> 5) + 2057 blocks.
// A frame's codes are padded to a multiple of 8 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "display/sprite_set.h"
#include "platform/result.h"

inline constexpr uint32_t kFilmChromaRows = 1024;
inline constexpr uint32_t kFilmLevels = 32;

// Entry chroma * 32 + level: the 32-bit pixel 0xffRRGGBB of that chroma row
// (saturation * 32 + hue) at that luminance level.
using FilmColourTable = std::array<uint32_t, kFilmChromaRows * kFilmLevels>;
const FilmColourTable& filmColourTable();

// The colour offset of a chroma row: each channel of level l is
// clamp(8 * l + offset, 0, 255).
struct FilmChromaOffset {
    int32_t red;
    int32_t green;
    int32_t blue;
};
FilmChromaOffset filmChromaOffset(uint32_t chroma);

// ---- Decoding ----------------------------------------------------------------

struct FilmDecoded {
    // Stream bytes the frame occupies: its codes rounded up to a multiple of 8,
    // never more than the stream holds.
    uint32_t length;
    // False when the stream ended before every block of the frame was reached.
    bool complete;
};

// Decodes one frame over a picture of width x height 32-bit pixels (pitch
// width * 4 bytes) in place. Skipped blocks keep their pixels; pixels beyond
// the last whole block of a row or column are never touched. Reads nothing
// outside the stream.
FilmDecoded filmDecodeFrame(std::span<const uint8_t> stream, uint32_t* pixels, uint32_t width, uint32_t height);

// ---- Encoding ----------------------------------------------------------------

// The luminance level of a pixel, (R + G + B) / 24 rounded: 0..32.
uint32_t filmPixelLuma(uint32_t pixel);

// The chroma of a block's average pixel, already placed as an entry offset of
// the colour table: saturation * 1024 + hue * 32.
uint32_t filmBlockChroma(uint32_t averagePixel);

// Most bytes one frame can code to (every block coded): width * height / 2
// for whole blocks.
uint32_t filmFrameCapacity(uint32_t width, uint32_t height);

// Codes every block of a picture. Fails with 0x14, writing nothing, when
// output is smaller than filmFrameCapacity; otherwise returns the bytes
// written (a multiple of 8).
Result<uint32_t> filmEncodeKeyFrame(const uint32_t* pixels, std::span<uint8_t> output, uint32_t width,
                                    uint32_t height);

// Codes a picture against a reference picture: blocks equal to the reference
// in the upper four bits of red, green and blue are skipped; changed blocks
// are copied into the reference and coded. Returns the bytes written rounded
// up to a multiple of 8 (the padding is written as zeros); fails with 0x14
// when output cannot hold them, and the reference is then partly updated.
Result<uint32_t> filmEncodeDeltaFrame(const uint32_t* pixels, uint32_t* reference, std::span<uint8_t> output,
                                      uint32_t width, uint32_t height);

// ---- Writing films -------------------------------------------------------------

// The value a frame source ends with after its last frame.
inline constexpr ErrorNumber kFilmSourceEnd = 0xffffffffu;

// Called with null: gives the next frame, a one-image 32-bit "gfx" set of the
// film's size, or fails with kFilmSourceEnd after the last frame (any other
// number is an abnormal end). Called with a frame: releases it. The first
// frame serves as the writer's reference picture, so its pixels change.
using FilmFrameSource = std::function<Result<SpriteSet*>(SpriteSet* release)>;

// Writes a whole film without sound tracks into output (capacity bytes) and
// returns its total size. Fails with 0x30 for a width or height that is 0 or
// not a multiple of 4, 0x14 when the film does not fit the capacity, 0x2c for
// a frame that is not a picture of the film's size, and with the source's
// number when it ends abnormally (0x30 when it gives no frame at all). Every
// frame taken from the source is released, also on failure.
Result<uint32_t> filmWrite(uint8_t* output, uint32_t capacity, uint32_t width, uint32_t height,
                           const FilmFrameSource& source);
